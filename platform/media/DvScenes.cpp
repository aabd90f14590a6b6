// The scene rule. A new scene starts at a frame where any of these happens:
//   - its record start mark is set and the frame before it (the last whose source control packs were read)
//     had it clear: a camera sets the mark on about a second of frames, and that is one start;
//   - its recording date and time is earlier than the last frame's that had one, or later by more than one
//     second beyond the time the frames between them take (the clock shows whole seconds, so consecutive
//     frames differ by 0 or 1);
//   - its timecode is not the last timecode plus the frames between them, counted as the timecode counts
//     (drop-frame where it says so, round midnight); a change of the drop-frame flag is a break too;
//   - its system, display mode, audio rate or audio channel count differs from the last frame's that had
//     one.
// What a frame does not hold is no change: frames without a date, a timecode, a mark, a display mode or
// audio packs continue the current scene. So a tape with no dates at all is one scene unless its timecode
// breaks (or a mark or a format change cuts it). Where several happen at once, the first in this list is
// the scene's cause.
#include "platform/media/DvScenes.h"

namespace {

// Whole seconds that `frames` frames of the system take.
int64_t SecondsOfFrames(int64_t frames, DvSystem system)
{
    return system == DvSystem::Sd525 ? frames * 1001 / 30000 : frames / 25;
}

}  // namespace

std::optional<DvSceneCause> CDvScenes::Cut(int64_t index, const DvFrameMetadata& frame) const
{
    if (m_scenes.empty()) return DvSceneCause::FirstFrame;
    if (frame.marks.Known() && frame.marks.Start() && !m_lastStartMark) return DvSceneCause::RecordStart;
    if (frame.recorded && m_recorded) {
        const int64_t now = DvRecordingSeconds(*frame.recorded), before = DvRecordingSeconds(*m_recorded);
        if (now < before) return DvSceneCause::DateBack;
        if (now - before > 1 + SecondsOfFrames(index - m_recordedIndex, frame.system)) return DvSceneCause::DateJump;
    }
    if (frame.timecode && m_timecode) {
        if (frame.system != m_timecodeSystem || frame.timecode->dropFrame != m_timecode->dropFrame)
            return DvSceneCause::TimecodeBreak;
        const int64_t day = DvTimecodeFramesPerDay(frame.system, frame.timecode->dropFrame);
        const int64_t expected = (DvTimecodeFrameNumber(*m_timecode, frame.system) + (index - m_timecodeIndex)) % day;
        if (DvTimecodeFrameNumber(*frame.timecode, frame.system) != expected) return DvSceneCause::TimecodeBreak;
    }
    if (frame.system != DvSystem::None && m_system != DvSystem::None && frame.system != m_system)
        return DvSceneCause::FormatChange;
    if (frame.display && m_display && *frame.display != *m_display) return DvSceneCause::FormatChange;
    if (frame.audio && m_audio &&
        (frame.audio->sampleRate != m_audio->sampleRate || frame.audio->channels != m_audio->channels))
        return DvSceneCause::FormatChange;
    return std::nullopt;
}

bool CDvScenes::Add(int64_t index, const DvFrameMetadata& frame)
{
    if (index <= m_lastIndex) return false;
    if (const std::optional<DvSceneCause> cause = Cut(index, frame)) {
        DvScene& scene = m_scenes.emplace_back();
        scene.firstFrame = index;
        scene.recorded = frame.recorded;
        scene.timecode = frame.timecode;
        scene.cause = *cause;
    }
    DvScene& scene = m_scenes.back();
    scene.frameCount = index - scene.firstFrame + 1;
    if (!scene.recorded) scene.recorded = frame.recorded;

    m_lastIndex = index;
    if (frame.recorded) {
        m_recorded = frame.recorded;
        m_recordedIndex = index;
    }
    if (frame.timecode) {
        m_timecode = frame.timecode;
        m_timecodeIndex = index;
        m_timecodeSystem = frame.system;
    }
    if (frame.marks.Known()) m_lastStartMark = frame.marks.Start();
    if (frame.system != DvSystem::None) m_system = frame.system;
    if (frame.display) m_display = frame.display;
    if (frame.audio) m_audio = frame.audio;
    return true;
}
