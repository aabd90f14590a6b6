// The shared forms of a tape report's values.
#include "report/ReportFields.h"

#include <cstdio>

ReportRate DvSystemRate(DvSystem system)
{
    if (system == DvSystem::Sd625) return {25, 1};
    if (system == DvSystem::Sd525) return {30000, 1001};
    return {};
}

ReportRate LogRate(uint32_t rate, uint32_t scale, const CDvTapeLog& log)
{
    // Both numbers must be set; a source that gives only one of them is timed by the log's system
    // instead.
    if (rate != 0 && scale != 0) return {rate, scale};
    // The first frame that names a system decides for the whole log, even if later frames change
    // system; when none does, the rate stays unknown and the time fields come out empty.
    for (const DvFrameRecord& r : log.Frames())
        if (r.metadata.system != DvSystem::None) return DvSystemRate(r.metadata.system);
    return {};
}

std::string FrameTimeText(int64_t index, ReportRate rate)
{
    if (!rate.Known() || index < 0) return {};
    // Frame indices stay far below 2^63 / (scale 10^6): a day of 30000/1001 is 2.6 million frames.
    const int64_t micros = index * static_cast<int64_t>(rate.scale) * 1000000 / rate.rate;
    // Frame 30 at 30000/1001 gives 30 * 1001 * 1000000 / 30000 = 1001000 microseconds, written as
    // "00:00:01.001000".
    const int64_t seconds = micros / 1000000;
    char text[48];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%06lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                  static_cast<long long>(micros % 1000000));
    return text;
}

std::string TimecodeText(const DvTimecode& timecode)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u%c%02u", unsigned{timecode.hours}, unsigned{timecode.minutes},
                  unsigned{timecode.seconds}, timecode.dropFrame ? ';' : ':', unsigned{timecode.frames});
    return text;
}

std::string RecordingTimeText(const DvRecordingTime& time)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{time.year}, unsigned{time.month},
                  unsigned{time.day}, unsigned{time.hour}, unsigned{time.minute}, unsigned{time.second});
    return text;
}

std::string PercentText(uint64_t part, uint64_t whole)
{
    if (whole == 0) return {};
    // Hundredths of a per cent, rounded half up; the counts are those of one frame, far from overflowing.
    const uint64_t hundredths = (part * 20000 + whole) / (2 * whole);
    // Adding whole before dividing by twice whole is what rounds half up: 10 of 1620 gives (200000
    // + 1620) / 3240 = 62, written as "0.62".
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%02llu", static_cast<unsigned long long>(hundredths / 100),
                  static_cast<unsigned long long>(hundredths % 100));
    return text;
}

uint32_t DvVideoBlocks(DvSystem system)
{
    constexpr uint32_t kVideoBlocksPerSequence = 135;
    // A frame has 12 sequences in the 625-line system and 10 in the 525-line one. The 0 for other
    // systems makes PercentText give an empty field instead of dividing by it.
    if (system == DvSystem::Sd625) return 12 * kVideoBlocksPerSequence;
    if (system == DvSystem::Sd525) return 10 * kVideoBlocksPerSequence;
    return 0;
}

uint32_t DvAudioSamples(const DvFrameMetadata& frame)
{
    // For example, 1920 samples on 2 channels count as 3840.
    return frame.audio ? uint32_t{frame.audio->samples} * frame.audio->channels : 0;
}
