// What the readers of a damaged source had to recover or leave out, as data: one note per finding, in the
// order the source's damage line says them. The layers above put them into words (engine/DamageText).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What each kind's values are, in order. A stream's role (DamageStream) comes first where a kind has one.
enum class DamageKind {
    // Stream headers.
    ListMisnamed,         // role, stream; code: the id its stream list was found under. Read as it stands.
    VideoRecovered,       // stream, lines (625 PAL, 525 NTSC): rebuilt from its DV frames
    AudioFromFormat,      // stream, rate, bits, channels: rebuilt, its PCM format as its strf says
    AudioFromChunks,      // stream, rate, bits, channels: rebuilt, its PCM format measured from its chunks
    StreamUntold,         // role, stream, chunks lost: its chunks do not tell what it holds
    VideoNotDv,           // stream, chunks lost: its chunks are no DV frames
    AudioUntimed,         // stream, chunks lost: no video frames time its chunks
    AudioRateUnknown,     // stream, bytes per second of video time, chunks lost
    StreamWithoutHeader,  // stream, chunks lost: no stream list describes its chunks
    // The RIFF structure and the index.
    RiffWrapped,        // (none): the first RIFF's size fell short of the file; read to its end
    RiffShort,          // byte where zeros follow the RIFF and its chunks go on after them
    NoIndex,            // frames read from the movi lists
    IndexDamaged,       // frame where it went wrong, frames recovered from the movi lists
    IndexEnds,          // frame where it ends, frames recovered from the movi lists
    ZerosSkipped,       // bytes, byte where they begin
    ZeroBlocksSkipped,  // blocks, bytes in all, byte where the first begins
    // Frames.
    EmptyGap,           // chunks, frame: a gap of empty chunks, left out
    ShortGap,           // chunks, frame: a gap of empty or short chunks, left out
    MoreGaps,           // gaps, chunks in them: after the first gap
    GapAudio,           // milliseconds of audio inside the one gap, which the sound after it runs late
    GapsAudio,          // milliseconds of audio inside all the gaps
    OtherSystemFrames,  // frames, first frame, lines of their system (525 NTSC, 625 PAL)
    RepeatedFrames,     // dropped frames that repeat the frame before them
    UnreadableChunks,   // chunks that could not be read
    // Streams the AVI splitter delivers differently or not at all.
    AudioBlockSize,   // block size its format declares, block size used
    UncarriedAudio,   // stream, format tag (-1: its format cannot be read)
    UncarriedVideo,   // stream; code: its compression, "" when its format cannot be read
    UncarriedStream,  // stream; code: its type
    // A raw DV stream.
    RawSkipped,              // bytes, byte where they begin: one stretch that holds no whole frame
    RawSkippedPlaces,        // bytes, places, byte where the first begins
    RawCutShort,             // frames cut short
    RawEndsInFrame,          // frame, bytes of it in the file, bytes of a frame
    RawWholeFrames,          // frames read
    RawWholeFramesPartLost,  // frames read; the part frame the file ends in is lost
};

enum class DamageStream : int64_t { Other, Video, Audio };

struct DamageNote {
    DamageKind kind{};
    std::vector<int64_t> values;
    std::string code;  // a FOURCC, where the kind names one
    bool operator==(const DamageNote&) const = default;
};
