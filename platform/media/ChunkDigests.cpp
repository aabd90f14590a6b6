// Chunk digests: a chunk is a job of the pool while it has pieces to hash; the memory of a piece is given
// back (Reclaim) only once it is hashed.
#include "platform/media/ChunkDigests.h"

#include <algorithm>
#include <cstdint>

// Computes MD5 digests of chunks on pool workers, straight from the caller's memory, and lists
// them per stream in index order. Piece queues spans under a key, with at most one Work job per
// chunk, and Placed supplies the chunk's stream, index and length. Settle, called from Placed and
// Work, files a chunk once it is placed and fully hashed. m_lock guards the shared state;
// m_changed wakes Reclaim, Collect and the destructor, which wait for workers.
CChunkDigests::~CChunkDigests()
{
    std::unique_lock lock(m_lock);
    ++m_waiting;
    m_changed.wait(lock, [this] { return m_running == 0; });
    --m_waiting;
}

void CChunkDigests::Streams(const std::vector<ChunkStream>& streams)
{
    std::lock_guard lock(m_lock);
    m_digests.streams = streams;
    m_partBytes.clear();
    for (const ChunkStream& s : streams) m_partBytes.push_back(DigestPartBytes(s));
    if (!streams.empty()) Reach(static_cast<uint32_t>(streams.size() - 1));
}

void CChunkDigests::Expect(uint64_t frames)
{
    std::lock_guard lock(m_lock);
    // Reach reserves by this count when it creates a stream's list, so it has to be set before
    // Streams to have an effect there.
    m_expectedFrames = frames;
}

void CChunkDigests::Reach(uint32_t stream)
{
    for (size_t s = m_digests.chunks.size(); s <= stream; ++s) {
        const bool parts = s < m_partBytes.size() && m_partBytes[s] != 0;
        // Audio has a chunk before every frame and may have one after the last.
        const uint64_t chunks = m_expectedFrames + (parts ? 1 : 0);
        // With 100 expected frames, a stream hashed in parts reserves 101 chunks and 202 parts,
        // another stream 100 and 100.
        m_digests.chunks.emplace_back().Reserve(chunks, parts ? 2 * chunks : chunks);
    }
    if (m_early.size() <= stream) m_early.resize(stream + 1);
}

CChunkDigests::Chunk& CChunkDigests::Open(uint64_t key, uint32_t stream)
{
    // Piece and Placed may come first for a key; whichever does creates the chunk.
    std::unique_ptr<Chunk>& chunk = m_open[key];
    if (!chunk) {
        chunk = std::make_unique<Chunk>();
        chunk->partBytes = stream < m_partBytes.size() ? m_partBytes[stream] : 0;
        chunk->md5 = m_pool.NewDigest();
        if (!chunk->md5) chunk->digestFailed = true;
    }
    return *chunk;
}

void CChunkDigests::Piece(uint64_t key, uint32_t stream, const uint8_t* data, size_t n)
{
    if (n == 0) return;
    std::lock_guard lock(m_lock);
    Chunk& chunk = Open(key, stream);
    chunk.queue.push_back({data, n});
    m_reading.push_back({data, n});
    // A running worker picks the new span up in its loop. A second job would put two threads on
    // one MD5 context.
    if (chunk.running) return;
    chunk.running = true;
    ++m_running;
    m_pool.Submit([this, key] { Work(key); });
}

void CChunkDigests::Placed(uint64_t key, uint32_t stream, uint64_t index, uint64_t bytes)
{
    std::lock_guard lock(m_lock);
    Chunk& chunk = Open(key, stream);
    chunk.placed = true;
    chunk.stream = stream;
    chunk.index = index;
    chunk.bytes = bytes;
    Settle(key);
}

void CChunkDigests::Work(uint64_t key)
{
    for (;;) {
        Chunk* chunk;
        Span span;
        {
            std::lock_guard lock(m_lock);
            // The pointer stays good without the lock: Settle erases no chunk that is running, and
            // running is cleared only below.
            chunk = m_open[key].get();
            if (chunk->queue.empty()) {
                chunk->running = false;
                --m_running;
                Settle(key);
                if (m_waiting > 0) m_changed.notify_all();
                return;
            }
            span = chunk->queue.front();
        }
        // The chunk's context and parts are this worker's while it runs here.
        for (size_t at = 0; at < span.n;) {
            // Cuts the span at part borders: with partBytes 100 and 60 filled, a span of 150 is
            // hashed as 40, 100 and 10. A partBytes of 0 means the chunk is one part.
            const size_t room =
                chunk->partBytes == 0
                    ? span.n - at
                    : static_cast<size_t>(std::min<uint64_t>(span.n - at, chunk->partBytes - chunk->partFilled));
            if (chunk->md5) chunk->md5->Update(span.data + at, room);
            at += room;
            chunk->partFilled += room;
            if (chunk->partBytes != 0 && chunk->partFilled == chunk->partBytes) {
                Md5Digest part;
                if (!chunk->md5 || !chunk->md5->Final(&part)) chunk->digestFailed = true;
                // Pushed even after a failure, so the later parts keep their positions;
                // digestFailed marks the result.
                chunk->parts.push_back(part);
                chunk->partFilled = 0;
            }
        }
        std::lock_guard lock(m_lock);
        chunk->queue.pop_front();
        chunk->hashed += span.n;
        // Removes one entry only: a span queued twice stays in use until its second hashing is
        // done.
        const auto done = std::find_if(m_reading.begin(), m_reading.end(),
                                       [&](const Span& s) { return s.data == span.data && s.n == span.n; });
        if (done != m_reading.end()) m_reading.erase(done);
        if (m_waiting > 0) m_changed.notify_all();
    }
}

void CChunkDigests::Settle(uint64_t key)
{
    const auto it = m_open.find(key);
    if (it == m_open.end()) return;
    Chunk& chunk = *it->second;
    // An idle chunk may still lack pieces: placed with 100 bytes and 60 hashed, it stays open
    // until the other 40 are done.
    if (!chunk.placed || chunk.running || !chunk.queue.empty() || chunk.hashed != chunk.bytes) return;
    ChunkDigest digest;
    digest.bytes = chunk.bytes;
    digest.parts = std::move(chunk.parts);
    // The remainder becomes the last part: with parts of 100, 250 bytes give three digests and 200
    // give two. An empty chunk still gets one.
    if (chunk.partFilled > 0 || digest.parts.empty()) {
        Md5Digest last;
        if (!chunk.md5 || !chunk.md5->Final(&last)) chunk.digestFailed = true;
        digest.parts.push_back(last);
    }
    if (chunk.digestFailed) m_digests.whole = false;
    Reach(chunk.stream);
    CStreamDigests& list = m_digests.chunks[chunk.stream];
    std::map<uint64_t, ChunkDigest>& early = m_early[chunk.stream];
    // Chunks mostly settle in order; one that overtook those ahead of it waits for them.
    if (chunk.index < list.Size() || !early.emplace(chunk.index, std::move(digest)).second)
        m_digests.whole = false;  // the same index placed twice
    // list.Size() is the next index due: with 0 listed and 2 waiting, the arrival of 1 appends
    // both 1 and 2.
    for (auto next = early.find(list.Size()); next != early.end(); next = early.find(list.Size())) {
        list.Append(next->second.bytes, next->second.parts);
        early.erase(next);
    }
    m_open.erase(it);
}

bool CChunkDigests::Reading(const uint8_t* data, size_t n) const
{
    const auto from = reinterpret_cast<uintptr_t>(data);
    return std::any_of(m_reading.begin(), m_reading.end(), [&](const Span& s) {
        const auto at = reinterpret_cast<uintptr_t>(s.data);
        // Half-open ranges: a span that starts just where the buffer ends does not overlap it.
        return at < from + n && from < at + s.n;
    });
}

void CChunkDigests::Reclaim(const uint8_t* data, size_t n)
{
    if (data == nullptr || n == 0) return;
    std::unique_lock lock(m_lock);
    // Workers notify only while this count is above zero, so it is raised before the wait.
    ++m_waiting;
    m_changed.wait(lock, [&] { return !Reading(data, n); });
    --m_waiting;
}

bool CChunkDigests::InUse(const uint8_t* data, size_t n)
{
    std::lock_guard lock(m_lock);
    return Reading(data, n);
}

FileDigests CChunkDigests::Collect()
{
    std::unique_lock lock(m_lock);
    ++m_waiting;
    m_changed.wait(lock, [this] { return m_running == 0; });
    --m_waiting;
    FileDigests digests = std::move(m_digests);
    m_digests = {};
    // A chunk placed but never fully hashed, or one still waiting behind a gap in the indexes,
    // makes the result incomplete.
    for (const auto& [key, chunk] : m_open)
        if (chunk->placed) digests.whole = false;
    for (const auto& early : m_early)
        if (!early.empty()) digests.whole = false;
    m_early.clear();
    return digests;
}
