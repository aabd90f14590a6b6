// The DV AVI writer: lays out RIFF 'AVI ' / 'AVIX' extents, ix## and indx indexes and idx1 through the
// write-behind sink, and rewrites the header area (BuildAviHeader) in place once the final counts are known.
//
// Failure behaviour (the caller sees Failed() / Error() and every later call returns false):
// - A refused WriteAt ends all writing of data. Finish() then only rewrites the header area (and the sizes of
//   the open RIFF 'AVIX') so that they describe the bytes that did reach the sink, up to the last whole chunk
//   or index block: sizes, frame counts and the super index entries of the index blocks already written.
// - A chunk the layout cannot take (the reserved super index is full, a chunk too large for the RIFF limit,
//   an index block that would span more than 4 GiB, a bad argument) is refused before any byte of it is
//   written. Finish() then completes the file as usual over everything accepted before: the audio already
//   added (as the last chunk, when the layout still takes it), last index blocks, idx1, headers. The file is
//   complete and consistent, only shorter.
// - A window dropped unfilled is taken back when nothing was placed after it, and otherwise written as
//   silence (audio; a video window is always the last placed). A window committed out of order, or resized
//   after a later one was placed, is refused as a layout error.
// Several audio streams: the coming frame's audio lies in the output as one open chunk per stream, in
// stream order (01wb, 02wb, ...), each closed when the next stream's opens; audio that would break the
// order is copied, and a frame behind such audio is copied too, so every file keeps its frame layout.
// Options are taken as given except: superIndexEntries is raised to 256, bufferSize to 512 bytes.
// avih.dwMaxBytesPerSec: chunk bytes per second of the busiest one-second bucket of frames, scaled by the
// bucket's frame count so that a short file still reports the rate its frames play at.
#include "platform/media/AviWriter.h"

#include "platform/media/AviFormat.h"
#include "platform/media/AviHeader.h"
#include "platform/media/ByteIo.h"
#include "platform/media/WriteBehindSink.h"

#include <algorithm>
#include <array>
#include <deque>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

using namespace avi;

// Bit 31 of a standard index entry's size is the key-frame flag, so a chunk stays below 2 GiB.
constexpr size_t kMaxChunkData = 0x7FFFFFF0u;
constexpr int64_t kMaxRiffLimit = 0xFFFFFFFFLL;
constexpr uint64_t kMaxStdSpan = 0xFFFFFFFFull;  // dwOffset is 32 bits above qwBaseOffset
constexpr uint32_t kMinSuperEntries = 256;
constexpr uint32_t kMaxIndexEntries = 1u << 20;
constexpr size_t kMinBufferSize = 512;
constexpr size_t kMaxFormatBytes = 64 * 1024;
constexpr size_t kBitmapInfoHeaderBytes = 40;
constexpr size_t kBiCompressionOffset = 16;
constexpr size_t kBiSizeImageOffset = 20;
constexpr size_t kWaveFormatMinBytes = 16;
constexpr size_t kWaveAvgBytesOffset = 8;
constexpr size_t kWaveBlockAlignOffset = 12;

// Streams: the video, then audio stream a as stream 1 + a.
constexpr size_t kVideo = 0;
constexpr size_t kMaxStreams = 1 + CAviWriter::kMaxAudioStreams;
static_assert(kMaxStreams <= kAviMaxStreams);

int64_t Padded(int64_t n) { return n + (n & 1); }
uint32_t Clamp32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu)); }
uint32_t Size32(int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 0xFFFFFFFFLL)); }

}  // namespace

struct CAviWriter::Impl final : IHandOverObserver {
    struct StdEntry {
        int64_t dataOffset;    // absolute offset of the chunk's data
        uint32_t sizeAndFlag;  // data size, bit 31 set for a non-key frame
    };
    struct Stream {
        uint32_t chunkId = 0;
        uint32_t indexId = 0;
        std::vector<StdEntry> open;  // entries of the block not yet written
        uint64_t openBytes = 0;
        std::vector<AviSuperEntry> blocks;
        uint32_t largest = 0;
    };
    struct Idx1Entry {
        uint32_t chunkId;
        uint32_t flags;
        uint32_t offset;  // from the 'movi' fourcc to the chunk header
        uint32_t size;
    };
    // The counts the header area describes, taken at a chunk boundary.
    struct Tally {
        int64_t end = 0;
        int64_t riffStart = 0;  // the RIFF open at 'end'
        bool firstClosed = false;
        int64_t firstRiffEnd = 0;
        int64_t firstMoviEnd = 0;
        uint64_t firstRiffFrames = 0;
        uint64_t frames = 0;
        std::array<uint64_t, kMaxStreams> audioBytes{};  // by stream; [kVideo] unused
        std::array<size_t, kMaxStreams> blocks{};
    };
    struct Audio {
        std::vector<uint8_t> format;
        uint32_t blockAlign = 0;
        uint32_t avgBytesPerSec = 0;
        std::vector<uint8_t> pending;  // copied audio waiting for its frame
    };
    // An audio chunk of the coming frame that already lies in the output (windows): its header at pos,
    // bytes of data after it; closed once a later stream's chunk or the video is placed behind it.
    struct Staged {
        size_t stream;
        int64_t pos;
        uint64_t bytes = 0;
        bool closed = false;
    };
    // A chunk placed in the output and not yet committed.
    struct Window {
        uint64_t id;
        size_t stream;
        int64_t dataPos;
        size_t capacity;
        size_t size;  // bytes the chunk takes now
        bool dropped = false;
    };

    // A chunk whose data the observer has not yet been handed whole: its header at pos, its data up to
    // end (a staged chunk's grows with it), handed over up to fed.
    struct Mark {
        int64_t pos;
        uint32_t stream;
        int64_t fed;
        int64_t end;
        bool placed = false;
    };

    Impl(IByteSink& s, const AviWriterOptions& o) : target(s), opt(o) {}
    // The sink goes first: giving back its buffers still tells the observer.
    ~Impl() override { out.reset(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    IByteSink& target;
    AviWriterOptions opt;
    std::unique_ptr<CWriteBehindSink> out;  // exists from Begin

    bool failed = false;
    std::string error;
    uint64_t videoFrames = 0;
    uint64_t audioBytesAdded = 0;

    bool begun = false;
    bool laidOut = false;  // the header area is in the buffer: Finish() has a file to complete
    bool finished = false;
    bool ioFailed = false;

    AviVideoStreamDesc video;
    std::vector<Audio> audio;

    int64_t moviListPos = 0;  // the first RIFF's 'LIST' of movi
    int64_t headerEnd = 0;    // end of the area rewritten by Finish(): everything before the first chunk

    std::array<Stream, kMaxStreams> streams;
    // A deque: a long file's index grows by blocks, never copied into a buffer twice its size.
    std::deque<Idx1Entry> idx1;
    uint64_t moviItems = 0;  // chunks in the open RIFF's movi

    // The coming frame's audio chunks in the output, in stream order; all but the last closed.
    std::vector<Staged> staged;
    IChunkObserver* observer = nullptr;
    std::deque<Mark> marks;                      // in file order; only with an observer
    std::array<uint64_t, kMaxStreams> chunks{};  // chunks entered, by stream
    std::deque<Window> windows;  // placed, not yet committed, in file order
    uint64_t nextWindow = 1;

    // Set by EndAfterVideoFrames: the file ends after this many video frames.
    std::optional<uint64_t> cutFrames;
    std::optional<DvRecordingTime> recorded;  // of the first frame, for IDIT and ICRD

    Tally live;  // after the last whole item appended
    // The tallies of the items that may not have reached the sink yet (and the last that did), for the
    // headers after a failed write, which may have landed part of its bytes.
    std::deque<Tally> recent;

    // Data rate: bytes per one-second bucket of video frames.
    uint64_t secIndex = 0;
    uint64_t secRemainder = 0;  // frames * scale = secIndex * rate + secRemainder
    uint64_t bucketSec = 0;
    uint64_t bucketBytes = 0;
    uint64_t bucketFrames = 0;
    uint64_t peakBytesPerSec = 0;
    uint64_t totalChunkBytes = 0;

    int64_t End() const { return out ? out->End() : 0; }
    bool FirstOpen() const { return !live.firstClosed; }
    size_t StreamCount() const { return 1 + audio.size(); }
    bool AudioPending() const
    {
        return std::any_of(audio.begin(), audio.end(), [](const Audio& a) { return !a.pending.empty(); });
    }
    uint32_t BlockAlign(size_t s) const { return audio[s - 1].blockAlign; }

    void Fail(const std::string& message)
    {
        if (!failed) {
            failed = true;
            error = message;
        }
    }

    // Takes the sink's first failure as the writer's.
    bool CheckIo()
    {
        if (ioFailed) return false;
        if (!out->Failed()) return true;
        Fail("write of " + std::to_string(out->FailedBytes()) + " bytes at offset " +
             std::to_string(out->FailedOffset()) + " failed");
        ioFailed = true;
        for (Audio& a : audio) a.pending.clear();
        windows.clear();
        return false;
    }

    bool Flush()
    {
        if (!CheckIo()) return false;
        if (!windows.empty()) {
            // A placed window would go out unfilled; the callers never ask for this.
            Fail("output buffer handed over with a chunk still being filled");
            return false;
        }
        if (!out->Flush()) return CheckIo();
        // Only the tallies from the durable end on can still be needed.
        const int64_t durable = out->DurableEnd();
        // A cut may still ask for the tallies of the last kCutReachFrames frames.
        while (recent.size() > 1 && recent[1].end <= durable &&
               recent[1].frames + CAviWriter::kCutReachFrames <= live.frames)
            recent.pop_front();
        return CheckIo();
    }

    bool Append(const void* data, size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        while (n > 0) {
            if (!CheckIo()) return false;
            if (out->Room() == 0 && !Flush()) return false;
            const size_t take = std::min(n, out->Room());
            if (!out->Append(p, take)) return CheckIo();
            p += take;
            n -= take;
        }
        return CheckIo();
    }

    bool AppendChunkHeader(uint32_t id, uint32_t size)
    {
        uint8_t h[8];
        WriteLe32(h, id);
        WriteLe32(h + 4, size);
        return Append(h, sizeof h);
    }

    bool PatchAt(int64_t offset, const uint8_t* data, size_t n)
    {
        if (!CheckIo()) return false;
        return out->PatchAt(offset, data, n) || (CheckIo(), false);
    }

    bool Patch32(int64_t offset, uint32_t v)
    {
        uint8_t b[4];
        WriteLe32(b, v);
        return PatchAt(offset, b, 4);
    }

    // Makes sure n contiguous bytes follow End() in the buffer; false when they cannot.
    bool Contiguous(size_t n)
    {
        if (out->Room() >= n) return true;
        if (!windows.empty() || n > out->BufferSize()) return false;
        return Flush() && out->Room() >= n;
    }

    void CompleteItem()
    {
        live.end = End();
        if (!recent.empty() && recent.back().end == live.end)
            recent.back() = live;
        else
            recent.push_back(live);
    }

    bool Fits(int64_t bytes, size_t idx1Entries) const
    {
        int64_t riffBytes = End() + bytes - live.riffStart;
        if (FirstOpen() && opt.writeIdx1)
            riffBytes += 8 + static_cast<int64_t>(kIdx1EntrySize * (idx1.size() + idx1Entries));
        return riffBytes <= opt.riffLimit;
    }

    // Makes sure 'bytes' more fit in the open RIFF (with the first RIFF's idx1 grown by 'idx1Entries'),
    // starting a RIFF 'AVIX' when they do not. quiet: say no instead of failing.
    bool MakeRoom(int64_t bytes, size_t idx1Entries, bool quiet = false)
    {
        if (Fits(bytes, idx1Entries)) return true;
        if (FirstOpen() || moviItems > 0) {
            if (!CloseRiff() || !OpenAvix()) return false;
            if (Fits(bytes, idx1Entries)) return true;
        }
        if (quiet) return false;
        Fail(std::to_string(bytes) + " bytes of chunks do not fit in a RIFF of at most " +
             std::to_string(opt.riffLimit) + " bytes");
        return false;
    }

    // A new block needs a super index entry: refuse the chunk when the reserved entries are all taken.
    bool BlockRoom(size_t s, bool quiet = false)
    {
        const Stream& st = streams[s];
        if (!st.open.empty() || st.blocks.size() < opt.superIndexEntries) return true;
        if (quiet) return false;
        Fail("the super index of stream " + std::to_string(s) + " is full (" + std::to_string(opt.superIndexEntries) +
             " blocks of " + std::to_string(opt.standardIndexEntries) + " entries)");
        return false;
    }

    bool SpanOk(size_t s, int64_t dataOffset, bool quiet = false)
    {
        const Stream& st = streams[s];
        if (st.open.empty() || static_cast<uint64_t>(dataOffset - (st.open.front().dataOffset - 8)) <= kMaxStdSpan)
            return true;
        if (quiet) return false;
        Fail("an index block of stream " + std::to_string(s) + " would span more than 4 GiB");
        return false;
    }

    int64_t BlockBytes(size_t entries) const
    {
        return 8 + kIndexHeaderSize + static_cast<int64_t>(kStdEntrySize * entries);
    }

    // Bytes of the index block that the next chunk of stream s completes, else 0.
    int64_t BlockCompletedBy(size_t s) const
    {
        return streams[s].open.size() + 1 == opt.standardIndexEntries ? BlockBytes(opt.standardIndexEntries) : 0;
    }

    // Enters a chunk whose bytes (header at pos) are in the output into the indexes and counts.
    void RecordChunk(size_t s, int64_t pos, size_t n, bool key)
    {
        Stream& st = streams[s];
        st.open.push_back({pos + 8, static_cast<uint32_t>(n) | (key ? 0 : kNonKeyFrameBit)});
        st.openBytes += n;
        st.largest = std::max(st.largest, static_cast<uint32_t>(n));
        if (FirstOpen() && opt.writeIdx1)
            idx1.push_back({st.chunkId, key ? kAviifKeyframe : 0, static_cast<uint32_t>(pos - (moviListPos + 8)),
                            static_cast<uint32_t>(n)});
        if (s == kVideo) {
            ++live.frames;
            ++videoFrames;
        } else {
            live.audioBytes[s] += n;
        }
        ++moviItems;
        CompleteItem();
        const uint64_t index = chunks[s]++;
        if (observer) {
            Mark& mark = MarkAt(pos, s);
            mark.end = pos + 8 + static_cast<int64_t>(n);
            mark.placed = true;
            observer->Placed(static_cast<uint64_t>(pos), static_cast<uint32_t>(s), index, n);
        }
    }

    // --- The chunk observer: each buffer handed over is cut into the pieces of the chunks it holds ---

    // The mark of the chunk whose header is at pos, made when there is none yet (its data is then all in
    // the buffer not handed over).
    Mark& MarkAt(int64_t pos, size_t s)
    {
        for (auto it = marks.rbegin(); it != marks.rend(); ++it)
            if (it->pos == pos) return *it;
        auto at = std::find_if(marks.begin(), marks.end(), [&](const Mark& m) { return m.pos > pos; });
        return *marks.insert(at, Mark{pos, static_cast<uint32_t>(s), pos + 8, pos + 8});
    }

    // A chunk's header is laid out and its data follows through the buffer, which may be handed over on the
    // way; staged: its end grows with the staged chunk.
    void OpenMark(int64_t pos, size_t s, int64_t end)
    {
        if (observer) marks.push_back({pos, static_cast<uint32_t>(s), pos + 8, end});
    }

    void DropMark(int64_t pos)
    {
        const auto it = std::find_if(marks.begin(), marks.end(), [&](const Mark& m) { return m.pos == pos; });
        if (it != marks.end()) marks.erase(it);
    }

    int64_t MarkEnd(const Mark& mark) const
    {
        if (!mark.placed)
            for (const Staged& st : staged)
                if (st.pos == mark.pos) return st.pos + 8 + static_cast<int64_t>(st.bytes);
        return mark.end;
    }

    void HandedOver(int64_t offset, const uint8_t* data, size_t n) override
    {
        const int64_t stop = offset + static_cast<int64_t>(n);
        for (Mark& mark : marks) {
            const int64_t from = std::max(mark.fed, offset);
            const int64_t to = std::min(MarkEnd(mark), stop);
            if (from >= stop) break;
            if (to <= from) continue;
            observer->Piece(static_cast<uint64_t>(mark.pos), mark.stream, data + (from - offset),
                            static_cast<size_t>(to - from));
            mark.fed = to;
        }
        while (!marks.empty() && marks.front().placed && marks.front().fed >= marks.front().end) marks.pop_front();
    }

    void Reusing(const uint8_t* data, size_t n) override { observer->Reclaim(data, n); }
    bool InUse(const uint8_t* data, size_t n) override { return observer->InUse(data, n); }

    bool WriteDataChunk(size_t s, const uint8_t* data, size_t n, bool key)
    {
        const int64_t pos = End();
        static const uint8_t kPad = 0;
        if (!AppendChunkHeader(streams[s].chunkId, static_cast<uint32_t>(n))) return false;
        OpenMark(pos, s, pos + 8 + static_cast<int64_t>(n));
        if (!Append(data, n) || ((n & 1) && !Append(&kPad, 1))) return false;
        RecordChunk(s, pos, n, key);
        return true;
    }

    bool WriteIndexBlock(size_t s)
    {
        Stream& st = streams[s];
        const int64_t pos = End();
        const size_t count = st.open.size();
        // The base is the first chunk's header, not its data: ffmpeg reads an entry with dwOffset 0 as the
        // mark of a non-interleaved file.
        const int64_t base = st.open.front().dataOffset - 8;
        std::vector<uint8_t> ix(static_cast<size_t>(BlockBytes(count)));
        uint8_t* p = ix.data();
        WriteLe32(p, st.indexId);
        WriteLe32(p + 4, static_cast<uint32_t>(ix.size() - 8));
        WriteLe16(p + 8, 2);  // wLongsPerEntry
        p[10] = 0;
        p[11] = kIndexOfChunks;
        WriteLe32(p + 12, static_cast<uint32_t>(count));
        WriteLe32(p + 16, st.chunkId);
        WriteLe64(p + 20, static_cast<uint64_t>(base));
        WriteLe32(p + 28, 0);
        p += 8 + kIndexHeaderSize;
        for (const StdEntry& e : st.open) {
            WriteLe32(p, static_cast<uint32_t>(e.dataOffset - base));
            WriteLe32(p + 4, e.sizeAndFlag);
            p += kStdEntrySize;
        }
        if (!Append(ix.data(), ix.size())) return false;
        const uint64_t duration = s == kVideo ? count : st.openBytes / BlockAlign(s);
        st.blocks.push_back({pos, static_cast<uint32_t>(ix.size()), Clamp32(duration)});
        live.blocks[s] = st.blocks.size();
        st.open.clear();
        st.openBytes = 0;
        ++moviItems;
        CompleteItem();
        return true;
    }

    bool WriteFullBlocks()
    {
        for (size_t s = 0; s < StreamCount(); ++s)
            if (streams[s].open.size() == opt.standardIndexEntries && !WriteIndexBlock(s)) return false;
        return true;
    }

    bool CloseRiff()
    {
        const int64_t moviEnd = End();
        if (FirstOpen()) {
            if (opt.writeIdx1) {
                if (!AppendChunkHeader(kFccIdx1, static_cast<uint32_t>(kIdx1EntrySize * idx1.size()))) return false;
                for (const Idx1Entry& e : idx1) {
                    uint8_t b[kIdx1EntrySize];
                    WriteLe32(b, e.chunkId);
                    WriteLe32(b + 4, e.flags);
                    WriteLe32(b + 8, e.offset);
                    WriteLe32(b + 12, e.size);
                    if (!Append(b, sizeof b)) return false;
                }
            }
            idx1.clear();
            idx1.shrink_to_fit();
            if (!Patch32(4, Size32(End() - 8)) || !Patch32(moviListPos + 4, Size32(moviEnd - moviListPos - 8)))
                return false;
            live.firstClosed = true;
            live.firstRiffEnd = End();
            live.firstMoviEnd = moviEnd;
            live.firstRiffFrames = live.frames;
        } else {
            uint8_t sizes[16];
            PutAvixSizes(sizes, live.riffStart, End());
            if (!PatchAt(live.riffStart + 4, sizes, sizeof sizes)) return false;
        }
        CompleteItem();
        return true;
    }

    // The sizes at the head of a RIFF 'AVIX' starting at start and ending at end: RIFF, form, LIST, movi.
    static void PutAvixSizes(uint8_t* sizes, int64_t start, int64_t end)
    {
        WriteLe32(sizes, Size32(end - start - 8));
        WriteLe32(sizes + 4, kFccAvix);
        WriteLe32(sizes + 8, kFccList);
        WriteLe32(sizes + 12, Size32(end - start - 20));
    }

    bool OpenAvix()
    {
        const int64_t start = End();
        uint8_t h[24];
        WriteLe32(h, kFccRiff);
        PutAvixSizes(h + 4, start, start + 24);
        WriteLe32(h + 20, kFccMovi);
        if (!Append(h, sizeof h)) return false;
        live.riffStart = start;
        moviItems = 0;
        CompleteItem();
        return true;
    }

    void CountForRate(uint64_t bytes, bool frame)
    {
        totalChunkBytes += bytes;
        if (frame && secIndex != bucketSec) {
            CloseRateBucket();
            bucketSec = secIndex;
        }
        bucketBytes += bytes;
        if (!frame) return;
        ++bucketFrames;
        secRemainder += video.scale;
        secIndex += secRemainder / video.rate;
        secRemainder %= video.rate;
    }

    // A bucket's rate is scaled by its frame count, so a short file or a short last second still reports the
    // rate its frames play at.
    void CloseRateBucket()
    {
        if (bucketFrames > 0) {
            const double perSec = static_cast<double>(bucketBytes) * video.rate /
                                  (static_cast<double>(video.scale) * static_cast<double>(bucketFrames));
            peakBytesPerSec = std::max(peakBytesPerSec, static_cast<uint64_t>(std::ceil(perSec)));
        }
        bucketBytes = 0;
        bucketFrames = 0;
    }

    // Each audio stream's copied chunk, in stream order, then the frame.
    bool WritePair(const uint8_t* data, size_t n, bool key)
    {
        if (!staged.empty()) return WriteStagedPair(data, n, key);
        int64_t audioBytes = 0, blockBytes = BlockCompletedBy(kVideo);
        size_t chunks = 1;
        for (size_t s = 1; s < StreamCount(); ++s) {
            const std::vector<uint8_t>& pending = audio[s - 1].pending;
            if (pending.empty()) continue;
            if (!BlockRoom(s)) return false;
            audioBytes += 8 + Padded(static_cast<int64_t>(pending.size()));
            blockBytes += BlockCompletedBy(s);
            ++chunks;
        }
        if (!BlockRoom(kVideo)) return false;
        const int64_t videoBytes = 8 + Padded(static_cast<int64_t>(n));
        if (!MakeRoom(audioBytes + videoBytes + blockBytes, chunks)) return false;
        int64_t at = End();
        for (size_t s = 1; s < StreamCount(); ++s) {
            const std::vector<uint8_t>& pending = audio[s - 1].pending;
            if (pending.empty()) continue;
            if (!SpanOk(s, at + 8)) return false;
            at += 8 + Padded(static_cast<int64_t>(pending.size()));
        }
        if (!SpanOk(kVideo, at + 8)) return false;
        CountForRate(static_cast<uint64_t>(audioBytes + videoBytes), true);
        for (size_t s = 1; s < StreamCount(); ++s) {
            std::vector<uint8_t>& pending = audio[s - 1].pending;
            if (pending.empty()) continue;
            if (!WriteDataChunk(s, pending.data(), pending.size(), true)) return false;
            pending.clear();
        }
        return WriteDataChunk(kVideo, data, n, key) && WriteFullBlocks();
    }

    bool WriteLeftoverAudio()
    {
        for (size_t s = 1; s < StreamCount(); ++s) {
            std::vector<uint8_t>& pending = audio[s - 1].pending;
            if (pending.empty()) continue;
            if (!BlockRoom(s)) return false;
            const int64_t audioBytes = 8 + Padded(static_cast<int64_t>(pending.size()));
            if (!MakeRoom(audioBytes + BlockCompletedBy(s), 1) || !SpanOk(s, End() + 8)) return false;
            CountForRate(static_cast<uint64_t>(audioBytes), false);
            const bool ok = WriteDataChunk(s, pending.data(), pending.size(), true) && WriteFullBlocks();
            pending.clear();
            if (!ok) return false;
        }
        return true;
    }

    // --- Windows: chunks laid out ahead of their bytes ---

    Window* FindWindow(uint64_t id)
    {
        for (Window& w : windows)
            if (w.id == id) return &w;
        return nullptr;
    }

    bool Placeable()
    {
        return begun && laidOut && !finished && !failed && CheckIo();
    }

    // Index blocks that recording the staged chunks and a frame behind them would complete.
    int64_t StagedBlockBytes() const
    {
        int64_t bytes = BlockCompletedBy(kVideo);
        for (const Staged& st : staged) bytes += BlockCompletedBy(st.stream);
        return bytes;
    }

    // The pad byte that closing the last staged chunk still adds.
    int64_t OpenPad() const
    {
        return !staged.empty() && !staged.back().closed ? static_cast<int64_t>(staged.back().bytes & 1) : 0;
    }

    // Opens the coming frame's chunk of audio stream s in the output behind the staged ones, with room for
    // its first bytes and the video after.
    bool StageAudio(size_t s, size_t first, size_t nextVideo)
    {
        if (!BlockRoom(s, true) || !BlockRoom(kVideo, true)) return false;
        const int64_t pad = OpenPad();
        const int64_t audioBytes = 8 + Padded(static_cast<int64_t>(first));
        const int64_t videoBytes = 8 + Padded(static_cast<int64_t>(nextVideo));
        const int64_t bytes = pad + audioBytes + videoBytes + StagedBlockBytes() + BlockCompletedBy(s);
        // Behind staged chunks the RIFF is chosen already: they and their frame stay in it.
        const bool room = staged.empty() ? MakeRoom(bytes, 2, true) : Fits(bytes, staged.size() + 2);
        if (!room || !SpanOk(s, End() + pad + 8, true)) return false;
        if (!Contiguous(static_cast<size_t>(pad + audioBytes + videoBytes)) &&
            !Contiguous(static_cast<size_t>(pad + audioBytes)))
            return false;
        if (!CloseStagedAudio()) return false;
        const int64_t pos = End();
        staged.push_back({s, pos});
        if (!AppendChunkHeader(streams[s].chunkId, 0)) return false;
        OpenMark(pos, s, pos + 8);
        return true;
    }

    // Copied audio joins the staged chunks (opening them when needed), so that a window can follow.
    bool StagePendingAudio(size_t nextVideo)
    {
        if (!AudioPending()) return true;
        if (!windows.empty()) return false;
        for (size_t s = 1; s < StreamCount(); ++s) {
            std::vector<uint8_t>& pending = audio[s - 1].pending;
            if (pending.empty()) continue;
            if (staged.empty() || staged.back().stream < s) {
                if (!StageAudio(s, pending.size(), nextVideo)) return false;
            } else if (staged.back().stream > s || staged.back().closed) {
                return false;
            }
            if (!Fits(static_cast<int64_t>(pending.size()) + 1, 0)) return false;
            // Counted first: a buffer handed over on the way holds these bytes of the chunk.
            staged.back().bytes += pending.size();
            if (!Append(pending.data(), pending.size())) return false;
            pending.clear();
        }
        return true;
    }

    // Writes the last staged chunk's size and its pad byte, for what is placed behind it.
    bool CloseStagedAudio()
    {
        static const uint8_t kPad = 0;
        if (staged.empty() || staged.back().closed) return true;
        Staged& st = staged.back();
        if (!Patch32(st.pos + 4, static_cast<uint32_t>(st.bytes)) || ((st.bytes & 1) && !Append(&kPad, 1)))
            return false;
        st.closed = true;
        return true;
    }

    // Enters the staged chunks into the indexes and counts, in file order. A chunk left empty (its only
    // window dropped) is no audio: an empty index entry reads as damage, so its header becomes an empty
    // JUNK chunk. Returns their bytes in the file.
    int64_t RecordStaged(bool& ok)
    {
        int64_t bytes = 0;
        ok = true;
        for (const Staged& st : staged) {
            bytes += 8 + Padded(static_cast<int64_t>(st.bytes));
            if (st.bytes == 0) {
                ok = ok && Patch32(st.pos, kFccJunk);
                DropMark(st.pos);
                continue;
            }
            RecordChunk(st.stream, st.pos, static_cast<size_t>(st.bytes), true);
        }
        staged.clear();
        return bytes;
    }

    // Enters the staged chunks as audio of their own (no video follows them in the pair).
    bool EndStagedAudio()
    {
        if (!windows.empty()) {
            Fail("audio ended while one of its chunks was still being filled");
            return false;
        }
        if (staged.empty()) return true;
        // The last chunk's pad byte goes in only when it holds audio, as a JUNK header needs none.
        if (staged.back().bytes != 0 && !CloseStagedAudio()) return false;
        bool ok = true;
        const int64_t bytes = RecordStaged(ok);
        if (!ok) return false;
        CountForRate(static_cast<uint64_t>(bytes), false);
        return WriteFullBlocks();
    }

    bool ReserveAudio(size_t a, size_t capacity, size_t nextVideo, AviWindow* window)
    {
        if (!Placeable() || a >= audio.size() || capacity == 0 || capacity > kMaxChunkData || AudioPending())
            return false;
        for (const Window& w : windows)
            if (w.stream == kVideo) return false;
        const size_t s = 1 + a;
        if (staged.empty() || staged.back().stream < s) {
            if (!StageAudio(s, capacity, nextVideo)) return false;
        } else if (staged.back().stream > s || staged.back().closed || staged.back().bytes + capacity > kMaxChunkData ||
                   !Fits(static_cast<int64_t>(capacity) + 1 + 8 + Padded(static_cast<int64_t>(nextVideo)) +
                             StagedBlockBytes(),
                         staged.size() + 1) ||
                   !Contiguous(capacity + 1)) {
            return false;
        }
        if (!Contiguous(capacity + 1)) return false;
        Place(s, capacity, window);
        staged.back().bytes += capacity;
        return true;
    }

    bool ReserveVideo(size_t capacity, AviWindow* window)
    {
        if (!Placeable() || capacity == 0 || capacity > kMaxChunkData) return false;
        for (const Window& w : windows)
            if (w.stream == kVideo) return false;
        if (!StagePendingAudio(capacity)) return false;
        const size_t extent = 8 + capacity + 1;
        if (!staged.empty()) {
            // The pair's RIFF was chosen with the audio; a video larger than foreseen is copied instead.
            const int64_t pad = OpenPad();
            if (!Fits(static_cast<int64_t>(extent) + pad + StagedBlockBytes(), 0) ||
                !SpanOk(kVideo, End() + pad + 8, true) || !Contiguous(extent + 1) || !CloseStagedAudio())
                return false;
        } else if (!BlockRoom(kVideo, true) ||
                   !MakeRoom(static_cast<int64_t>(extent) + BlockCompletedBy(kVideo), 1, true) ||
                   !SpanOk(kVideo, End() + 8, true) || !Contiguous(extent)) {
            return false;
        }
        if (!AppendChunkHeader(streams[kVideo].chunkId, 0)) return false;
        Place(kVideo, capacity, window);
        return true;
    }

    void Place(size_t s, size_t capacity, AviWindow* window)
    {
        Window w{nextWindow++, s, End(), capacity, capacity};
        window->id = w.id;
        window->data = out->Tail();
        window->capacity = capacity;
        out->Advance(capacity);
        windows.push_back(w);
    }

    bool SizeWindow(uint64_t id, size_t n)
    {
        Window* w = FindWindow(id);
        if (w == nullptr || n > w->capacity) return false;
        if (n == w->size) return true;
        if (w != &windows.back()) return false;
        if (n > w->size)
            out->Advance(n - w->size);
        else
            out->Retract(w->size - n);
        // The last window placed, when it is audio, lies in the last staged chunk.
        if (w->stream != kVideo) staged.back().bytes = staged.back().bytes - w->size + n;
        w->size = n;
        return true;
    }

    bool CommitWindow(uint64_t id, size_t n, bool key)
    {
        if (!Placeable()) {
            if (!failed && !begun) Fail("chunk added before Begin");
            return false;
        }
        while (!windows.empty() && windows.front().dropped && windows.front().id != id) {
            audioBytesAdded += windows.front().size;
            windows.pop_front();
        }
        if (windows.empty() || windows.front().id != id) {
            Fail("a chunk was delivered before one placed ahead of it");
            return false;
        }
        if (!SizeWindow(id, n)) {
            Fail("a chunk changed size after the next one was placed");
            return false;
        }
        const Window w = windows.front();
        if (w.stream != kVideo) {
            if (n % BlockAlign(w.stream) != 0) {
                Fail("audio of " + std::to_string(n) + " bytes is not whole sample frames");
                return false;
            }
            windows.pop_front();
            audioBytesAdded += n;
            return true;
        }
        if (n == 0) {
            Fail("video chunk of 0 bytes");
            return false;
        }
        if (AudioPending()) {
            // Audio copied after this frame was placed must still go before it: the frame is copied too.
            std::vector<uint8_t> frame(out->InBuffer(w.dataPos, n), out->InBuffer(w.dataPos, n) + n);
            DropWindow(id);
            return WritePair(frame.data(), n, key);
        }
        windows.pop_front();
        // The frame's bytes are final: a buffer handed over from here on holds them.
        if (observer) MarkAt(w.dataPos - 8, kVideo).end = w.dataPos + static_cast<int64_t>(n);
        static const uint8_t kPad = 0;
        if (!Patch32(w.dataPos - 4, static_cast<uint32_t>(n)) || ((n & 1) && !Append(&kPad, 1))) return false;
        return RecordPair(w.dataPos - 8, n, key);
    }

    // Enters a video chunk (header at pos) and the staged audio in front of it as one frame.
    bool RecordPair(int64_t pos, size_t n, bool key)
    {
        bool ok = true;
        const int64_t audioBytes = RecordStaged(ok);
        if (!ok) return false;
        CountForRate(static_cast<uint64_t>(audioBytes + 8 + Padded(static_cast<int64_t>(n))), true);
        RecordChunk(kVideo, pos, n, key);
        return WriteFullBlocks();
    }

    // A copied frame behind audio that lies in the output already.
    bool WriteStagedPair(const uint8_t* data, size_t n, bool key)
    {
        static const uint8_t kPad = 0;
        if (StagePendingAudio(n) &&
            Fits(8 + Padded(static_cast<int64_t>(n)) + OpenPad() + StagedBlockBytes(), 0) &&
            SpanOk(kVideo, End() + OpenPad() + 8, true)) {
            if (!CloseStagedAudio()) return false;
            const int64_t pos = End();
            if (!AppendChunkHeader(streams[kVideo].chunkId, static_cast<uint32_t>(n))) return false;
            OpenMark(pos, kVideo, pos + 8 + static_cast<int64_t>(n));
            if (!Append(data, n) || ((n & 1) && !Append(&kPad, 1))) return false;
            return RecordPair(pos, n, key);
        }
        // The frame cannot join the audio: the audio becomes chunks of their own.
        return !failed && EndStagedAudio() && WritePair(data, n, key);
    }

    // Opens the last staged chunk again once nothing lies behind it, for more audio or the next frame.
    void ReopenStaged()
    {
        if (staged.empty() || !staged.back().closed) return;
        const Staged& st = staged.back();
        const int64_t pad = static_cast<int64_t>(st.bytes & 1);
        if (pad && End() != st.pos + 8 + static_cast<int64_t>(st.bytes) + 1) return;
        if (pad && !out->InBuffer(End() - 1, 1)) return;
        out->Retract(static_cast<size_t>(pad));
        staged.back().closed = false;
    }

    void DropWindow(uint64_t id)
    {
        Window* w = FindWindow(id);
        if (w == nullptr || ioFailed) return;
        if (w != &windows.back()) {
            // Something was placed after it: the chunk stays, as silence, and goes in with the next commit.
            if (uint8_t* p = out->InBuffer(w->dataPos, w->size)) std::memset(p, 0, w->size);
            w->dropped = true;
            return;
        }
        out->Retract(w->size);
        if (w->stream == kVideo) {
            out->Retract(8);
            ReopenStaged();
        } else {
            Staged& st = staged.back();
            st.bytes -= w->size;
            if (st.bytes == 0 && End() == st.pos + 8 && out->InBuffer(st.pos, 8)) {
                out->Retract(8);
                DropMark(st.pos);
                staged.pop_back();
                ReopenStaged();
            }
        }
        windows.pop_back();
    }

    // --- Headers ---

    uint32_t VideoSuggested() const
    {
        if (streams[kVideo].largest) return streams[kVideo].largest;
        const uint32_t sizeImage = ReadLe32(video.format.data() + kBiSizeImageOffset);
        return sizeImage ? sizeImage : 1;
    }
    uint32_t AudioSuggested(size_t s) const
    {
        return streams[s].largest ? streams[s].largest : audio[s - 1].avgBytesPerSec;
    }

    uint32_t MaxBytesPerSec() const
    {
        if (peakBytesPerSec) return Clamp32(peakBytesPerSec);
        return Clamp32(std::max<uint64_t>(totalChunkBytes, 1));
    }

    // The whole area before the first chunk, describing the file as far as tally t reaches.
    AviHeaderArea BuildHeader(const Tally& t) const
    {
        AviHeaderFacts f;
        f.videoFourcc = video.fourcc;
        f.rate = video.rate;
        f.scale = video.scale;
        f.width = video.width;
        f.height = video.height;
        f.videoFormat = &video.format;
        for (size_t s = 1; s < StreamCount(); ++s) {
            const Audio& a = audio[s - 1];
            f.audio.push_back({&a.format, a.blockAlign, a.avgBytesPerSec, Clamp32(t.audioBytes[s] / a.blockAlign),
                               AudioSuggested(s)});
        }
        f.superIndexEntries = opt.superIndexEntries;
        f.firstRiffEnd = t.firstClosed ? t.firstRiffEnd : t.end;
        f.moviEnd = t.firstClosed ? t.firstMoviEnd : t.end;
        f.firstRiffFrames = Clamp32(t.firstClosed ? t.firstRiffFrames : t.frames);
        f.frames = Clamp32(t.frames);
        f.videoSuggested = VideoSuggested();
        f.maxBytesPerSec = MaxBytesPerSec();
        for (size_t s = 0; s < StreamCount(); ++s) {
            f.superEntries[s] = streams[s].blocks.data();
            f.superInUse[s] = t.blocks[s];
        }
        f.recorded = recorded;
        return BuildAviHeader(f);
    }

    // After a refused write or a cut: make the header area and the open RIFF 'AVIX' describe what reached
    // the sink, up to maxFrames video frames. Returns the end of the file so described, or -1 for none.
    int64_t PatchDurable(uint64_t maxFrames = UINT64_MAX)
    {
        out->Drain();
        // Every write before the failed one went through in order, so the sink's length is what landed.
        const int64_t landed = std::max(out->DurableEnd(), target.Length());
        const Tally* t = nullptr;
        for (const Tally& tally : recent)
            if (tally.end <= landed && tally.frames <= maxFrames) t = &tally;
        if (t == nullptr || t->end < headerEnd) return -1;
        const AviHeaderArea header = BuildHeader(*t);
        if (!target.WriteAt(0, header.bytes.data(), header.bytes.size())) return -1;
        if (!t->firstClosed || t->riffStart == 0) return t->end;
        uint8_t sizes[16];
        PutAvixSizes(sizes, t->riffStart, t->end);
        return target.WriteAt(t->riffStart + 4, sizes, sizeof sizes) ? t->end : -1;
    }

    bool CheckOptions()
    {
        if (opt.riffLimit <= 0 || opt.riffLimit > kMaxRiffLimit) {
            Fail("riffLimit must lie in 1..4 GiB - 1");
            return false;
        }
        // Fewer entries than this would cap the length of a file needlessly.
        opt.superIndexEntries = std::max(opt.superIndexEntries, kMinSuperEntries);
        if (opt.superIndexEntries > kMaxIndexEntries || opt.standardIndexEntries == 0 ||
            opt.standardIndexEntries > kMaxIndexEntries) {
            Fail("index entry counts out of range");
            return false;
        }
        opt.bufferSize = std::max(opt.bufferSize, kMinBufferSize);
        return true;
    }

    bool Begin(const AviVideoStreamDesc& v, const std::vector<AviAudioStreamDesc>& audioStreams)
    {
        if (begun || failed) {
            Fail("Begin called twice");
            return false;
        }
        begun = true;
        if (!CheckOptions()) return false;
        if (v.rate == 0 || v.scale == 0 || v.width <= 0 || v.height <= 0 || v.width > 0x7FFF || v.height > 0x7FFF ||
            v.format.size() < kBitmapInfoHeaderBytes || v.format.size() > kMaxFormatBytes) {
            Fail("bad video stream description");
            return false;
        }
        if (audioStreams.size() > kMaxAudioStreams) {
            Fail("more than " + std::to_string(kMaxAudioStreams) + " audio streams");
            return false;
        }
        video = v;
        WriteLe32(video.format.data() + kBiCompressionOffset, video.fourcc);
        for (const AviAudioStreamDesc& desc : audioStreams) {
            if (desc.format.size() < kWaveFormatMinBytes || desc.format.size() > kMaxFormatBytes) {
                Fail("bad audio format");
                return false;
            }
            Audio a;
            a.blockAlign = ReadLe16(desc.format.data() + kWaveBlockAlignOffset);
            a.avgBytesPerSec = ReadLe32(desc.format.data() + kWaveAvgBytesOffset);
            if (a.blockAlign == 0 || a.avgBytesPerSec == 0) {
                Fail("bad audio format: zero block align or byte rate");
                return false;
            }
            a.format = desc.format;
            audio.push_back(std::move(a));
        }
        for (size_t s = 0; s < StreamCount(); ++s) {
            streams[s].chunkId = StreamChunkId(s, s == kVideo);
            streams[s].indexId = StreamIndexId(s);
        }

        // The provisional header measures the area: its layout never changes with the counts.
        Tally provisional;
        AviHeaderArea header = BuildHeader(provisional);
        moviListPos = header.moviListPos;
        headerEnd = static_cast<int64_t>(header.bytes.size());
        provisional.end = headerEnd;
        if (headerEnd + (opt.writeIdx1 ? 8 : 0) > opt.riffLimit) {
            Fail("riffLimit is smaller than the headers");
            return false;
        }
        header = BuildHeader(provisional);
        out = std::make_unique<CWriteBehindSink>(target, opt.bufferSize, std::max<size_t>(opt.bufferCount, 2));
        observer = opt.chunkObserver;
        if (observer) {
            out->SetHandOverObserver(this);
            std::vector<ChunkStream> described;
            described.push_back(
                {true, video.fourcc, video.width, video.height, video.scale, video.rate, 0, video.format, false});
            for (const Audio& a : audio)
                described.push_back({false, 0, 0, 0, a.blockAlign, a.avgBytesPerSec, a.blockAlign, a.format, false});
            observer->Streams(described);
        }
        if (!Append(header.bytes.data(), header.bytes.size())) return false;
        CompleteItem();
        laidOut = true;
        return true;
    }

    bool Usable()
    {
        if (!begun) Fail("chunk added before Begin");
        return begun && !finished && !failed;
    }

    bool AddAudio(size_t stream, const uint8_t* data, size_t n)
    {
        if (!Usable()) return false;
        if (n == 0) return true;
        if (stream >= audio.size()) {
            Fail("audio added to a file without audio stream " + std::to_string(stream));
            return false;
        }
        Audio& a = audio[stream];
        if (n % a.blockAlign != 0) {
            Fail("audio of " + std::to_string(n) + " bytes is not whole sample frames");
            return false;
        }
        uint64_t inOutput = 0;
        for (const Staged& st : staged)
            if (st.stream == 1 + stream) inOutput += st.bytes;
        if (n > kMaxChunkData - a.pending.size() - inOutput) {
            Fail("too much audio before the next video frame");
            return false;
        }
        a.pending.insert(a.pending.end(), data, data + n);
        audioBytesAdded += n;
        return true;
    }

    bool AddVideo(const uint8_t* data, size_t n, bool key)
    {
        if (!Usable()) return false;
        // An empty chunk would read as a damaged index entry.
        if (n == 0 || n > kMaxChunkData) {
            Fail("video chunk of " + std::to_string(n) + " bytes");
            return false;
        }
        if (!windows.empty()) {
            Fail("a chunk was delivered before one placed ahead of it");
            return false;
        }
        return WritePair(data, n, key);
    }

    bool Finish()
    {
        if (finished) return !failed;
        if (!begun) {
            Fail("Finish called before Begin");
            return false;
        }
        // Windows still out are dropped, the last placed first.
        while (!windows.empty() && !ioFailed) DropWindow(windows.back().id);
        finished = true;
        if (!laidOut) return false;
        if (cutFrames && *cutFrames < live.frames) {
            // Everything accepted goes out; the headers then end the file at the cut.
            if (!ioFailed && Flush() && !out->Drain()) CheckIo();
            CloseRateBucket();
            // The chunks after the cut go too: a reader that looks past the headers for lost frames must
            // not find records of frames that never landed.
            const int64_t end = PatchDurable(*cutFrames);
            if (end >= 0 && !target.Truncate(end)) Fail("the file could not be cut after its last frame");
            return !failed;
        }
        if (!ioFailed) {
            if (!staged.empty()) {
                StagePendingAudio(0);
                EndStagedAudio();
            }
            if (AudioPending()) WriteLeftoverAudio();
            if (CheckIo()) WriteLastBlocks();
            CloseRateBucket();
            if (CheckIo() && CloseRiff() && Flush()) {
                const AviHeaderArea header = BuildHeader(live);
                PatchAt(0, header.bytes.data(), header.bytes.size());
            }
            if (!out->Drain()) CheckIo();
        }
        if (ioFailed) {
            CloseRateBucket();
            PatchDurable();
        }
        return !failed;
    }

    bool WriteLastBlocks()
    {
        for (size_t s = 0; s < StreamCount(); ++s) {
            if (streams[s].open.empty()) continue;
            if (!MakeRoom(BlockBytes(streams[s].open.size()), 0) || !WriteIndexBlock(s)) return false;
        }
        return true;
    }
};

CAviWriter::CAviWriter(IByteSink& sink, AviWriterOptions options) : m_impl(std::make_unique<Impl>(sink, options)) {}

CAviWriter::~CAviWriter() = default;

bool CAviWriter::Begin(const AviVideoStreamDesc& video, const AviAudioStreamDesc* audio)
{
    return m_impl->Begin(video, audio ? std::vector<AviAudioStreamDesc>{*audio} : std::vector<AviAudioStreamDesc>{});
}

bool CAviWriter::Begin(const AviVideoStreamDesc& video, const std::vector<AviAudioStreamDesc>& audio)
{
    return m_impl->Begin(video, audio);
}

bool CAviWriter::AddAudio(const uint8_t* data, size_t n) { return m_impl->AddAudio(0, data, n); }

bool CAviWriter::AddAudio(size_t stream, const uint8_t* data, size_t n) { return m_impl->AddAudio(stream, data, n); }

bool CAviWriter::AddVideo(const uint8_t* data, size_t n, bool keyframe) { return m_impl->AddVideo(data, n, keyframe); }

bool CAviWriter::ReserveAudio(size_t capacity, size_t nextVideo, AviWindow* window)
{
    return ReserveAudio(0, capacity, nextVideo, window);
}

bool CAviWriter::ReserveAudio(size_t stream, size_t capacity, size_t nextVideo, AviWindow* window)
{
    return window != nullptr && m_impl->ReserveAudio(stream, capacity, nextVideo, window);
}

bool CAviWriter::ReserveVideo(size_t capacity, AviWindow* window)
{
    return window != nullptr && m_impl->ReserveVideo(capacity, window);
}

bool CAviWriter::SizeWindow(uint64_t id, size_t n) { return m_impl->SizeWindow(id, n); }

bool CAviWriter::CommitWindow(uint64_t id, size_t n, bool keyframe) { return m_impl->CommitWindow(id, n, keyframe); }

void CAviWriter::DropWindow(uint64_t id) { m_impl->DropWindow(id); }

void CAviWriter::EndAfterVideoFrames(uint64_t frames)
{
    m_impl->cutFrames = std::min(frames, m_impl->cutFrames.value_or(UINT64_MAX));
}

void CAviWriter::SetRecordingTime(const DvRecordingTime& time) { m_impl->recorded = time; }

bool CAviWriter::Finish() { return m_impl->Finish(); }

bool CAviWriter::Failed() const { return m_impl->failed; }

const std::string& CAviWriter::Error() const { return m_impl->error; }

uint64_t CAviWriter::VideoFrames() const { return m_impl->videoFrames; }

uint64_t CAviWriter::AudioBytes() const { return m_impl->audioBytesAdded; }

int64_t CAviWriter::BytesWritten() const { return m_impl->begun ? m_impl->End() : 0; }
