// Fuzz target: arbitrary bytes as DV frames -> the frame metadata reader and the scene rule. The bytes are
// read as one frame of their whole length, and in pieces of 480 bytes (a frame's head: header, subcode and
// VAUX blocks) as the frames of a stream; what no frame can hold, or scenes that do not tile the frames,
// are faults.
#include "platform/media/DvFrameMetadata.h"
#include "platform/media/DvScenes.h"
#include "tests/fuzz/FuzzTargets.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

void Check(const DvFrameMetadata& m)
{
    if (m.concealedBlocks + m.errorBlocks > 12 * 135 || m.audioErrorSamples > 4 * 1296) std::abort();
    if (m.system == DvSystem::None && (m.timecode || m.recorded || m.audio || m.display || m.marks.Known()))
        std::abort();
    if (m.timecode &&
        (m.timecode->hours > 23 || m.timecode->minutes > 59 || m.timecode->seconds > 59 || m.timecode->frames > 29))
        std::abort();
    if (m.recorded && (m.recorded->month < 1 || m.recorded->month > 12 || m.recorded->day < 1 || m.recorded->day > 31 ||
                       m.recorded->hour > 23 || m.recorded->minute > 59 || m.recorded->second > 59))
        std::abort();
    if (m.audio && (m.audio->samples < 1053 || m.audio->samples > 1944 || (m.audio->bits != 16 && m.audio->bits != 12)))
        std::abort();
}

// The metadata of the bytes, read from an allocation of exactly their size, so that a read past them is caught.
DvFrameMetadata ReadExactly(const uint8_t* data, size_t size)
{
    auto copy = std::make_unique<uint8_t[]>(size);
    if (size > 0) std::memcpy(copy.get(), data, size);
    const DvFrameMetadata m = ReadDvFrameMetadata(copy.get(), size);
    Check(m);
    return m;
}

}  // namespace

int FuzzDvMetadata(const uint8_t* data, size_t size)
{
    ReadExactly(data, size);
    constexpr size_t kPiece = 480;
    CDvScenes scenes;
    int64_t frames = 0;
    for (size_t at = 0; at < size; at += kPiece, ++frames)
        if (!scenes.Add(frames, ReadExactly(data + at, std::min(kPiece, size - at)))) std::abort();
    int64_t next = 0;
    for (const DvScene& scene : scenes.Scenes()) {
        if (scene.firstFrame != next || scene.frameCount < 1) std::abort();
        next += scene.frameCount;
    }
    if (next != frames) std::abort();
    return 0;
}
