// The MD5 digests of one file's chunks, taken where its writer says their bytes are final (an
// IChunkObserver), on the workers of a hash pool: each chunk's pieces in order on one worker at a time,
// chunks in the order their first pieces came, which is their order in the file.
//
// A chunk is digested whole, or in the parts readers take its stream apart in (DigestPartBytes), so a
// framemd5 report has the digest of every packet and a verification compares the parts.
#pragma once

#include "platform/media/ChunkObserver.h"
#include "platform/media/HashPool.h"
#include "platform/media/StreamDigests.h"
#include "platform/system/Digest.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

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
    bool InUse(const uint8_t* data, size_t n) override;

    // The frames the file is to hold: each stream's digests take room for as many chunks (and an audio
    // stream's for two parts each, which holds a DV frame's audio at every rate). Before the first chunk.
    void Expect(uint64_t frames);

    // Once the writer is done: waits until every piece given is hashed, and gives the digests of the
    // chunks placed, which leave this object. A chunk placed without all its bytes, or a gap in a stream's
    // indexes, makes them not whole.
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
    // Under m_lock: the digests of streams up to stream exist.
    void Reach(uint32_t stream);

    CHashPool& m_pool;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::unordered_map<uint64_t, std::unique_ptr<Chunk>> m_open;  // guarded by m_lock
    std::vector<Span> m_reading;                                  // guarded by m_lock: pieces queued or hashed now
    size_t m_running = 0;                                         // guarded by m_lock
    size_t m_waiting = 0;                                         // guarded by m_lock: threads waiting for m_changed
    FileDigests m_digests;                                        // guarded by m_lock
    std::vector<uint64_t> m_partBytes;                            // guarded by m_lock: by stream
    uint64_t m_expectedFrames = 0;                                // guarded by m_lock
    // Guarded by m_lock: chunks whose digests came before those of chunks ahead of them, by stream and index.
    std::vector<std::map<uint64_t, ChunkDigest>> m_early;
};
