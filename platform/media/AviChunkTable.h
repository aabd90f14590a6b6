// How the AVI parser and its movi scan hold sample tables while they build them: a run of empty chunks
// whose headers follow each other is one entry with a count (AviChunkRef::emptyRun), so a flood of them
// costs no memory; and chunks of stream numbers without a stream header are only counted.
#pragma once

#include "platform/media/AviParser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace avi {

constexpr uint16_t kMaxEmptyRun = UINT16_MAX;

// Appends a chunk to a table. An empty chunk whose header directly follows the chunks of the last entry's
// run joins that run, so a flood of empty chunks costs one entry per 65535 of them. Entries before joinFrom
// are never extended: a walk's marks count entries.
inline void Append(std::vector<AviChunkRef>& table, const AviChunkRef& r, size_t joinFrom = 0)
{
    if (r.size == 0 && table.size() > joinFrom) {
        AviChunkRef& last = table.back();
        if (last.size == 0 && !last.repeated && last.keyframe == r.keyframe && last.emptyRun < kMaxEmptyRun &&
            last.offset + 8 * int64_t{last.emptyRun} == r.offset) {
            ++last.emptyRun;
            return;
        }
    }
    table.push_back(r);
    table.back().emptyRun = 1;
}

// The data offset of the last chunk an entry stands for.
inline int64_t LastOffset(const AviChunkRef& r)
{
    return r.offset + 8 * (int64_t{std::max<uint16_t>(r.emptyRun, 1)} - 1);
}

// The chunks a table stands for, its runs of empty chunks counted out.
inline int64_t ChunkCount(const std::vector<AviChunkRef>& table)
{
    int64_t n = 0;
    for (const AviChunkRef& r : table) n += std::max<uint16_t>(r.emptyRun, 1);
    return n;
}

// Chunks of stream numbers that no stream header describes, per number; empty while there are none.
using StrayCounts = std::vector<int64_t>;
inline void AddStray(StrayCounts& counts, size_t stream, int64_t n = 1)
{
    if (counts.size() <= stream) counts.resize(stream + 1, 0);
    counts[stream] += n;
}

}  // namespace avi
