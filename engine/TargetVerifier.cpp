// The read-back: every chunk of the file, in file order, read into one of a few buffers and digested on
// the pool; the first chunk whose bytes, size or place does not match names the frame it belongs to.
#include "engine/TargetVerifier.h"

#include "filter/ConverterFailure.h"
#include "filter/ReferenceRecord.h"
#include "filter/SegmentReader.h"
#include "platform/media/AviParser.h"
#include "platform/system/File.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// A few buffers in turn: the next chunk is read while the last ones are digested.
constexpr size_t kBuffers = 8;

class CReadBackDigests {
public:
    explicit CReadBackDigests(CHashPool& pool) : m_pool(pool), m_slots(kBuffers) {}
    ~CReadBackDigests() { WaitAll(); }
    CReadBackDigests(const CReadBackDigests&) = delete;
    CReadBackDigests& operator=(const CReadBackDigests&) = delete;

    // A free buffer of n bytes.
    uint8_t* Take(size_t n, size_t* slot)
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] {
            return std::any_of(m_slots.begin(), m_slots.end(), [](const Slot& s) { return !s.busy; });
        });
        const auto free = std::find_if(m_slots.begin(), m_slots.end(), [](const Slot& s) { return !s.busy; });
        free->busy = true;
        *slot = static_cast<size_t>(free - m_slots.begin());
        lock.unlock();
        // The buffer is this thread's until it is handed to a worker.
        if (free->bytes.size() < n) free->bytes.resize(n);
        return free->bytes.data();
    }
    // Digests the buffer's n bytes in parts of partBytes (0: whole) into *parts, then frees it.
    void Digest(size_t slot, size_t n, uint64_t partBytes, std::vector<Md5Digest>* parts)
    {
        {
            std::lock_guard lock(m_lock);
            ++m_running;
        }
        m_pool.Submit([this, slot, n, partBytes, parts] {
            const uint8_t* data = m_slots[slot].bytes.data();
            parts->clear();
            size_t at = 0;
            do {
                const size_t take =
                    partBytes == 0 ? n - at : static_cast<size_t>(std::min<uint64_t>(partBytes, n - at));
                Md5Digest d{};
                // A digest that fails differs from every digest taken.
                if (!Md5Of(m_pool.Maker(), data + at, take, &d)) d.fill(0xFF);
                parts->push_back(d);
                at += take;
            } while (at < n);
            std::lock_guard lock(m_lock);
            m_slots[slot].busy = false;
            --m_running;
            m_changed.notify_all();
        });
    }
    void WaitAll()
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_running == 0; });
    }

private:
    struct Slot {
        std::vector<uint8_t> bytes;
        bool busy = false;
    };
    CHashPool& m_pool;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;  // busy guarded by m_lock; bytes the holder's
    size_t m_running = 0;       // guarded by m_lock
};

// One thing to compare: a chunk of the file, or the frame a record points at.
struct Item {
    uint32_t stream = 0;
    uint64_t index = 0;
    int64_t offset = 0;
    uint32_t size = 0;
    bool video = false;
    bool throughRecord = false;  // the frame of the record that is the chunk before it
    int64_t frame = 0;           // the frame it is (video) or plays with (audio)
    const ChunkDigest* expected = nullptr;
    std::vector<Md5Digest> got;
};

FailureCause Difference(const std::string& path, const Item& item)
{
    const int id = item.video ? res::kStrVerifyFrameDiffers : res::kStrVerifyAudioDiffers;
    return {path, 0, LocalText(id, {std::to_string(item.frame)})};
}

}  // namespace

ReadBackFinding ReadBackAndCompare(const std::string& path, const FileDigests& written, const FileDigests* frames,
                                   CHashPool& pool)
{
    ReadBackFinding finding;
    CFile file;
    if (!file.OpenRead(path, CFile::Hint::Sequential)) {
        finding.difference = {path, file.LastError(), {}};
        return finding;
    }
    AviFileInfo info;
    AviParseOptions options;
    options.strict = true;
    options.scanThreads = 1;
    if (const AviParseStatus status = ParseAvi(file, info, options); status != AviParseStatus::Ok) {
        const int error = status == AviParseStatus::ReadFailed ? file.LastError() : 0;
        finding.difference = {path, error, error != 0 ? LocalText() : LocalText(res::kStrVerifyUnreadable)};
        return finding;
    }
    if (!written.whole || info.streams.size() != written.streams.size() ||
        (frames != nullptr && (!frames->whole || frames->chunks.size() > 1))) {
        finding.difference = {path, 0, LocalText(res::kStrVerifyStreams)};
        return finding;
    }

    // Every chunk of every stream, in file order; a stream that holds more or fewer chunks than were written
    // differs at the first chunk one of them lacks.
    std::vector<Item> items;
    Item missing;
    bool lacking = false;
    for (uint32_t s = 0; s < info.streams.size(); ++s) {
        const bool video = written.streams[s].video;
        const std::vector<AviChunkRef>& chunks = info.streams[s].chunks;
        const size_t expected = s < written.chunks.size() ? written.chunks[s].size() : 0;
        for (size_t i = 0; i < std::min(chunks.size(), expected); ++i)
            items.push_back({s, i, chunks[i].offset, chunks[i].size, video, false, 0, &written.chunks[s][i], {}});
        if (chunks.size() != expected) {
            const size_t i = std::min(chunks.size(), expected);
            // Placed after the last chunk both hold: it names the frame where the two part.
            const int64_t at = i == 0 ? 0 : chunks[i - 1].offset + 1;
            if (!lacking || at < missing.offset) missing = {s, i, at, 0, video, false, 0, nullptr, {}};
            lacking = true;
        }
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.offset < b.offset; });
    int64_t videoSeen = 0;
    std::vector<Item> ordered;
    ordered.reserve(items.size() * (frames ? 2 : 1));
    for (Item& item : items) {
        item.frame = item.video ? static_cast<int64_t>(item.index) : videoSeen;
        if (item.video) ++videoSeen;
        const bool record = frames != nullptr && item.video;
        ordered.push_back(std::move(item));
        if (record) {
            Item frame = ordered.back();
            frame.throughRecord = true;
            frame.expected = frame.index < (frames->chunks.empty() ? 0 : frames->chunks[0].size())
                                 ? &frames->chunks[0][frame.index]
                                 : nullptr;
            ordered.push_back(std::move(frame));
        }
    }
    if (lacking) missing.frame = missing.video ? static_cast<int64_t>(missing.index) : videoSeen;

    CConverterFailure segmentFailure;
    CSegmentReader segments(segmentFailure);
    segments.SetReference(path, nullptr);
    std::vector<uint8_t> record;
    size_t stop = ordered.size();  // the first item that could not be read or has the wrong size
    {
        CReadBackDigests digests(pool);
        for (size_t k = 0; k < ordered.size(); ++k) {
            Item& item = ordered[k];
            if (item.expected == nullptr) {
                stop = k;
                break;
            }
            const uint64_t part = item.throughRecord ? 0 : DigestPartBytes(written.streams[item.stream]);
            if (item.throughRecord) {
                size_t slot = 0;
                const auto n = static_cast<long>(item.expected->bytes);
                uint8_t* buffer = digests.Take(static_cast<size_t>(n), &slot);
                segmentFailure.Clear();
                if (segments.ReadFrame(record.data(), static_cast<long>(record.size()), buffer, n,
                                       static_cast<int32_t>(n)) != S_OK) {
                    digests.Digest(slot, 0, 0, &item.got);
                    stop = k;
                    break;
                }
                digests.Digest(slot, static_cast<size_t>(n), 0, &item.got);
                continue;
            }
            if (item.size != item.expected->bytes) {
                stop = k;
                break;
            }
            size_t slot = 0;
            uint8_t* buffer = digests.Take(item.size, &slot);
            if (!file.ReadAt(item.offset, buffer, item.size)) {
                digests.Digest(slot, 0, 0, &item.got);
                finding.difference = {path, file.LastError(), {}};
                return finding;
            }
            // A record is followed as soon as it is read; its frame is the next item.
            if (frames != nullptr && item.video) record.assign(buffer, buffer + item.size);
            digests.Digest(slot, item.size, part, &item.got);
        }
    }
    for (size_t k = 0; k < stop; ++k) {
        const Item& item = ordered[k];
        if (item.got != item.expected->parts) {
            finding.difference = Difference(path, item);
            return finding;
        }
    }
    if (stop < ordered.size()) {
        finding.difference = Difference(path, ordered[stop]);
        return finding;
    }
    if (lacking) {
        finding.difference = Difference(path, missing);
        return finding;
    }
    finding.equal = true;
    for (const Item& item : ordered) {
        if (item.video && (frames == nullptr || item.throughRecord)) ++finding.frames;
        if (!item.video) finding.audioBytes += item.size;
    }
    return finding;
}
