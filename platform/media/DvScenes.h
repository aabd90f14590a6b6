// The scenes of a DV stream: the runs of frames a camera recorded in one go. Takes the metadata of one
// frame at a time (ReadDvFrameMetadata), with its index in the stream; gives the list of scenes so far,
// each with its first frame, its frame count, the recording date and time it started at and the timecode
// of its first frame. The rule that cuts the scenes is written at the top of DvScenes.cpp.
#pragma once

#include "platform/media/DvFrameMetadata.h"

#include <cstdint>
#include <optional>
#include <vector>

// Why a scene begins where it does.
enum class DvSceneCause : uint8_t {
    FirstFrame,     // the stream's first frame
    RecordStart,    // the record start mark is set
    DateBack,       // the recording date and time went backwards
    DateJump,       // the recording date and time jumped forward by more than a second
    TimecodeBreak,  // the timecode is not the one before it plus the frames between them
    FormatChange,   // the system, display mode, audio rate or channel count changed
};

struct DvScene {
    int64_t firstFrame = 0;
    int64_t frameCount = 0;  // from firstFrame to the last frame given, with any indices skipped between
    std::optional<DvRecordingTime> recorded;  // the first recording time among its frames
    std::optional<DvTimecode> timecode;       // the timecode of its first frame
    DvSceneCause cause = DvSceneCause::FirstFrame;
};

class CDvScenes {
public:
    // Adds frame `index`, which follows the frames given so far (a larger index than the last; indices
    // between them count as frames of the scene but were not seen). False, and nothing changes, for an
    // index that does not follow.
    bool Add(int64_t index, const DvFrameMetadata& frame);
    // Every scene so far, in order; the last one grows with the frames still to come.
    const std::vector<DvScene>& Scenes() const { return m_scenes; }

private:
    std::optional<DvSceneCause> Cut(int64_t index, const DvFrameMetadata& frame) const;

    std::vector<DvScene> m_scenes;
    int64_t m_lastIndex = -1;
    // The last frame that had each of these, and what it had.
    std::optional<DvRecordingTime> m_recorded;
    int64_t m_recordedIndex = 0;
    std::optional<DvTimecode> m_timecode;
    int64_t m_timecodeIndex = 0;
    DvSystem m_timecodeSystem = DvSystem::None;
    bool m_lastStartMark = false;  // of the last frame whose source control packs were read
    DvSystem m_system = DvSystem::None;
    std::optional<DvDisplayMode> m_display;
    std::optional<DvAudioFormat> m_audio;
};
