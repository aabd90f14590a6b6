// The recording date and time of a target's frames as SubRip subtitles (TARGET.srt): one cue for each
// run of frames that show the same second of the camera's clock, from the run's first frame to the next
// run's, so the subtitle changes each second as the recording's clock does. Frames without a date show none.
#pragma once

#include "platform/media/DvFrameMetadata.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// frames: the recording time of each frame of the target, in order; frameDuration in 100 ns units (> 0).
// "" when no frame has a date. Times in the cues count from the target's first frame.
std::string RecordingSubtitles(const std::vector<std::optional<DvRecordingTime>>& frames, int64_t frameDuration);
