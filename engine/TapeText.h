// The figures of a tape log as text: timecodes, recording times and durations in the forms every report
// of this program uses, and the main dialog's one line about a source's frames as a LocalText to render in
// the user's language.
#pragma once

#include "engine/SourceTape.h"
#include "platform/media/DvFrameMetadata.h"
#include "resources/LocalText.h"

#include <cstdint>
#include <string>

// "HH:MM:SS:FF", with ";" before the frames of a drop-frame timecode of a 525/60 source.
std::string TimecodeText(const DvTimecode& timecode, DvSystem system);
// "YYYY-MM-DD HH:MM:SS", or with separator 'T' the ISO 8601 form "YYYY-MM-DDTHH:MM:SS" (no time zone:
// the camera's clock, whatever its zone).
std::string RecordingTimeText(const DvRecordingTime& time, char separator = ' ');
// "HH:MM:SS.mmm" of a duration in 100 ns units (negative: 0).
std::string DurationText(int64_t duration);
// The main dialog's line: recording start and end, the number of scenes and the timecode range, then
// the damage of the frames when there is any (each part on a line of its own);
// kStrTapeUnreadable for a reading that failed, nothing for one that was stopped.
LocalText TapeLine(const SourceTape& tape);
