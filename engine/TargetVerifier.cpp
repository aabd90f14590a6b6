// The read-back: every chunk of the file, in file order, read into one of a few buffers and digested and
// compared on the pool; the first chunk whose bytes, size or place does not match names its frame.
#include "engine/TargetVerifier.h"

#include "filter/ConverterFailure.h"
#include "filter/ReferenceRecord.h"
#include "filter/SegmentReader.h"
#include "platform/media/AviParser.h"
#include "platform/media/ByteIo.h"
#include "platform/system/File.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <vector>

namespace {

// A few buffers in turn: the next chunk is read while the last ones are digested.
constexpr size_t kBuffers = 8;

// What a difference names: the frame, or the frame the audio plays with.
struct Named {
    bool video = true;
    int64_t frame = 0;
};

// Digests buffers on the pool and compares them with what was written; keeps the first that differs, in
// the order the buffers were taken.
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
        const auto free = [this] {
            return std::find_if(m_slots.begin(), m_slots.end(), [](const Slot& s) { return !s.busy; });
        };
        m_changed.wait(lock, [&] { return free() != m_slots.end(); });
        const auto it = free();
        it->busy = true;
        *slot = static_cast<size_t>(it - m_slots.begin());
        lock.unlock();
        // The buffer is this thread's until it is handed to a worker.
        if (it->bytes.size() < n) it->bytes.resize(n);
        return it->bytes.data();
    }
    // Digests the buffer's n bytes in parts of partBytes (0: whole), compares them with the count digests
    // at expected, and frees the buffer. seq: its place in the file's order; named: what a difference names.
    void Compare(size_t slot, size_t n, uint64_t partBytes, const Md5Digest* expected, size_t count, size_t seq,
                 Named named)
    {
        {
            std::lock_guard lock(m_lock);
            ++m_running;
        }
        m_pool.Submit([=, this] {
            const uint8_t* data = m_slots[slot].bytes.data();
            size_t parts = 0;
            bool same = true;
            for (size_t at = 0; same && (at < n || parts == 0); ++parts) {
                const size_t take =
                    partBytes == 0 ? n - at : static_cast<size_t>(std::min<uint64_t>(partBytes, n - at));
                Md5Digest d{};
                same = parts < count && Md5Of(m_pool.Maker(), data + at, take, &d) && d == expected[parts];
                at += take;
            }
            same = same && parts == count;
            std::lock_guard lock(m_lock);
            if (!same && seq < m_firstSeq) {
                m_firstSeq = seq;
                m_first = named;
            }
            m_slots[slot].busy = false;
            --m_running;
            m_changed.notify_all();
        });
    }
    void Free(size_t slot)
    {
        std::lock_guard lock(m_lock);
        m_slots[slot].busy = false;
    }
    void WaitAll()
    {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_running == 0; });
    }
    // After WaitAll: the first difference found, by its place in the file's order.
    size_t FirstSeq() const { return m_firstSeq; }
    Named First() const { return m_first; }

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
    size_t m_firstSeq = std::numeric_limits<size_t>::max();  // guarded by m_lock
    Named m_first;                                           // guarded by m_lock
};

// A chunk of the file that was written, where the parser finds it.
struct Place {
    int64_t offset;
    uint32_t stream;
    uint32_t index;
};

// The chunks both the file's tables and the digests hold, in file order: the streams' tables merged.
class CPlaces {
public:
    explicit CPlaces(std::vector<std::pair<const std::vector<AviChunkRef>*, size_t>> streams)
        : m_streams(std::move(streams)), m_next(m_streams.size(), 0)
    {
    }
    bool Next(Place* place)
    {
        size_t best = m_streams.size();
        for (size_t s = 0; s < m_streams.size(); ++s)
            if (m_next[s] < m_streams[s].second && (best == m_streams.size() || Offset(s) < Offset(best))) best = s;
        if (best == m_streams.size()) return false;
        *place = {Offset(best), static_cast<uint32_t>(best), static_cast<uint32_t>(m_next[best]++)};
        return true;
    }

private:
    int64_t Offset(size_t s) const { return (*m_streams[s].first)[m_next[s]].offset; }
    std::vector<std::pair<const std::vector<AviChunkRef>*, size_t>> m_streams;  // each stream's table, chunks both hold
    std::vector<size_t> m_next;
};

FailureCause Difference(const std::string& path, Named named)
{
    const int id = named.video ? res::kStrVerifyFrameDiffers : res::kStrVerifyAudioDiffers;
    return {path, 0, LocalText(id, {std::to_string(named.frame)})};
}

}  // namespace

ReadBackFinding ReadBackAndCompare(const std::string& path, const FileDigests& written, const FileDigests* frames,
                                   CHashPool& pool, const std::function<bool()>& cancel)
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
    if (written.streams.size() == 1 && written.streams[0].rawDv) {
        // A raw DV stream has no container to parse: its frames lie one after another, where the digests
        // say, and nothing lies after the last.
        AviStreamInfo frames;
        frames.fccType = MakeFourcc("vids");
        int64_t at = 0;
        const CStreamDigests* chunks = written.chunks.empty() ? nullptr : &written.chunks[0];
        for (size_t i = 0; chunks && i < chunks->Size(); ++i) {
            frames.chunks.push_back({.offset = at, .size = static_cast<uint32_t>(chunks->Bytes(i))});
            at += static_cast<int64_t>(chunks->Bytes(i));
        }
        if (file.Length() != at) {
            finding.difference = {path, 0, LocalText(res::kStrVerifyStreams)};
            return finding;
        }
        info.streams.push_back(std::move(frames));
    } else if (const AviParseStatus status = ParseAvi(file, info, options); status != AviParseStatus::Ok) {
        const int error = status == AviParseStatus::ReadFailed ? file.LastError() : 0;
        finding.difference = {path, error, error != 0 ? LocalText() : LocalText(res::kStrVerifyUnreadable)};
        return finding;
    }
    if (!written.whole || info.streams.size() != written.streams.size() ||
        (frames != nullptr && (!frames->whole || frames->chunks.size() > 1))) {
        finding.difference = {path, 0, LocalText(res::kStrVerifyStreams)};
        return finding;
    }
    const auto digestsOf = [&](uint32_t s) { return s < written.chunks.size() ? &written.chunks[s] : nullptr; };
    const CStreamDigests* frameDigests = frames && !frames->chunks.empty() ? &frames->chunks[0] : nullptr;

    // Every chunk both the file and the digests hold, in file order. A stream that holds more or fewer
    // chunks than were written differs after the last chunk both hold.
    std::vector<std::pair<const std::vector<AviChunkRef>*, size_t>> tables;
    int64_t lackingAfter = -1;  // the offset after which the first such stream parts
    Named lacking;
    for (uint32_t s = 0; s < info.streams.size(); ++s) {
        const std::vector<AviChunkRef>& chunks = info.streams[s].chunks;
        const size_t held = digestsOf(s) ? digestsOf(s)->Size() : 0;
        const size_t both = std::min(chunks.size(), held);
        tables.emplace_back(&chunks, both);
        if (chunks.size() != held) {
            const int64_t at = both == 0 ? 0 : chunks[both - 1].offset + 1;
            if (lackingAfter < 0 || at < lackingAfter) {
                lackingAfter = at;
                lacking = {written.streams[s].video, static_cast<int64_t>(both)};
            }
        }
    }
    CPlaces places(std::move(tables));

    CConverterFailure segmentFailure;
    CSegmentReader segments(segmentFailure);
    segments.SetReference(path, nullptr);
    int64_t videoSeen = 0;
    size_t seq = 0;
    size_t stopSeq = std::numeric_limits<size_t>::max();  // a chunk that could not be read or has the wrong size
    Named stopNamed;
    CReadBackDigests digests(pool);
    int64_t videoBeforeLack = 0;  // names the frame of audio that is lacking
    for (Place place{}; places.Next(&place);) {
        // About a second of PAL DV between two looks.
        if (cancel && seq % 64 == 0 && cancel()) {
            finding.cancelled = true;
            return finding;
        }
        const bool video = written.streams[place.stream].video;
        // A video chunk is its frame; an audio chunk plays with the frame after it.
        const Named named{video, videoSeen};
        if (video) ++videoSeen;
        if (video && place.offset < lackingAfter) ++videoBeforeLack;
        const CStreamDigests& expected = *digestsOf(place.stream);
        const uint32_t size = info.streams[place.stream].chunks[place.index].size;
        size_t count = 0;
        const Md5Digest* parts = expected.Parts(place.index, &count);
        if (size != expected.Bytes(place.index)) {
            stopSeq = seq;
            stopNamed = named;
            break;
        }
        size_t slot = 0;
        uint8_t* buffer = digests.Take(size, &slot);
        if (!file.ReadAt(place.offset, buffer, size)) {
            digests.Free(slot);
            finding.difference = {path, file.LastError(), {}};
            return finding;
        }
        // A record is followed into its segment file as soon as it is read: its frame comes next.
        std::vector<uint8_t> record;
        if (frameDigests != nullptr && video) record.assign(buffer, buffer + size);
        digests.Compare(slot, size, DigestPartBytes(written.streams[place.stream]), parts, count, seq++, named);
        if (record.empty()) continue;
        if (place.index >= frameDigests->Size()) {
            stopSeq = seq;
            stopNamed = named;
            break;
        }
        const auto n = static_cast<long>(frameDigests->Bytes(place.index));
        const Md5Digest* frame = frameDigests->Parts(place.index, &count);
        uint8_t* into = digests.Take(static_cast<size_t>(n), &slot);
        segmentFailure.Clear();
        if (segments.ReadFrame(record.data(), static_cast<long>(record.size()), into, n, static_cast<int32_t>(n)) !=
            S_OK) {
            digests.Free(slot);
            stopSeq = seq;
            stopNamed = named;
            break;
        }
        digests.Compare(slot, static_cast<size_t>(n), 0, frame, count, seq++, named);
    }
    digests.WaitAll();
    if (digests.FirstSeq() < stopSeq) {
        finding.difference = Difference(path, digests.First());
        return finding;
    }
    if (stopSeq != std::numeric_limits<size_t>::max()) {
        finding.difference = Difference(path, stopNamed);
        return finding;
    }
    if (lackingAfter >= 0) {
        if (!lacking.video) lacking.frame = videoBeforeLack;
        finding.difference = Difference(path, lacking);
        return finding;
    }
    finding.equal = true;
    for (uint32_t s = 0; s < info.streams.size(); ++s)
        for (const AviChunkRef& chunk : info.streams[s].chunks) {
            if (written.streams[s].video)
                ++finding.frames;
            else
                finding.audioBytes += chunk.size;
        }
    return finding;
}
