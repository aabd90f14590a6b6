// The digests of a written file's chunks, stream by stream, kept flat: an hour of DV holds 90000 frames
// and as many audio chunks, and their digests should cost little more than the sample tables do.
#pragma once

#include "platform/media/ChunkObserver.h"
#include "platform/system/Digest.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// One chunk's digests: of each part in order, all of the stream's part size (DigestPartBytes) but the
// last; one for a chunk digested whole.
struct ChunkDigest {
    uint64_t bytes = 0;
    std::vector<Md5Digest> parts;
    bool operator==(const ChunkDigest&) const = default;
};

// The size of the parts a stream's chunks are digested in, that in which readers take its stream apart:
// ffmpeg's AVI demuxer makes packets of at most 1024 samples of a stream whose strh.dwSampleSize is 2 to
// 31 bytes (PCM) and of one sample of one whose samples are 32 bytes or more. 0: whole.
uint64_t DigestPartBytes(const ChunkStream& stream);

// A stream's chunks in file order.
class CStreamDigests {
public:
    size_t Size() const { return m_bytes.size(); }
    uint64_t Bytes(size_t i) const { return m_bytes[i]; }
    // Chunk i's parts: *count of them from the pointer.
    const Md5Digest* Parts(size_t i, size_t* count) const;
    ChunkDigest At(size_t i) const;
    // Chunks of AVI files stay below 4 GiB; bytes is cut to 32 bits.
    void Append(uint64_t bytes, const std::vector<Md5Digest>& parts);
    // Room for that many chunks and parts, so a long file's digests take what they need and no more.
    void Reserve(size_t chunks, size_t parts);
    bool operator==(const CStreamDigests&) const = default;

private:
    std::vector<uint32_t> m_bytes;
    std::vector<uint32_t> m_partsEnd;  // chunk i's parts end here in m_parts
    std::vector<Md5Digest> m_parts;
};

// A file's chunks stream by stream.
struct FileDigests {
    std::vector<ChunkStream> streams;    // as the writer described them; may be empty
    std::vector<CStreamDigests> chunks;  // [stream]
    // Every chunk placed was hashed whole, and every stream's indexes run from 0 without a gap.
    bool whole = true;
};
