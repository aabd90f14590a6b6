// Timecodes, recording times and durations as text, and the tape line.
#include "engine/TapeText.h"

#include "resources/ResourceIds.h"

#include <cstdio>

// Formats the figures of a tape log through snprintf in local buffers and builds the dialog's line
// from them. TapeLine takes its timecodes and recording times from the two formatters here and
// hands them, with the counts, as arguments to string-table texts, so the wording stays open until
// the LocalText is rendered. No state is kept between calls.
std::string TimecodeText(const DvTimecode& t, DvSystem system)
{
    char text[32];
    const char last = t.dropFrame && system == DvSystem::Sd525 ? ';' : ':';
    std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", unsigned{t.hours}, unsigned{t.minutes},
                  unsigned{t.seconds}, last, unsigned{t.frames});
    return text;
}

std::string RecordingTimeText(const DvRecordingTime& t, char separator)
{
    char text[48];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u%c%02u:%02u:%02u", unsigned{t.year}, unsigned{t.month},
                  unsigned{t.day}, separator, unsigned{t.hour}, unsigned{t.minute}, unsigned{t.second});
    return text;
}

std::string DurationText(int64_t duration)
{
    // The rest below a millisecond is cut, not rounded: 19,999 units give 1 ms.
    const int64_t ms = duration > 0 ? duration / 10000 : 0;
    char text[48];
    // The hours are not wrapped, so 100 hours print three digits. 37,230,050,000 units are
    // 3,723,005 ms and give "01:02:03.005".
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    return text;
}

LocalText TapeLine(const SourceTape& tape)
{
    // Asked before Complete(), so that a stopped reading gives no line instead of the text for an
    // unreadable tape.
    if (tape.status == DvTapeReadResult::Status::Stopped) return {};
    if (!tape.Complete()) return LocalText(res::kStrTapeUnreadable);
    const DvTapeSummary s = tape.log->Summary();
    // The first and the last of the frames that have one: either both or neither.
    const std::string scenes = std::to_string(tape.log->Scenes().size());
    const LocalText recorded = s.recordingStart && s.recordingEnd
                                   ? LocalText(res::kStrTapeRecorded, {RecordingTimeText(*s.recordingStart),
                                                                       RecordingTimeText(*s.recordingEnd), scenes})
                                   : LocalText(res::kStrTapeUndated, {scenes});
    const LocalText timecode = s.timecodeStart && s.timecodeEnd
                                   ? LocalText(res::kStrTapeTimecode, {TimecodeText(*s.timecodeStart, s.system),
                                                                       TimecodeText(*s.timecodeEnd, s.system)})
                                   : LocalText(res::kStrTapeNoTimecode);
    // The two-line text is used again below with this line as its first part, which makes three
    // lines when there is damage.
    const LocalText line = LocalText(res::kStrTapeLines).With(0, recorded).With(1, timecode);
    // One count above zero brings the damage line with all three, zeros included.
    if (s.concealedFrames == 0 && s.audioErrorFrames == 0 && tape.droppedFrames == 0) return line;
    const LocalText damage(res::kStrTapeDamage, {std::to_string(s.concealedFrames), std::to_string(s.audioErrorFrames),
                                                 std::to_string(tape.droppedFrames)});
    return LocalText(res::kStrTapeLines).With(0, line).With(1, damage);
}
