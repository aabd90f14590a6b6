// The movi scan: stretches cut into regions, the regions walked side by side, and the join of their walks.
#include "platform/media/MoviScan.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace avi {

namespace {

// Appends a walk's findings to the scan's; a stretch seen whole that goes on where the last one ended is
// one stretch.
void AddPart(MoviScanResult& result, ScanPart& part)
{
    for (size_t s = 0; s < result.chunks.size() && s < part.chunks.size(); ++s) {
        if (result.chunks[s].empty()) {
            result.chunks[s] = std::move(part.chunks[s]);
        } else {
            result.chunks[s].insert(result.chunks[s].end(), part.chunks[s].begin(), part.chunks[s].end());
        }
        std::vector<AviChunkRef>().swap(part.chunks[s]);
    }
    for (const auto& range : part.covered) {
        if (!result.covered.empty() && result.covered.back().second == range.first) {
            result.covered.back().second = range.second;
        } else {
            result.covered.push_back(range);
        }
    }
    for (size_t s = 0; s < part.stray.size(); ++s) AddStray(result.stray, s, part.stray[s]);
    result.lostChunks += part.lostChunks;
    if (part.zeroBlocks > 0 && result.zeroBlocks == 0) result.firstZeros = part.firstZeros;
    result.zeroBlocks += part.zeroBlocks;
    result.zeroBytes += part.zeroBytes;
    if (part.damaged && !result.damaged) {
        result.damaged = true;
        result.damage = part.damage;
    }
}

}  // namespace

// Long stretches are cut into regions walked side by side when the source can be read from several threads:
// each region's walk begins at the first plausible chunk header in it and ends at the first top-level chunk
// header at or past the next region's start. The regions are then joined in file order, and a region is
// taken only from a top-level header where the walk before it stopped: the one it began at, or one of the
// first it came to without damage; from there the two walks are one. Where there is none, the walk goes on
// from where the one before stopped, on this thread (up to the region's own start first, which a few chunks
// off the chain usually reach). So the tables are those of one walk from each stretch's start, whatever the
// file holds; a file that misleads the regions costs at most one more walk of them.
MoviScanResult ScanMovi(const ScanPlan& plan, const std::vector<MoviStretch>& stretches, const MoviScanOptions& options)
{
    MoviScanResult result;
    result.chunks.assign(plan.want.size(), {});

    struct Region {
        const MoviStretch* stretch = nullptr;
        int64_t begin = 0;  // the stretch's start, or where the search for the first header begins
        int64_t limit = INT64_MAX;
        bool first = false;
        ScanPart part;
    };
    const unsigned threads = plan.source.ConcurrentReads()
                                 ? std::min(options.threads, std::max(1u, std::thread::hardware_concurrency()))
                                 : 1;
    const int64_t regionBytes = std::max<int64_t>(options.regionBytes, 4096);
    std::vector<Region> regions;
    for (const MoviStretch& st : stretches) {
        const int64_t length = st.to - st.from;
        const int64_t count = threads > 1 ? std::clamp<int64_t>(length / regionBytes, 1, 4096) : 1;
        for (int64_t k = 0; k < count; ++k) {
            Region r;
            r.stretch = &st;
            r.first = k == 0;
            r.begin = k == 0 ? st.from : (st.from + length / count * k) & ~int64_t{1};
            if (k + 1 < count) r.limit = (st.from + length / count * (k + 1)) & ~int64_t{1};
            regions.push_back(std::move(r));
        }
    }
    auto walk = [&](Region& r) {
        const MoviStretch& st = *r.stretch;
        const int64_t start = r.first ? r.begin : FindChunk(plan, r.begin, st.moviEnd, r.limit);
        if (start >= 0) CMoviWalk(plan, r.part).Walk(start, st.to, st.moviEnd, r.limit);
    };
    if (threads <= 1 || regions.size() <= stretches.size()) {
        for (Region& r : regions) walk(r);
    } else {
        // Regions are handed out in file order; a walk that throws (out of memory) is rethrown here.
        std::atomic<size_t> next{0};
        std::exception_ptr failure;
        std::mutex failureLock;
        auto work = [&] {
            try {
                while (true) {
                    const size_t i = next.fetch_add(1);
                    if (i >= regions.size()) break;
                    walk(regions[i]);
                }
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureLock);
                if (!failure) failure = std::current_exception();
                next = regions.size();
            }
        };
        std::vector<std::thread> workers;
        try {
            for (size_t t = 0; t < std::min<size_t>(threads, regions.size()); ++t) workers.emplace_back(work);
        } catch (const std::system_error&) {
            // No more threads to be had: those there are walk the regions, or this one when there are none.
        }
        if (workers.empty()) work();
        for (std::thread& t : workers) t.join();
        if (failure) std::rethrow_exception(failure);
    }

    // The join, in file order: `at` is where the one walk of the stretch has got to (-1: it ended).
    int64_t at = -1;
    for (Region& r : regions) {
        const MoviStretch& st = *r.stretch;
        if (r.first) {
            AddPart(result, r.part);
            at = r.part.stop;
            continue;
        }
        if (at < 0) continue;  // the stretch's walk ended before this region
        if (r.part.start > at) {
            ScanPart gap;
            CMoviWalk(plan, gap).Walk(at, st.to, st.moviEnd, r.part.start);
            AddPart(result, gap);
            at = gap.stop;
            if (at < 0) continue;
        }
        if (r.part.start != at && !r.part.BeginAt(at)) {
            ScanPart again;
            CMoviWalk(plan, again).Walk(at, st.to, st.moviEnd, r.limit);
            r.part = std::move(again);
        }
        AddPart(result, r.part);
        at = r.part.stop;
    }
    return result;
}

}  // namespace avi
