// What a tape report says of each frame beyond its own packs: how its timecode and recording time follow
// on from the frames before it, and whether a recording starts or ends there. Both reports take these
// from here, so the XML and the CSV never disagree. The rules are those of the scene rule
// (platform/media/DvScenes.cpp): what a frame does not hold is no change, and the frames between two that
// hold a value count in what the second should say.
#pragma once

#include "platform/media/DvTapeLog.h"

#include <cstdint>
#include <vector>

enum class DvContinuity : uint8_t {
    Follows,   // as the frames before it lead one to expect, or nothing to compare
    Forward,   // later than expected
    Backward,  // earlier than expected
    Repeat,    // the timecode of the last frame that had one, again
};

struct DvFrameNote {
    // Against the last frame before it that held a timecode: the same system and drop-frame flag and
    // that timecode plus the frames between them (round midnight) follows; the same timecode is a
    // repeat; any other is forward or backward by its frame count (a change of system or of the
    // drop-frame flag compares the counts each gives).
    DvContinuity timecode = DvContinuity::Follows;
    // Against the last frame before it that held a recording time: earlier is backward; later by more
    // than one second beyond the whole seconds the frames between them take is forward. The clock shows
    // whole seconds, so the same second again is no repeat.
    DvContinuity recorded = DvContinuity::Follows;
    // The first frame of a run of frames with the record start mark set, and the last of a run with the
    // record end mark set: where a recording starts and ends. Frames without the source control pack that
    // carries the mark (VAUX or AAUX for the start, AAUX for the end) neither break a run nor count in it.
    bool recordStart = false;
    bool recordEnd = false;
    // The source lost frames just before this one (its index does not follow the frame before it).
    bool afterLostFrames = false;
};

// One note for each frame of the log, in its order.
std::vector<DvFrameNote> NoteFrames(const CDvTapeLog& log);
