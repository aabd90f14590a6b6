// Times of a running conversion.
#include "engine/RunClock.h"

#include "platform/system/Int128.h"

void CRunClock::OnTimeout(int64_t position, int64_t start, uint32_t now, ProgressSnapshot& snapshot)
{
    if (--m_counter > 0) return;
    m_counter = 5;
    const uint32_t elapsed = now - m_startTick;
    snapshot.elapsed = elapsed;
    if (position != 0 && elapsed > 5000 && position + start > 0) {
        // 128 bits: ten hours of milliseconds times ten hours of 100 ns units exceeds 64.
        const auto estimate = static_cast<int64_t>(Int128{elapsed} * m_duration / (position + start));
        m_total = static_cast<uint32_t>((9 * static_cast<int64_t>(m_total) + estimate) / 10);
        snapshot.total = m_total;
        if (m_total != 0) snapshot.remaining = m_total - elapsed;
    }
}
