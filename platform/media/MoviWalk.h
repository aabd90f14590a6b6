// One walk of a stretch of a movi list, reading only chunk headers, into per-stream tables: the unit of
// work of the movi scan (MoviScan.h), which runs several of them side by side and joins what they found.
//
// A walk reads through its own CChunkReader and writes only its own ScanPart; the plan it reads is shared
// by every walk and never changed while they run, so walks of one plan may run on different threads when
// the source allows concurrent reads.
#pragma once

#include "platform/media/AviChunkReader.h"
#include "platform/media/AviChunkTable.h"
#include "platform/media/AviParser.h"
#include "platform/system/ByteStream.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace avi {

// What a walk of the movi lists reads, the same for every walk and never changed while they run.
struct ScanPlan {
    IByteSource& source;
    int64_t length = 0;
    uint32_t maxChunkSize = 0;
    std::vector<bool> want;       // per stream: its chunks go into the tables
    std::vector<uint32_t> types;  // per stream: strh fccType
};

// What one walk found.
struct ScanPart {
    std::vector<std::vector<AviChunkRef>> chunks;      // per stream, in file order
    StrayCounts stray;                                 // chunks of stream numbers without a header
    std::vector<std::pair<int64_t, int64_t>> covered;  // stretches whose every chunk was seen, in file order
    int64_t lostChunks = 0;
    // Blocks of zeros between two chunks, skipped: no chunk is lost in them.
    int64_t zeroBlocks = 0;
    int64_t zeroBytes = 0;
    int64_t firstZeros = -1;  // where the first one begins
    bool damaged = false;
    std::string damage;  // the first damage found
    int64_t start = -1;  // the chunk header the walk began at; -1: none was found
    int64_t stop = -1;   // the top-level chunk header at or past its limit where it stopped; -1: it ended first
    // The first top-level chunk headers the walk came to, with what it had found before each: a walk that
    // began off the chain of chunks (inside a 'rec ' list, at a header a JUNK chunk holds) is usually on it
    // after a chunk or two, and from such a header on it is the walk that begins there.
    struct Mark {
        int64_t pos = 0;
        std::vector<size_t> chunks;  // per stream
        StrayCounts stray;
        bool damaged = false;
    };
    std::vector<Mark> marks;
    // Drops what was found before the top-level header pos, as if the walk had begun there; false when it
    // never came to pos as one of its marks, or had found damage before it.
    bool BeginAt(int64_t pos);
};

// Searched for a chunk header after one that cannot be read.
constexpr int64_t kMaxResyncBytes = 64 << 20;

// The next even offset in [from, end) that holds a plausible header of a wanted stream's chunk, or -1.
// The search gives up at searchEnd; past kMaxResyncBytes of unreadable data nothing is trusted any more.
int64_t FindChunk(const ScanPlan& plan, int64_t from, int64_t end, int64_t searchEnd = INT64_MAX);

// One walk of a stretch of a movi list, reading only chunk headers. A chunk that cannot be read loses its
// data, not what follows it: the walk goes on at the next chunk header found after it. With a limit it stops
// at the first top-level chunk header at or past it, which is where a walk from there would have begun.
class CMoviWalk {
public:
    CMoviWalk(const ScanPlan& plan, ScanPart& out)
        : m_plan(plan), m_out(out), m_reader(plan.source, out.damaged, out.damage)
    {
        m_reader.SetLength(plan.length);
        m_out.chunks.resize(plan.want.size());
        m_joinFrom.assign(plan.want.size(), 0);
    }
    // Walks from the chunk header `from` up to `to` (a header the tables have right, or the list's end) in
    // a movi list that ends at moviEnd.
    void Walk(int64_t from, int64_t to, int64_t moviEnd, int64_t limit = INT64_MAX);

private:
    bool ScanList(int64_t begin, int64_t end, int depth, int64_t stopAt, int64_t limit, int64_t& stoppedAt);
    void Mark(int64_t pos);
    void Add(size_t s, const AviChunkRef& r);
    const ScanPlan& m_plan;
    ScanPart& m_out;
    CChunkReader m_reader;
    std::vector<size_t> m_joinFrom;  // per stream: the entries a mark counted, which later chunks never extend
    bool m_broken = false;           // the last list walk ended at a chunk it could not read
    bool m_atLimit = false;          // the last list walk ended at its limit
    Chunk m_brokenChunk;             // that chunk's header
};

}  // namespace avi
