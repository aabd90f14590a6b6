// The movi scan: the stretches of the movi lists that no index describes well (every movi list, when there
// is no index) walked chunk header by chunk header into per-stream tables. A long stretch is cut into
// regions walked side by side (CMoviWalk, one per region) and joined where each region's walk meets the
// one before it, which gives the tables of one walk from each stretch's start, whatever the file holds.
//
// Threads: ScanMovi runs on the caller's thread and returns only after every thread it started has ended.
// When plan.source.ConcurrentReads(), up to options.threads walks run at once; each writes only its own
// region's findings, and the plan and the stretches are only read. Regions are handed out in file order
// through an atomic counter; the join runs on the caller's thread after all of them. A walk that throws
// (out of memory) stops the others from taking more regions, and the first failure is rethrown to the caller.
#pragma once

#include "platform/media/AviChunkTable.h"
#include "platform/media/AviParser.h"
#include "platform/media/MoviWalk.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace avi {

// One stretch of a movi list to walk.
struct MoviStretch {
    int64_t from = 0;     // a chunk header (or the list's first byte) the walk starts at
    int64_t to = 0;       // where it may stop: a chunk header the tables have right, or the list's end
    int64_t moviEnd = 0;  // the end of the movi list the stretch lies in
};

struct MoviScanOptions {
    unsigned threads = 1;            // walks at once, at most (and no more than the machine's cores); 1: one walk
    int64_t regionBytes = 32 << 20;  // a stretch is cut into regions of at least this size (and 4096 bytes)
};

// What the scan found, as one walk of each stretch in turn finds it.
struct MoviScanResult {
    std::vector<std::vector<AviChunkRef>> chunks;  // per stream of the plan, in file order
    // Stretches whose every chunk was seen, in file order; one that goes on where the one before ended
    // is one stretch.
    std::vector<std::pair<int64_t, int64_t>> covered;
    StrayCounts stray;       // chunks of stream numbers without a header
    int64_t lostChunks = 0;  // chunks that could not be read
    // Blocks of zeros between two chunks, skipped: no chunk is lost in them.
    int64_t zeroBlocks = 0;
    int64_t zeroBytes = 0;
    int64_t firstZeros = -1;  // where the first one begins
    bool damaged = false;
    std::string damage;  // the first damage, in file order
};

MoviScanResult ScanMovi(const ScanPlan& plan, const std::vector<MoviStretch>& stretches,
                        const MoviScanOptions& options);

}  // namespace avi
