// The DV AVI writer: lays out RIFF 'AVI ' / 'AVIX' extents, ix## and indx indexes and idx1 through one
// sequential buffer, and rewrites the header area in place once the final counts are known.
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
// Options are taken as given except: superIndexEntries is raised to 256, bufferSize to 512 bytes.
// avih.dwMaxBytesPerSec: chunk bytes per second of the busiest one-second bucket of frames, scaled by the
// bucket's frame count so that a short file still reports the rate its frames play at.
#include "platform/media/AviWriter.h"

#include "platform/media/AviFormat.h"
#include "platform/media/ByteIo.h"

#include <algorithm>
#include <array>
#include <future>
#include <cmath>
#include <cstring>

namespace {

using namespace avi;

constexpr uint32_t kAvihBytes = 56;
constexpr uint32_t kStrhBytes = 56;
constexpr uint32_t kDmlhBytes = 248;
constexpr int64_t kMoviAlignment = 2048;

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

constexpr size_t kVideo = 0;
// Streams: the video, then each audio stream in order (stream 1 + a for audio stream a).
constexpr size_t kMaxStreams = 1 + CAviWriter::kMaxAudioStreams;

int64_t Padded(int64_t n) { return n + (n & 1); }
uint32_t Clamp32(uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu)); }
uint32_t Size32(int64_t v) { return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 0xFFFFFFFFLL)); }

}  // namespace

struct CAviWriter::Impl {
    struct StdEntry {
        int64_t dataOffset;    // absolute offset of the chunk's data
        uint32_t sizeAndFlag;  // data size, bit 31 set for a non-key frame
    };
    struct SuperEntry {
        int64_t offset;  // the ix## chunk header
        uint32_t size;   // the whole ix## chunk with its header
        uint32_t duration;
    };
    struct Stream {
        uint32_t chunkId = 0;
        uint32_t indexId = 0;
        std::vector<StdEntry> open;  // entries of the block not yet written
        uint64_t openBytes = 0;
        std::vector<SuperEntry> blocks;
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
        std::array<uint64_t, kMaxStreams> audioBytes{};  // by stream index; [kVideo] unused
        std::array<size_t, kMaxStreams> blocks{};
    };
    struct Audio {
        std::vector<uint8_t> format;
        uint32_t blockAlign = 0;
        uint32_t avgBytesPerSec = 0;
        std::vector<uint8_t> pending;  // the audio to go before the next video frame
    };

    Impl(IByteSink& s, const AviWriterOptions& o, CAviWriter& w) : sink(s), opt(o), owner(w) {}

    IByteSink& sink;
    AviWriterOptions opt;
    CAviWriter& owner;

    bool begun = false;
    bool laidOut = false;  // the header area is in the buffer: Finish() has a file to complete
    bool finished = false;
    bool ioFailed = false;

    AviVideoStreamDesc video;
    std::vector<Audio> audio;

    int64_t moviListPos = 0;  // the first RIFF's 'LIST' of movi
    int64_t headerEnd = 0;    // end of the area rewritten by Finish(): everything before the first chunk

    std::vector<uint8_t> buf;  // opt.bufferSize bytes, of which 'used' hold output not yet written
    size_t used = 0;
    int64_t bufStart = 0;  // file offset of buf[0]

    std::array<Stream, kMaxStreams> streams;
    std::vector<Idx1Entry> idx1;
    uint64_t moviItems = 0;  // chunks in the open RIFF's movi

    Tally live;      // after the last whole item appended
    Tally durable;   // the last tally whose bytes all reached the sink

    // The buffer written in the background while 'buf' fills, so reading and writing overlap. At most one
    // write is in flight; its outcome is taken before the next flush and before any write in place.
    // Declared after the buffers: the future's destructor waits for the write that uses 'spare'.
    std::vector<uint8_t> spare;
    int64_t inflightOffset = 0;
    size_t inflightBytes = 0;
    Tally inflightTally;
    std::future<bool> inflight;

    // Data rate: bytes per one-second bucket of video frames.
    uint64_t secIndex = 0;
    uint64_t secRemainder = 0;  // frames * scale = secIndex * rate + secRemainder
    uint64_t bucketSec = 0;
    uint64_t bucketBytes = 0;
    uint64_t bucketFrames = 0;
    uint64_t peakBytesPerSec = 0;
    uint64_t totalChunkBytes = 0;

    int64_t End() const { return bufStart + static_cast<int64_t>(used); }
    bool FirstOpen() const { return !live.firstClosed; }
    size_t StreamCount() const { return 1 + audio.size(); }
    bool AudioPending() const
    {
        return std::any_of(audio.begin(), audio.end(), [](const Audio& a) { return !a.pending.empty(); });
    }

    void Fail(const std::string& message)
    {
        if (!owner.m_failed) {
            owner.m_failed = true;
            owner.m_error = message;
        }
    }

    void IoFail(int64_t offset, size_t n)
    {
        Fail("write of " + std::to_string(n) + " bytes at offset " + std::to_string(offset) + " failed");
        ioFailed = true;
        for (Audio& a : audio) a.pending.clear();
        used = 0;
        buf.clear();
        buf.shrink_to_fit();
    }

    // Takes the outcome of the write in flight; a failure is the first I/O failure.
    bool WaitInFlight()
    {
        if (!inflight.valid()) return !ioFailed;
        if (!inflight.get()) {
            IoFail(inflightOffset, inflightBytes);
            return false;
        }
        durable = inflightTally;
        return !ioFailed;
    }

    bool Flush()
    {
        if (ioFailed) return false;
        if (used == 0) return true;
        if (!WaitInFlight()) return false;
        spare.resize(buf.size());
        std::swap(buf, spare);
        inflightOffset = bufStart;
        inflightBytes = used;
        // The buffer is flushed only when more bytes come or at the end, so 'live' is a whole item below it.
        inflightTally = live;
        const uint8_t* data = spare.data();
        const size_t n = used;
        const int64_t at = bufStart;
        try {
            inflight = std::async(std::launch::async, [this, data, n, at] { return sink.WriteAt(at, data, n); });
        } catch (...) {
            // No thread to be had: write here and now.
            std::promise<bool> done;
            done.set_value(sink.WriteAt(at, data, n));
            inflight = done.get_future();
        }
        bufStart += static_cast<int64_t>(used);
        used = 0;
        return true;
    }

    bool Append(const void* data, size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        while (n > 0) {
            if (ioFailed) return false;
            if (used == buf.size() && !Flush()) return false;
            const size_t take = std::min(n, buf.size() - used);
            std::memcpy(buf.data() + used, p, take);
            used += take;
            p += take;
            n -= take;
        }
        return !ioFailed;
    }

    bool AppendChunkHeader(uint32_t id, uint32_t size)
    {
        uint8_t h[8];
        WriteLe32(h, id);
        WriteLe32(h + 4, size);
        return Append(h, sizeof h);
    }

    // Rewrites bytes already laid out: in the buffer when they are still there, else in place in the sink.
    bool PatchAt(int64_t offset, const uint8_t* data, size_t n)
    {
        if (ioFailed) return false;
        const int64_t end = offset + static_cast<int64_t>(n);
        if (end > bufStart) {
            const int64_t from = std::max(offset, bufStart);
            std::copy(data + (from - offset), data + n, buf.begin() + (from - bufStart));
        }
        if (offset < bufStart) {
            // The bytes may lie in the buffer being written; that write goes first.
            if (!WaitInFlight()) return false;
            const size_t m = static_cast<size_t>(std::min(end, bufStart) - offset);
            if (!sink.WriteAt(offset, data, m)) {
                IoFail(offset, m);
                return false;
            }
        }
        return true;
    }

    void CompleteItem() { live.end = End(); }

    // Makes sure 'bytes' more fit in the open RIFF (with the first RIFF's idx1 grown by 'idx1Entries'),
    // starting a RIFF 'AVIX' when they do not.
    bool MakeRoom(int64_t bytes, size_t idx1Entries)
    {
        const auto fits = [&] {
            int64_t riffBytes = End() + bytes - live.riffStart;
            if (FirstOpen() && opt.writeIdx1)
                riffBytes += 8 + static_cast<int64_t>(kIdx1EntrySize * (idx1.size() + idx1Entries));
            return riffBytes <= opt.riffLimit;
        };
        if (fits()) return true;
        if (FirstOpen() || moviItems > 0) {
            if (!CloseRiff() || !OpenAvix()) return false;
            if (fits()) return true;
        }
        Fail(std::to_string(bytes) + " bytes of chunks do not fit in a RIFF of at most " +
             std::to_string(opt.riffLimit) + " bytes");
        return false;
    }

    // A new block needs a super index entry: refuse the chunk when the reserved entries are all taken.
    bool BlockRoom(size_t s)
    {
        const Stream& st = streams[s];
        if (!st.open.empty() || st.blocks.size() < opt.superIndexEntries) return true;
        Fail("the super index of stream " + std::to_string(s) + " is full (" + std::to_string(opt.superIndexEntries) +
             " blocks of " + std::to_string(opt.standardIndexEntries) + " entries)");
        return false;
    }

    bool SpanOk(size_t s, int64_t dataOffset)
    {
        const Stream& st = streams[s];
        if (st.open.empty() || static_cast<uint64_t>(dataOffset - (st.open.front().dataOffset - 8)) <= kMaxStdSpan)
            return true;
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

    bool WriteDataChunk(size_t s, const uint8_t* data, size_t n, bool key)
    {
        Stream& st = streams[s];
        const int64_t pos = End();
        static const uint8_t kPad = 0;
        if (!AppendChunkHeader(st.chunkId, static_cast<uint32_t>(n)) || !Append(data, n) ||
            ((n & 1) && !Append(&kPad, 1)))
            return false;
        st.open.push_back({pos + 8, static_cast<uint32_t>(n) | (key ? 0 : kNonKeyFrameBit)});
        st.openBytes += n;
        st.largest = std::max(st.largest, static_cast<uint32_t>(n));
        if (FirstOpen() && opt.writeIdx1)
            idx1.push_back({st.chunkId, key ? kAviifKeyframe : 0, static_cast<uint32_t>(pos - (moviListPos + 8)),
                            static_cast<uint32_t>(n)});
        if (s == kVideo) {
            ++live.frames;
            ++owner.m_videoFrames;
        } else {
            live.audioBytes[s] += n;
        }
        ++moviItems;
        CompleteItem();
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
        const uint64_t duration = s == kVideo ? count : st.openBytes / audio[s - 1].blockAlign;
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
        uint8_t sizes[16];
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
            WriteLe32(sizes, Size32(End() - 8));
            WriteLe32(sizes + 4, Size32(moviEnd - moviListPos - 8));
            if (!PatchAt(4, sizes, 4) || !PatchAt(moviListPos + 4, sizes + 4, 4)) return false;
            live.firstClosed = true;
            live.firstRiffEnd = End();
            live.firstMoviEnd = moviEnd;
            live.firstRiffFrames = live.frames;
        } else {
            WriteLe32(sizes, Size32(End() - live.riffStart - 8));
            WriteLe32(sizes + 4, kFccAvix);
            WriteLe32(sizes + 8, kFccList);
            WriteLe32(sizes + 12, Size32(End() - live.riffStart - 20));
            if (!PatchAt(live.riffStart + 4, sizes, sizeof sizes)) return false;
        }
        CompleteItem();
        return true;
    }

    bool OpenAvix()
    {
        const int64_t start = End();
        uint8_t h[24];
        WriteLe32(h, kFccRiff);
        WriteLe32(h + 4, 16);
        WriteLe32(h + 8, kFccAvix);
        WriteLe32(h + 12, kFccList);
        WriteLe32(h + 16, 4);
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

    bool WritePair(const uint8_t* data, size_t n, bool key)
    {
        // Each audio stream's chunk, in stream order, then the frame.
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

    bool WriteLastBlocks()
    {
        for (size_t s = 0; s < StreamCount(); ++s) {
            if (streams[s].open.empty()) continue;
            if (!MakeRoom(BlockBytes(streams[s].open.size()), 0) || !WriteIndexBlock(s)) return false;
        }
        return true;
    }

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

    // Sizes of the header area's parts; the same numbers lay it out at Begin() and rebuild it at Finish().
    uint32_t StrlBytes(size_t formatBytes) const
    {
        return static_cast<uint32_t>(12 + 8 + kStrhBytes + 8 + Padded(static_cast<int64_t>(formatBytes)) + 8 +
                                     kIndexHeaderSize + kSuperEntrySize * opt.superIndexEntries);
    }
    uint32_t HdrlBytes() const
    {
        uint32_t n = 12 + 8 + kAvihBytes + StrlBytes(video.format.size()) + 12 + 8 + kDmlhBytes;
        for (const Audio& a : audio) n += StrlBytes(a.format.size());
        return n;
    }

    void PutSuperIndex(ByteWriter& w, size_t s, size_t inUse) const
    {
        const Stream& st = streams[s];
        w.Fourcc(kFccIndx);
        w.U32(kIndexHeaderSize + kSuperEntrySize * opt.superIndexEntries);
        w.U16(4);  // wLongsPerEntry
        w.U8(0);
        w.U8(kIndexOfIndexes);
        w.U32(static_cast<uint32_t>(inUse));
        w.Fourcc(st.chunkId);
        w.Zeros(12);
        for (size_t i = 0; i < inUse; ++i) {
            w.U64(static_cast<uint64_t>(st.blocks[i].offset));
            w.U32(st.blocks[i].size);
            w.U32(st.blocks[i].duration);
        }
        w.Zeros(kSuperEntrySize * (opt.superIndexEntries - inUse));
    }

    void PutFormat(ByteWriter& w, const std::vector<uint8_t>& format) const
    {
        w.Fourcc(kFccStrf);
        w.U32(static_cast<uint32_t>(format.size()));
        w.Bytes(format.data(), format.size());
        if (format.size() & 1) w.U8(0);
    }

    // The whole area before the first chunk, describing the file as far as tally t reaches.
    std::vector<uint8_t> BuildHeader(const Tally& t) const
    {
        std::vector<uint8_t> h;
        h.reserve(static_cast<size_t>(headerEnd));
        ByteWriter w(h);
        const int64_t firstEnd = t.firstClosed ? t.firstRiffEnd : t.end;
        const int64_t moviEnd = t.firstClosed ? t.firstMoviEnd : t.end;
        const uint32_t firstFrames = Clamp32(t.firstClosed ? t.firstRiffFrames : t.frames);
        uint32_t largest = VideoSuggested();
        for (size_t s = 1; s < StreamCount(); ++s) largest = std::max(largest, AudioSuggested(s));

        w.Fourcc(kFccRiff);
        w.U32(Size32(firstEnd - 8));
        w.Fourcc(kFccAvi);
        w.Fourcc(kFccList);
        w.U32(HdrlBytes() - 8);
        w.Fourcc(kFccHdrl);

        w.Fourcc(kFccAvih);
        w.U32(kAvihBytes);
        w.U32(Clamp32((uint64_t{1000000} * video.scale + video.rate / 2) / video.rate));
        w.U32(MaxBytesPerSec());
        w.U32(0);  // dwPaddingGranularity
        w.U32(kAvifHasIndex | kAvifIsInterleaved | kAvifTrustCkType);
        w.U32(firstFrames);
        w.U32(0);  // dwInitialFrames
        w.U32(static_cast<uint32_t>(StreamCount()));
        w.U32(Clamp32(uint64_t{largest} + 8));
        w.I32(video.width);
        w.I32(video.height);
        w.Zeros(16);

        w.Fourcc(kFccList);
        w.U32(StrlBytes(video.format.size()) - 8);
        w.Fourcc(kFccStrl);
        w.Fourcc(kFccStrh);
        w.U32(kStrhBytes);
        w.Fourcc(kFccVids);
        w.Fourcc(video.fourcc);
        w.U32(0);  // dwFlags
        w.U16(0);  // wPriority
        w.U16(0);  // wLanguage
        w.U32(0);  // dwInitialFrames
        w.U32(video.scale);
        w.U32(video.rate);
        w.U32(0);  // dwStart
        w.U32(Clamp32(t.frames));
        w.U32(VideoSuggested());
        w.U32(0xFFFFFFFFu);  // dwQuality: default
        w.U32(0);            // dwSampleSize: chunks vary
        w.U16(0);
        w.U16(0);
        w.U16(static_cast<uint16_t>(video.width));
        w.U16(static_cast<uint16_t>(video.height));
        PutFormat(w, video.format);
        PutSuperIndex(w, kVideo, t.blocks[kVideo]);

        for (size_t s = 1; s < StreamCount(); ++s) {
            const Audio& a = audio[s - 1];
            w.Fourcc(kFccList);
            w.U32(StrlBytes(a.format.size()) - 8);
            w.Fourcc(kFccStrl);
            w.Fourcc(kFccStrh);
            w.U32(kStrhBytes);
            w.Fourcc(kFccAuds);
            w.U32(0);  // fccHandler
            w.U32(0);
            w.U16(0);
            w.U16(0);
            w.U32(0);
            w.U32(a.blockAlign);
            w.U32(a.avgBytesPerSec);
            w.U32(0);
            w.U32(Clamp32(t.audioBytes[s] / a.blockAlign));
            w.U32(AudioSuggested(s));
            w.U32(0xFFFFFFFFu);
            w.U32(a.blockAlign);
            w.Zeros(8);
            PutFormat(w, a.format);
            PutSuperIndex(w, s, t.blocks[s]);
        }

        w.Fourcc(kFccList);
        w.U32(4 + 8 + kDmlhBytes);
        w.Fourcc(kFccOdml);
        w.Fourcc(kFccDmlh);
        w.U32(kDmlhBytes);
        w.U32(Clamp32(t.frames));
        w.Zeros(kDmlhBytes - 4);

        const int64_t junkPos = static_cast<int64_t>(w.Size());
        w.Fourcc(kFccJunk);
        w.U32(static_cast<uint32_t>(moviListPos - junkPos - 8));
        w.Zeros(static_cast<size_t>(moviListPos) - w.Size());

        w.Fourcc(kFccList);
        w.U32(Size32(moviEnd - moviListPos - 8));
        w.Fourcc(kFccMovi);
        return h;
    }

    // After a refused write: make the header area and the open RIFF 'AVIX' describe what reached the sink.
    void PatchDurable()
    {
        if (inflight.valid() && inflight.get()) durable = inflightTally;
        const Tally& t = durable;
        if (t.end < headerEnd) return;
        const std::vector<uint8_t> header = BuildHeader(t);
        if (!sink.WriteAt(0, header.data(), header.size())) return;
        if (!t.firstClosed || t.riffStart == 0) return;
        uint8_t sizes[16];
        WriteLe32(sizes, Size32(t.end - t.riffStart - 8));
        WriteLe32(sizes + 4, kFccAvix);
        WriteLe32(sizes + 8, kFccList);
        WriteLe32(sizes + 12, Size32(t.end - t.riffStart - 20));
        sink.WriteAt(t.riffStart + 4, sizes, sizeof sizes);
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
        if (begun || owner.m_failed) {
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
            const uint32_t number = static_cast<uint32_t>('0' + s / 10) | (static_cast<uint32_t>('0' + s % 10) << 8);
            streams[s].chunkId = number | (s == kVideo ? MakeFourcc("\0\0dc") : MakeFourcc("\0\0wb"));
            streams[s].indexId = MakeFourcc("ix\0\0") | (number << 16);
        }

        const int64_t hdrlEnd = 12 + static_cast<int64_t>(HdrlBytes());
        moviListPos = (hdrlEnd + 8 + kMoviAlignment - 1) / kMoviAlignment * kMoviAlignment;
        headerEnd = moviListPos + 12;
        if (headerEnd + (opt.writeIdx1 ? 8 : 0) > opt.riffLimit) {
            Fail("riffLimit is smaller than the headers");
            return false;
        }
        buf.assign(opt.bufferSize, 0);
        Tally provisional;
        provisional.end = headerEnd;
        const std::vector<uint8_t> header = BuildHeader(provisional);
        if (!Append(header.data(), header.size())) return false;
        CompleteItem();
        laidOut = true;
        return true;
    }

    bool Usable()
    {
        if (!begun) Fail("chunk added before Begin");
        return begun && !finished && !owner.m_failed;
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
        if (n > kMaxChunkData - a.pending.size()) {
            Fail("too much audio before the next video frame");
            return false;
        }
        a.pending.insert(a.pending.end(), data, data + n);
        owner.m_audioBytes += n;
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
        return WritePair(data, n, key);
    }

    bool Finish()
    {
        if (finished) return !owner.m_failed;
        if (!begun) {
            Fail("Finish called before Begin");
            return false;
        }
        finished = true;
        if (!laidOut) return false;
        if (!ioFailed) {
            if (AudioPending()) WriteLeftoverAudio();
            if (!ioFailed) WriteLastBlocks();
            CloseRateBucket();
            if (!ioFailed && CloseRiff() && Flush()) {
                const std::vector<uint8_t> header = BuildHeader(live);
                PatchAt(0, header.data(), header.size());
            }
            WaitInFlight();
        }
        if (ioFailed) {
            CloseRateBucket();
            PatchDurable();
        }
        return !owner.m_failed;
    }
};

CAviWriter::CAviWriter(IByteSink& sink, AviWriterOptions options)
    : m_impl(std::make_unique<Impl>(sink, options, *this))
{
}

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

bool CAviWriter::Finish() { return m_impl->Finish(); }

int64_t CAviWriter::BytesWritten() const { return m_impl->begun ? m_impl->End() : 0; }
