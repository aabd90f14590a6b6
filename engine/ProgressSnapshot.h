// What a running conversion says of itself each time its wait for the graph times out, and what it needs
// of whoever shows it: the window's progress dialog and the terminal's progress line each turn a snapshot
// into their own texts, so the engine knows nothing of how it is shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct ProgressSnapshot {
    // How far the run is into the source, in 100 ns units of its duration, and as a percentage of it.
    int64_t position = 0;
    int percent = 0;
    // Whether the times below belong to a run that has begun: a snapshot taken before (a source of
    // several being probed) leaves the time texts of the display as they were.
    bool timed = false;
    // Milliseconds since the run began, the estimate of the whole run and of what is left of it; nothing
    // while unknown (shown as "--:--:--"). They change on every fifth snapshot only.
    std::optional<uint32_t> elapsed;
    std::optional<uint32_t> remaining;
    std::optional<uint32_t> total;
    // The source of several being converted, counted from 1, with their number and its path; 0 of 0 when
    // one source is converted.
    int source = 0;
    int sourceCount = 0;
    std::string sourcePath;
};

class IProgressDisplay {
public:
    virtual ~IProgressDisplay() = default;
    // Dispatches pending events, never waiting for one, and shows the snapshot.
    virtual void Show(const ProgressSnapshot& snapshot) = 0;
    // Dispatches pending events; true once per Cancel, which it clears.
    virtual bool TakeCancel() = 0;
};

// Milliseconds as "%02d:%02d:%02d"; values over 24 hours show as 00:00:00.
std::string FormatTime(uint32_t milliseconds);
// The text of a time of a snapshot: FormatTime, or "--:--:--" when it is unknown.
std::string TimeText(std::optional<uint32_t> milliseconds);
