// Time texts of the progress window.
#include "engine/RunClock.h"

#include "platform/system/Int128.h"
#include "resources/ResourceIds.h"

#include <cstdio>

// Turns tick counts and multiplexer positions into the elapsed, total and remaining texts,
// refreshing them on one time-out in five and carrying the smoothed total between refreshes.
std::string FormatTime(uint32_t ms)
{
    if (ms > 86400000u) ms = 0;
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", ms / 3600000u, (ms / 60000u) % 60u, (ms / 1000u) % 60u);
    return text;
}

void CRunClock::OnTimeout(int64_t position, int64_t start, uint32_t now, IProgressWindow& progress)
{
    if (--m_counter > 0) return;
    m_counter = 5;
    const uint32_t elapsed = now - m_startTick;
    progress.SetItemText(res::kElapsedText, FormatTime(elapsed));
    // A run's start can be non-zero, so the sum, which is the divisor below, is tested as well.
    if (position != 0 && elapsed > 5000 && position + start > 0) {
        // 128 bits: ten hours of milliseconds times ten hours of 100 ns units exceeds 64.
        const auto estimate = static_cast<int64_t>(Int128{elapsed} * m_duration / (position + start));
        // Smoothing starts from zero: steady estimates of 100000 ms give 10000, then 19000.
        m_total = static_cast<uint32_t>((9 * static_cast<int64_t>(m_total) + estimate) / 10);
        progress.SetItemText(res::kTotalText, FormatTime(m_total));
        if (m_total != 0) progress.SetItemText(res::kRemainingText, FormatTime(m_total - elapsed));
    }
}
