// The regions of a tape read, each read in large reads on a thread of its own, and their records joined.
#include "platform/media/DvTapeReader.h"

#include <algorithm>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace {

struct Region {
    size_t begin = 0, end = 0;  // places [begin, end)
    int64_t spanEnd = 0;        // the furthest byte its frames reach
    std::vector<DvFrameRecord> records;
    bool failed = false;
};

// Reads the region's frames in reads of up to readBytes, each from the first frame it does not hold yet to
// the end of the region's stretch, so the bytes between frames (an AVI's audio chunks) are read with them
// instead of costing a read each. A read that fails is tried again for the one frame, which alone fails.
void ReadRegion(IByteSource& source, const std::vector<DvFramePlace>& places, Region& region, size_t readBytes,
                const std::atomic<bool>* stop, std::atomic<bool>& quit)
{
    size_t capacity = readBytes;
    for (size_t i = region.begin; i < region.end; ++i) capacity = std::max<size_t>(capacity, places[i].size);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[capacity]);
    if (!buffer) {
        region.failed = true;
        return;
    }
    region.records.reserve(region.end - region.begin);
    int64_t from = 0, to = 0;  // the stretch the buffer holds
    for (size_t i = region.begin; i < region.end; ++i) {
        const DvFramePlace& place = places[i];
        const int64_t end = place.offset + place.size;
        if (place.offset < from || end > to) {
            if (stop != nullptr && stop->load(std::memory_order_relaxed)) quit = true;
            if (quit.load(std::memory_order_relaxed)) return;
            const int64_t want =
                std::clamp<int64_t>(region.spanEnd - place.offset, place.size, static_cast<int64_t>(capacity));
            from = place.offset;
            to = from + want;
            if (place.offset < 0 || !source.ReadAt(from, buffer.get(), static_cast<size_t>(want))) {
                to = end;
                if (want == place.size || place.offset < 0 || !source.ReadAt(from, buffer.get(), place.size)) {
                    region.failed = true;
                    return;
                }
            }
        }
        DvFrameRecord& record = region.records.emplace_back();
        record.index = place.index;
        record.offset = place.offset;
        record.size = place.size;
        record.metadata = ReadDvFrameMetadata(buffer.get() + (place.offset - from), place.size);
    }
}

}  // namespace

DvTapeReadResult ReadDvTape(IByteSource& source, const std::vector<DvFramePlace>& places, CDvTapeLog& log,
                            const DvTapeReadOptions& options)
{
    DvTapeReadResult result;
    const unsigned threads = source.ConcurrentReads()
                                 ? std::clamp(std::thread::hardware_concurrency(), 1u, std::max(options.threads, 1u))
                                 : 1;
    const int64_t regionBytes = std::max<int64_t>(options.regionBytes, 1);
    const size_t readBytes = std::max<size_t>(options.readBytes, 4096);

    // Regions of consecutive places whose frames span regionBytes of the file, or all of them on one thread.
    std::vector<Region> regions;
    for (size_t i = 0; i < places.size();) {
        Region& r = regions.emplace_back();
        r.begin = i;
        const int64_t start = places[i].offset;
        do {
            r.spanEnd = std::max(r.spanEnd, places[i].offset + places[i].size);
            ++i;
        } while (i < places.size() && (threads == 1 || r.spanEnd - start < regionBytes));
        r.end = i;
    }

    std::atomic<bool> quit{false};
    std::atomic<size_t> next{0};
    auto work = [&] {
        while (!quit.load(std::memory_order_relaxed)) {
            if (options.stop != nullptr && options.stop->load(std::memory_order_relaxed)) {
                quit = true;
                break;
            }
            const size_t k = next.fetch_add(1);
            if (k >= regions.size()) break;
            ReadRegion(source, places, regions[k], readBytes, options.stop, quit);
            // A failure ends the regions after it: those before it were handed out already and are read on.
            if (regions[k].failed) next = regions.size();
        }
    };
    std::vector<std::thread> workers;
    const size_t wanted = std::min<size_t>(threads, regions.size());
    for (size_t t = 1; t < wanted; ++t) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: those there read the regions
        }
    }
    work();
    for (std::thread& t : workers) t.join();

    if (quit.load() || (options.stop != nullptr && options.stop->load())) {
        result.status = DvTapeReadResult::Status::Stopped;
        return result;
    }
    for (Region& r : regions) {
        for (DvFrameRecord& record : r.records) log.Add(std::move(record));
        if (r.failed || r.records.size() < r.end - r.begin) {
            const DvFramePlace& failed = places[r.begin + r.records.size()];
            result.status = DvTapeReadResult::Status::ReadFailed;
            result.failedIndex = failed.index;
            result.failedOffset = failed.offset;
            break;
        }
    }
    return result;
}
