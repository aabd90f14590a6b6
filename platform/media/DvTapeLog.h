// What the frames of one DV source say, gathered frame by frame as a conversion or a look at the source
// reads them: each frame's metadata with its place in the source, the scenes they form, and a summary of
// the tape (its recording and timecode range, its formats and its damage). Reports, --info and the window
// read it once the frames are in.
// Takes each frame's bytes in order, from one thread at a time (the streaming thread during a run); the
// frames' bytes are read in place and not kept. Gives the records, the scenes and the summary, to be read
// once the frames are in.
#pragma once

#include "platform/media/DvFrameMetadata.h"
#include "platform/media/DvScenes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

struct DvFrameRecord {
    int64_t index = 0;    // in the source's order, from 0
    int64_t offset = -1;  // of the frame's first byte in the file that holds it; -1 when not known
    uint32_t size = 0;    // the frame's bytes
    DvFrameMetadata metadata;
    bool operator==(const DvFrameRecord&) const = default;
};

struct DvTapeSummary {
    int64_t frames = 0;                // frames given
    int64_t missingFrames = 0;         // indices skipped between the frames given (frames the source lost)
    DvSystem system = DvSystem::None;  // of the first frame that names one
    std::optional<DvDisplayMode> firstDisplay;
    bool displayChanges = false;
    std::optional<DvRecordingTime> recordingStart;  // the first and the last recording time of the frames
    std::optional<DvRecordingTime> recordingEnd;
    std::optional<DvTimecode> timecodeStart;  // the first and the last timecode of the frames
    std::optional<DvTimecode> timecodeEnd;
    int64_t concealedFrames = 0;              // frames with a concealed or erroneous video block
    int64_t audioErrorFrames = 0;             // frames with an audio error sample
    std::vector<DvAudioFormat> audioFormats;  // each distinct one, in the order first met (samples zero)
};

class CDvTapeLog {
public:
    // Frame index of the source, at offset in its file, of size bytes at frame. Frames come in rising
    // index order from 0; an index that does not follow the last one given is ignored (false).
    bool Add(int64_t index, int64_t offset, const uint8_t* frame, size_t size);
    // A frame whose metadata was read already (by a reader that reads frames on several threads).
    bool Add(DvFrameRecord record);
    const std::vector<DvFrameRecord>& Frames() const { return m_frames; }
    const std::vector<DvScene>& Scenes() const { return m_scenes.Scenes(); }
    DvTapeSummary Summary() const;
    bool Empty() const { return m_frames.empty(); }

private:
    std::vector<DvFrameRecord> m_frames;
    CDvScenes m_scenes;
};
