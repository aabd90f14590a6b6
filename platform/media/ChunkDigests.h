// The MD5 digests of one file's chunks, taken where its writer says their bytes are final (an
// IChunkObserver), on the workers of a hash pool: each chunk's pieces in order on one worker at a time,
// chunks in the order their first pieces came, which is their order in the file.
//
// A chunk is digested whole, or in parts of the size in which readers take its stream apart: ffmpeg's AVI
// demuxer makes packets of at most 1024 samples of a stream whose strh.dwSampleSize is 2 to 31 bytes (PCM),
// and of one sample of one whose samples are 32 bytes or more (DigestPartBytes). A framemd5 report then
// has the digest of every packet, and a verification compares the parts.
#pragma once

#include "platform/media/ChunkObserver.h"
#include "platform/media/HashPool.h"
#include "platform/system/Digest.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

struct ChunkDigest {
    uint64_t bytes = 0;
    // Of each part of the chunk in order: all of the stream's part size but the last; one for a chunk
    // digested whole.
    std::vector<Md5Digest> parts;
    bool operator==(const ChunkDigest&) const = default;
};

// The size of the parts a stream's chunks are digested in; 0: whole.
uint64_t DigestPartBytes(const ChunkStream& stream);

// A file's chunks stream by stream, each stream's in file order.
struct FileDigests {
    std::vector<ChunkStream> streams;              // as the writer described them; may be empty
    std::vector<std::vector<ChunkDigest>> chunks;  // [stream][index]
    // Every chunk placed was hashed whole, and every stream's indexes run from 0 without a gap.
    bool whole = true;
};

class CChunkDigests final : public IChunkObserver {
public:
    // The pool outlives this object.
    explicit CChunkDigests(CHashPool& pool) : m_pool(pool) {}
    // Waits for the pieces still being hashed.
    ~CChunkDigests() override;
    CChunkDigests(const CChunkDigests&) = delete;
    CChunkDigests& operator=(const CChunkDigests&) = delete;

    void Streams(const std::vector<ChunkStream>& streams) override;
    void Piece(uint64_t key, uint32_t stream, const uint8_t* data, size_t n) override;
    void Placed(uint64_t key, uint32_t stream, uint64_t index, uint64_t bytes) override;
    void Reclaim(const uint8_t* data, size_t n) override;

    // Waits until every piece given is hashed; the digests of the chunks placed so far. A chunk placed
    // without all its bytes, or a gap in a stream's indexes, makes them not whole.
    FileDigests Collect();

private:
    struct Span {
        const uint8_t* data;
        size_t n;
    };
    struct Chunk {
        std::unique_ptr<IMd5> md5;
        uint64_t partBytes = 0;   // of the stream; 0: whole
        uint64_t partFilled = 0;  // bytes of the open part hashed
        std::vector<Md5Digest> parts;
        bool digestFailed = false;
        std::deque<Span> queue;  // pieces not yet hashed
        bool running = false;    // a worker hashes its pieces
        bool placed = false;
        uint32_t stream = 0;
        uint64_t index = 0;
        uint64_t bytes = 0;
        uint64_t hashed = 0;
    };
    // Under m_lock: the chunk of key, made with its stream's part size when it is new.
    Chunk& Open(uint64_t key, uint32_t stream);
    void Work(uint64_t key);
    // Under m_lock: a chunk placed whose bytes are all hashed gets its digest and goes.
    void Settle(uint64_t key);
    bool Reading(const uint8_t* data, size_t n) const;

    CHashPool& m_pool;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::unordered_map<uint64_t, std::unique_ptr<Chunk>> m_open;  // guarded by m_lock
    std::vector<Span> m_reading;                                  // guarded by m_lock: pieces queued or hashed now
    size_t m_running = 0;                                         // guarded by m_lock
    FileDigests m_digests;                                        // guarded by m_lock
    std::vector<uint64_t> m_partBytes;                            // guarded by m_lock: by stream
    std::vector<std::vector<bool>> m_present;                     // guarded by m_lock: [stream][index]
};
