// One walk of a stretch of a movi list: chunk headers read through one checked reader, zeros between chunks
// skipped, and after a chunk that cannot be read the search for the next plausible chunk header.
#include "platform/media/MoviWalk.h"

#include "platform/media/AviFormat.h"
#include "platform/media/ByteIo.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace avi {

namespace {

constexpr int kMaxListDepth = 8;
// Chunks this small are read with the header after them. A larger one is not worth it: copying the
// 7680 bytes of a PAL frame's audio chunk cost twice a second 8-byte read of the next header.
constexpr uint32_t kSmallChunk = 1024;
// While empty chunks follow each other, the headers after them are read this far ahead in one read: a
// flood of millions of them is walked in blocks, not one small read per chunk.
constexpr uint32_t kEmptyRunAhead = 64 * 1024;

// Whether the header h at pos is a wanted stream's chunk that fits before end. Four bytes that look like a
// chunk id turn up inside other chunks (an index names its stream's chunks); a real chunk is followed by
// another one, or by the end of its list; with zerosMayFollow, by more zeros too.
bool PlausibleChunk(const ScanPlan& plan, const uint8_t* h, int64_t pos, int64_t end, bool zerosMayFollow = false)
{
    const std::vector<bool>& want = plan.want;
    const uint32_t id = ReadLe32(h);
    const int stream = StreamOf(id);
    if (stream < 0 || static_cast<size_t>(stream) >= want.size() || !want[static_cast<size_t>(stream)] ||
        !IsSampleSuffix(SuffixOf(id)))
        return false;
    const uint32_t size = ReadLe32(h + 4);
    if (size > plan.maxChunkSize || pos + 8 + static_cast<int64_t>(size) > end) return false;
    const int64_t after = pos + 8 + static_cast<int64_t>(size) + (size & 1);
    uint8_t next[8];
    if (after >= end) return true;
    if (end - after < 8 || !plan.source.ReadAt(after, next, 8)) return false;
    const uint32_t nextId = ReadLe32(next);
    const int nextStream = StreamOf(nextId);
    const bool sample = nextStream >= 0 && static_cast<size_t>(nextStream) < want.size() &&
                        IsSampleSuffix(SuffixOf(nextId)) && ReadLe32(next + 4) <= plan.maxChunkSize;
    const bool index = SuffixOf(nextId) == Suffix("ix") || (nextId & 0xFFFF) == ('i' | ('x' << 8));
    const bool zeros = zerosMayFollow && nextId == 0 && ReadLe32(next + 4) == 0;
    return sample || index || zeros || nextId == kFccList || nextId == kFccJunk || nextId == kFccIdx1;
}

// The even offset of the first byte in [from, end) that is not zero, or -1 when there is none within
// kMaxResyncBytes (or the source cannot be read there). Reads grow from a small first block: a few zeros
// between every two chunks cost a few bytes each.
int64_t SkipZeros(const ScanPlan& plan, int64_t from, int64_t end)
{
    constexpr int64_t kLargestBlock = 64 * 1024;
    const int64_t limit = std::min(end, from + kMaxResyncBytes);
    std::vector<uint8_t> block;
    for (int64_t at = from, size = 256; at < limit; size = std::min(2 * size, kLargestBlock)) {
        block.resize(static_cast<size_t>(std::min(size, limit - at)));
        if (!plan.source.ReadAt(at, block.data(), block.size())) return -1;
        const auto nonZero = std::find_if(block.begin(), block.end(), [](uint8_t b) { return b != 0; });
        if (nonZero != block.end()) return (at + (nonZero - block.begin())) & ~int64_t{1};
        at += static_cast<int64_t>(block.size());
    }
    return -1;
}

// Whether a chunk of the movi begins at pos: a plausible header of a wanted stream's chunk (which more
// zeros may follow), or a LIST or JUNK chunk that fits before end.
bool ChunkBeginsAt(const ScanPlan& plan, int64_t pos, int64_t end)
{
    uint8_t h[8];
    if (pos < 0 || end - pos < 8 || !plan.source.ReadAt(pos, h, sizeof h)) return false;
    const uint32_t id = ReadLe32(h);
    if (id == kFccList || id == kFccJunk) return pos + 8 + static_cast<int64_t>(ReadLe32(h + 4)) <= end;
    return PlausibleChunk(plan, h, pos, end, true);
}

}  // namespace

int64_t FindChunk(const ScanPlan& plan, int64_t from, int64_t end, int64_t searchEnd)
{
    constexpr size_t kBlock = 64 * 1024;
    const int64_t limit = std::min({end, from + kMaxResyncBytes, searchEnd});
    if (limit - from < 8) return -1;
    std::vector<uint8_t> block(static_cast<size_t>(std::min<int64_t>(kBlock, limit - from)) + 8);
    for (int64_t at = from + (from & 1); at + 8 <= limit;) {
        int64_t room = std::min<int64_t>(static_cast<int64_t>(block.size()), end - at);
        if (searchEnd < end) room = std::min(room, searchEnd + 8 - at);  // a region's search reads only its region
        const auto n = static_cast<size_t>(room);
        if (n < 8 || !plan.source.ReadAt(at, block.data(), n)) return -1;
        for (size_t i = 0; i + 8 <= n; i += 2) {
            const int64_t pos = at + static_cast<int64_t>(i);
            if (PlausibleChunk(plan, &block[i], pos, end)) return pos;
        }
        at += static_cast<int64_t>(kBlock);
    }
    return -1;
}

// Walks one movi list (or a 'rec ' list inside it) reading only chunk headers. False stops the walk of this
// movi list at stoppedAt: what follows a chunk that runs past its list cannot be trusted.
bool CMoviWalk::ScanList(int64_t begin, int64_t end, int depth, int64_t stopAt, int64_t limit, int64_t& stoppedAt)
{
    const std::vector<bool>& want = m_plan.want;
    Chunk c;
    uint32_t sizes[2] = {UINT32_MAX, UINT32_MAX};  // of the last two chunks: the rhythm of small ones
    for (int64_t pos = begin;; pos = c.next) {
        if (pos >= stopAt) {
            stoppedAt = pos;
            return false;
        }
        if (depth == 0) Mark(pos);
        if (depth == 0 && pos >= limit) {
            stoppedAt = pos;
            m_atLimit = true;
            return false;
        }
        m_reader.readAhead = sizes[0] == 0 && sizes[1] == 0 ? kEmptyRunAhead
                             : sizes[1] <= kSmallChunk      ? sizes[1] + 16
                                                            : 0;
        const ChunkStatus status = m_reader.ReadChunk(pos, end, c, m_plan.maxChunkSize);
        m_reader.readAhead = 0;
        sizes[1] = sizes[0];
        sizes[0] = c.size;
        // Zeros end a walk as the preallocated tail of a capture, unless chunks follow them. Zeros that
        // reach right up to the next chunk held none: they are skipped, and the walk goes on at that chunk.
        // Other bytes before it are what is left of a chunk whose header was lost, and the walk goes on
        // after them as after a chunk it cannot read.
        bool lostBlock = false;
        if (status == ChunkStatus::End && c.start == pos && c.id == 0 && c.size == 0) {
            const int64_t nonZero = SkipZeros(m_plan, pos, end);
            if (nonZero >= 0 && ChunkBeginsAt(m_plan, nonZero, end)) {
                if (m_out.zeroBlocks++ == 0) m_out.firstZeros = pos;
                m_out.zeroBytes += nonZero - pos;
                c.next = nonZero;
                continue;
            }
            lostBlock = nonZero >= 0 && FindChunk(m_plan, nonZero, end) >= 0;
        }
        if (status == ChunkStatus::End && !lostBlock) {
            stoppedAt = std::min(end, stopAt);
            return true;
        }
        if (status == ChunkStatus::Broken || lostBlock) {
            m_brokenChunk = c;
            stoppedAt = pos;
            m_broken = true;
            return false;
        }
        if (c.id == kFccList) {
            if (c.listType != kFccRec) continue;
            if (depth >= kMaxListDepth) {
                m_reader.Damage("'rec ' lists nested too deep at " + std::to_string(c.start));
                continue;
            }
            if (!ScanList(c.data, c.end, depth + 1, stopAt, limit, stoppedAt)) return false;
            continue;
        }
        const int stream = StreamOf(c.id);
        if (stream < 0 || !IsSampleSuffix(SuffixOf(c.id))) continue;
        const auto s = static_cast<size_t>(stream);
        if (s >= want.size()) {
            if (c.size != 0) AddStray(m_out.stray, s);
            continue;
        }
        if (!want[s]) continue;
        if (c.size == 0 && !IsFrameStream(m_plan.types[s])) continue;
        Add(s, {c.data, c.size, true});
    }
}

void CMoviWalk::Add(size_t s, const AviChunkRef& r) { Append(m_out.chunks[s], r, m_joinFrom[s]); }

void CMoviWalk::Mark(int64_t pos)
{
    constexpr size_t kMarks = 16;
    if (m_out.marks.size() >= kMarks) return;
    ScanPart::Mark mark{pos, {}, m_out.stray, m_out.damaged};
    for (size_t s = 0; s < m_out.chunks.size(); ++s) {
        mark.chunks.push_back(m_out.chunks[s].size());
        m_joinFrom[s] = m_out.chunks[s].size();
    }
    m_out.marks.push_back(std::move(mark));
}

// Until its first damage a walk goes on from its start in one stretch, losing nothing: what it found before
// an undamaged mark is chunks, and its first stretch seen whole begins at pos instead.
bool ScanPart::BeginAt(int64_t pos)
{
    const auto mark = std::find_if(marks.begin(), marks.end(), [&](const Mark& m) { return m.pos == pos; });
    if (mark == marks.end() || mark->damaged) return false;
    for (size_t s = 0; s < chunks.size(); ++s)
        chunks[s].erase(chunks[s].begin(), chunks[s].begin() + static_cast<std::ptrdiff_t>(mark->chunks[s]));
    for (size_t s = 0; s < mark->stray.size(); ++s) stray[s] -= mark->stray[s];
    if (!covered.empty() && covered.front().first == start) {
        covered.front().first = pos;
        if (covered.front().second <= pos) covered.erase(covered.begin());
    }
    start = pos;
    marks.clear();
    return true;
}

void CMoviWalk::Walk(int64_t from, int64_t to, int64_t moviEnd, int64_t limit)
{
    m_out.start = from;
    m_out.stop = -1;
    while (from >= 0 && from < to) {
        if (from >= limit) {
            m_out.stop = from;
            return;
        }
        int64_t stoppedAt = to;
        m_broken = m_atLimit = false;
        ScanList(from, moviEnd, 0, to, limit, stoppedAt);
        if (stoppedAt > from) m_out.covered.emplace_back(from, stoppedAt);
        if (m_atLimit) {
            m_out.stop = stoppedAt;
            return;
        }
        if (!m_broken) return;
        ++m_out.lostChunks;
        from = FindChunk(m_plan, stoppedAt + 2, moviEnd);
        // A video chunk that cannot be read between chunks that can is still a frame of time: it becomes a
        // dropped frame. One cut off at the end of the data only ends the stream.
        const Chunk& c = m_brokenChunk;
        const int stream = StreamOf(c.id);
        const auto s = static_cast<size_t>(stream);
        if (from >= 0 && stream >= 0 && IsSampleSuffix(SuffixOf(c.id)) && s < m_plan.want.size() && m_plan.want[s] &&
            IsFrameStream(m_plan.types[s]))
            Add(s, {c.data, 0, true});
    }
}

}  // namespace avi
