// What a writer tells about the chunks it writes, where their bytes are final, so that they can be read
// (hashed) off the streaming thread without a copy: CAviWriter of a target's chunks, CSegmentWriter of a
// reference target's frames.
//
// Callbacks, in the order they come, all on the thread that writes (the streaming thread):
//   Streams(streams)   optional: the file's streams, before its first chunk (CAviWriter only).
//   Piece(key, ...)    the next bytes of chunk key of a stream, in file order; a chunk may come in several
//                      pieces (it spans two buffers). The bytes stay as they are until Reclaim covers them.
//   Placed(key, ...)   chunk key is the index-th chunk of its stream in the file, of bytes bytes. It may
//                      come before the chunk's last pieces (they are handed over with their buffer).
//   Reclaim(data, n)   the memory is about to be written again: returns once no piece in it is read any more.
// A chunk that is never placed (a write failed, or it became padding) is not part of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A stream of the file as its headers describe it: what a reader derives packets and their times from.
struct ChunkStream {
    bool video = false;
    uint32_t fourcc = 0;  // video: the stream's FOURCC
    int32_t width = 0;
    int32_t height = 0;
    uint32_t scale = 0;  // strh.dwScale / dwRate: the time of one unit
    uint32_t rate = 0;
    uint32_t sampleSize = 0;      // strh.dwSampleSize: 0 for a chunk per unit
    std::vector<uint8_t> format;  // strf: BITMAPINFOHEADER or WAVEFORMATEX
    // The file is its frames back to back with nothing around them (a .dv target): one video stream, each
    // chunk a frame where the one before it ends.
    bool rawDv = false;
};

class IChunkObserver {
public:
    virtual ~IChunkObserver() = default;
    virtual void Streams(const std::vector<ChunkStream>& streams) { (void)streams; }
    virtual void Piece(uint64_t key, uint32_t stream, const uint8_t* data, size_t n) = 0;
    virtual void Placed(uint64_t key, uint32_t stream, uint64_t index, uint64_t bytes) = 0;
    virtual void Reclaim(const uint8_t* data, size_t n) = 0;
    // Whether Reclaim would wait now.
    virtual bool InUse(const uint8_t* data, size_t n) = 0;
};
