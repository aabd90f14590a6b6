// The continuity of a log's timecodes and recording times, and its recordings' starts and ends.
#include "report/FrameNotes.h"

#include <optional>

namespace {

// Whole seconds that `frames` frames of the system take.
int64_t SecondsOfFrames(int64_t frames, DvSystem system)
{
    return system == DvSystem::Sd525 ? frames * 1001 / 30000 : frames / 25;
}

struct Held {
    int64_t index = 0;
    DvSystem system = DvSystem::None;
};

DvContinuity TimecodeContinuity(const DvTimecode& now, DvSystem system, int64_t index, const DvTimecode& before,
                                const Held& held)
{
    const int64_t nowNumber = DvTimecodeFrameNumber(now, system);
    const int64_t beforeNumber = DvTimecodeFrameNumber(before, held.system);
    if (nowNumber < 0 || beforeNumber < 0) return DvContinuity::Follows;  // a system without a timecode rate
    if (now == before && system == held.system) return DvContinuity::Repeat;
    if (system == held.system && now.dropFrame == before.dropFrame) {
        const int64_t day = DvTimecodeFramesPerDay(system, now.dropFrame);
        if (nowNumber == (beforeNumber + (index - held.index)) % day) return DvContinuity::Follows;
    }
    return nowNumber > beforeNumber + (index - held.index) ? DvContinuity::Forward : DvContinuity::Backward;
}

}  // namespace

std::vector<DvFrameNote> NoteFrames(const CDvTapeLog& log)
{
    const std::vector<DvFrameRecord>& frames = log.Frames();
    std::vector<DvFrameNote> notes(frames.size());
    std::optional<DvTimecode> timecode;
    Held timecodeHeld;
    std::optional<DvRecordingTime> recorded;
    Held recordedHeld;
    bool lastStart = false;
    for (size_t i = 0; i < frames.size(); ++i) {
        const DvFrameRecord& r = frames[i];
        const DvFrameMetadata& m = r.metadata;
        DvFrameNote& note = notes[i];
        note.afterLostFrames = i > 0 && r.index != frames[i - 1].index + 1;
        if (m.timecode) {
            if (timecode) note.timecode = TimecodeContinuity(*m.timecode, m.system, r.index, *timecode, timecodeHeld);
            timecode = m.timecode;
            timecodeHeld = {r.index, m.system};
        }
        if (m.recorded) {
            if (recorded) {
                const int64_t now = DvRecordingSeconds(*m.recorded), before = DvRecordingSeconds(*recorded);
                if (now < before)
                    note.recorded = DvContinuity::Backward;
                else if (now - before > 1 + SecondsOfFrames(r.index - recordedHeld.index, m.system))
                    note.recorded = DvContinuity::Forward;
            }
            recorded = m.recorded;
            recordedHeld = {r.index, m.system};
        }
        if (m.marks.Known()) {
            note.recordStart = m.marks.Start() && !lastStart;
            lastStart = m.marks.Start();
        }
    }
    // A run of end marks ends where the next frame with an AAUX source control pack (the one pack that
    // carries the mark) has it clear, or with the last such frame.
    bool laterEnd = false;
    for (size_t i = frames.size(); i-- > 0;) {
        const DvRecordMarks& marks = frames[i].metadata.marks;
        if (!marks.aauxControl) continue;
        notes[i].recordEnd = marks.End() && !laterEnd;
        laterEnd = marks.End();
    }
    return notes;
}
