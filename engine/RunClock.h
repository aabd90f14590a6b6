// The times of a running conversion: refreshed on every fifth time-out of the run's wait, with a
// total-time estimate smoothed over the refreshes once more than five seconds have passed.
#pragma once

#include "engine/ProgressSnapshot.h"

#include <cstdint>

class CRunClock {
public:
    CRunClock(uint32_t startTick, int64_t duration) : m_startTick(startTick), m_duration(duration) {}
    // One time-out of the wait: the multiplexer's position (from the run's start) and the run's start,
    // in 100 ns units, and the tick count now. Writes the times into snapshot when they are refreshed,
    // and leaves them as they were otherwise.
    void OnTimeout(int64_t position, int64_t start, uint32_t now, ProgressSnapshot& snapshot);
    uint32_t Total() const { return m_total; }

private:
    uint32_t m_startTick;
    int64_t m_duration;
    int m_counter = 5;
    uint32_t m_total = 0;
};
