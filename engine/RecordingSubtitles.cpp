// SubRip cues of the recording clock.
#include "engine/RecordingSubtitles.h"

#include "engine/TapeText.h"

#include <cstdio>

namespace {

// 100 ns units as "HH:MM:SS,mmm".
std::string CueTime(int64_t units)
{
    // Whole milliseconds, rounded down: 30 frames of 333667 units are 10010010 units, shown as
    // 00:00:01,001.
    const int64_t ms = units / 10000;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld,%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return text;
}

bool SameSecond(const DvRecordingTime& a, const DvRecordingTime& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

}  // namespace

// Merges only neighbouring frames of the same second. For frames A, A, undated, B it writes cue 1
// over frames 0-1 and cue 2 over frame 3; the undated frame takes no number.
std::string RecordingSubtitles(const std::vector<std::optional<DvRecordingTime>>& frames, int64_t frameDuration)
{
    if (frameDuration <= 0) return {};
    std::string srt;
    int cue = 0;
    for (size_t first = 0; first < frames.size();) {
        size_t end = first + 1;
        if (!frames[first]) {
            first = end;
            continue;
        }
        while (end < frames.size() && frames[end] && SameSecond(*frames[end], *frames[first])) ++end;
        // end is one past the run, so the cue lasts through its final frame: 25 frames of 400000
        // units from frame 0 end at 00:00:01,000.
        srt += std::to_string(++cue) + "\n" + CueTime(static_cast<int64_t>(first) * frameDuration) + " --> " +
               CueTime(static_cast<int64_t>(end) * frameDuration) + "\n" + RecordingTimeText(*frames[first]) + "\n\n";
        first = end;
    }
    return srt;
}
