// The values a tape report writes, each in the one form both reports share: times from a frame's place
// in the source, timecodes, recording times and error shares. "" stands for what a frame does not hold.
#pragma once

#include "platform/media/DvFrameMetadata.h"
#include "platform/media/DvTapeLog.h"

#include <cstdint>
#include <string>

// A frame rate as rate / scale frames a second.
struct ReportRate {
    uint32_t rate = 0;
    uint32_t scale = 0;
    bool Known() const { return rate != 0 && scale != 0; }
};
// The frame rate of a 25 Mbps DV system (25/1, 30000/1001); unknown for the others.
ReportRate DvSystemRate(DvSystem system);
// The rate that times a log's frames: the source's own when it gives one (rate and scale not 0), else
// that of the DV system of the log's first frame that names one.
ReportRate LogRate(uint32_t rate, uint32_t scale, const CDvTapeLog& log);

// When frame `index` begins, counted from the source's start: "HH:MM:SS.ffffff", the microseconds cut,
// not rounded, so a frame's time never passes its start; hours take more digits past 99. "" when the
// rate is unknown or the index negative.
std::string FrameTimeText(int64_t index, ReportRate rate);
// "HH:MM:SS:FF"; a drop-frame timecode puts ';' before its frames ("01:00:00;02").
std::string TimecodeText(const DvTimecode& timecode);
// "YYYY-MM-DD HH:MM:SS", the camera's clock as it showed it.
std::string RecordingTimeText(const DvRecordingTime& time);
// part of whole in per cent with two decimals, rounded half up ("0.62", "100.00"); "" when whole is 0.
std::string PercentText(uint64_t part, uint64_t whole);

// The video blocks of a whole frame of the system (1350 in 525/60, 1620 in 625/50); 0 for the others.
uint32_t DvVideoBlocks(DvSystem system);
// The audio samples a frame carries, over all its channels; 0 when its audio format is not known.
uint32_t DvAudioSamples(const DvFrameMetadata& frame);
