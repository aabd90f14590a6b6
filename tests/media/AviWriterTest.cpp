// Tests of CAviWriter: golden header bytes, and structural checks of whole outputs walked chunk by chunk
// (RIFF/LIST sizes, interleave, idx1, ix## blocks and the indx super index, header counts, write pattern).
#include "platform/media/AviWriter.h"

#include "platform/media/AviHeader.h"
#include "platform/media/ByteIo.h"
#include "tests/support/MemoryByteStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kRiff = MakeFourcc("RIFF");
constexpr uint32_t kList = MakeFourcc("LIST");
constexpr uint32_t kMovi = MakeFourcc("movi");
constexpr uint32_t kVideoId = MakeFourcc("00dc");
constexpr uint32_t kAudioId = MakeFourcc("01wb");
constexpr uint32_t kVideoIx = MakeFourcc("ix00");
constexpr uint32_t kAudioIx = MakeFourcc("ix01");
constexpr uint32_t kNonKey = 0x80000000u;
constexpr uint32_t kPalFrame = 144000;
constexpr uint32_t kAudioPerPalFrame = 1920 * 4;

// Bytes from text: hex pairs, and 'abcd' for four ASCII characters; blanks are ignored.
Bytes Hex(const std::string& text)
{
    Bytes out;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\'') {
            for (size_t k = 1; k <= 4; ++k) out.push_back(static_cast<uint8_t>(text.at(i + k)));
            i += 6;
        } else if (std::isxdigit(static_cast<unsigned char>(c))) {
            out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
            i += 2;
        } else {
            ++i;
        }
    }
    return out;
}

Bytes Zeros(size_t n) { return Bytes(n, 0); }

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Lines of 16 bytes around the first difference, expected above actual.
std::string DumpMismatch(const Bytes& expected, const uint8_t* actual, size_t actualSize)
{
    size_t at = 0;
    while (at < expected.size() && at < actualSize && expected[at] == actual[at]) ++at;
    std::string out = "first difference at " + std::to_string(at) + "\n";
    const size_t from = at / 16 * 16 >= 32 ? at / 16 * 16 - 32 : 0;
    for (size_t line = from; line < from + 96; line += 16) {
        for (int which = 0; which < 2; ++which) {
            const uint8_t* p = which ? actual : expected.data();
            const size_t n = which ? actualSize : expected.size();
            char head[32];
            std::snprintf(head, sizeof head, "%s %08zx:", which ? "got " : "want", line);
            out += head;
            for (size_t i = line; i < line + 16 && i < n; ++i) {
                char b[4];
                std::snprintf(b, sizeof b, " %02x", p[i]);
                out += b;
            }
            out += "\n";
        }
    }
    return out;
}

void ExpectBytesAt(const Bytes& file, size_t offset, const Bytes& expected)
{
    ASSERT_LE(offset + expected.size(), file.size());
    if (!std::equal(expected.begin(), expected.end(), file.begin() + static_cast<std::ptrdiff_t>(offset)))
        ADD_FAILURE() << DumpMismatch(expected, file.data() + offset, file.size() - offset);
}

// --- inputs -------------------------------------------------------------------------------------------------

Bytes PalBitmapInfo()
{
    // biCompression holds a placeholder the writer must replace by the FOURCC; 32 bytes of DVINFO follow.
    Bytes f = Hex("28000000 d0020000 40020000 0100 1800 'xxxx' 80320200 00000000 00000000 00000000 00000000");
    for (uint8_t i = 0; i < 32; ++i) f.push_back(static_cast<uint8_t>(0xA0 + i));
    return f;
}

AviVideoStreamDesc PalVideo()
{
    AviVideoStreamDesc v;
    v.fourcc = MakeFourcc("dvsd");
    v.rate = 25;
    v.scale = 1;
    v.width = 720;
    v.height = 576;
    v.format = PalBitmapInfo();
    return v;
}

AviAudioStreamDesc Pcm48kStereo()
{
    return {Hex("0100 0200 80bb0000 00ee0200 0400 1000 0000")};
}

// What a test feeds the writer, frame by frame.
struct Feed {
    int frames = 0;
    std::function<size_t(int)> videoSize = [](int) { return size_t{kPalFrame}; };
    std::function<bool(int)> key = [](int) { return true; };
    // Audio pieces (bytes) added before frame k; empty for a video-only file.
    std::function<std::vector<size_t>(int)> audioBefore;
    std::vector<size_t> audioAfter;  // added after the last frame
    bool windows = false;            // frames and their audio go through windows, as the graph hands them
    // Told after the first frame, as the graph tells it.
    std::optional<DvRecordingTime> recorded;
};

struct ChunkWant {
    uint32_t id;
    Bytes data;
    bool key;
};

Bytes VideoPayload(int frame, size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(frame * 37 + i * 11 + (i >> 9));
    return b;
}

// Audio bytes numbered through the whole stream, so a lost, doubled or moved byte shows.
Bytes AudioPayload(uint64_t& counter, size_t n)
{
    Bytes b(n);
    for (auto& x : b) {
        x = static_cast<uint8_t>(counter ^ (counter >> 8) ^ (counter >> 16));
        ++counter;
    }
    return b;
}

struct Outcome {
    Bytes file;
    std::vector<ChunkWant> want;
    bool finished = false;
    bool failed = false;
    std::string error;
    uint64_t framesAccepted = 0;
    uint64_t audioAccepted = 0;
};

// Hands one frame's audio pieces and video to the writer as the graph does with windows: every audio piece
// but the last is placed, filled and committed on its own; the last is placed together with the frame,
// both are filled, then committed in file order. A place the writer refuses is copied instead.
size_t g_windowsPlaced = 0;  // windows the writer granted, over every run

bool PutThroughWindows(CAviWriter& w, const std::vector<Bytes>& audio, const Bytes& video, bool key)
{
    constexpr size_t kAudioRoom = 64 * 1024;
    const auto putAudio = [&](const Bytes& a, AviWindow& win) {
        if (a.size() > kAudioRoom || !w.ReserveAudio(kAudioRoom, kPalFrame, &win)) return w.AddAudio(a.data(), a.size());
        ++g_windowsPlaced;
        std::copy(a.begin(), a.end(), win.data);
        return w.SizeWindow(win.id, a.size());
    };
    for (size_t i = 0; i + 1 < audio.size(); ++i) {
        AviWindow win;
        if (!putAudio(audio[i], win)) return false;
        if (win.id != 0 && !w.CommitWindow(win.id, audio[i].size())) return false;
    }
    AviWindow last, frame;
    if (!audio.empty() && !putAudio(audio.back(), last)) return false;
    const size_t room = std::max<size_t>(video.size(), kPalFrame);
    if (w.ReserveVideo(room, &frame)) {
        ++g_windowsPlaced;
        std::copy(video.begin(), video.end(), frame.data);
        if (!w.SizeWindow(frame.id, video.size())) return false;
    }
    if (last.id != 0 && !w.CommitWindow(last.id, audio.back().size())) return false;
    return frame.id != 0 ? w.CommitWindow(frame.id, video.size(), key) : w.AddVideo(video.data(), video.size(), key);
}

// Feeds the writer; 'want' gets the chunks a correct file holds, in file order. Stops at the first refused call.
void FeedWriter(CAviWriter& w, const Feed& feed, bool withAudio, std::vector<ChunkWant>& want)
{
    AviAudioStreamDesc audio = Pcm48kStereo();
    if (!w.Begin(PalVideo(), withAudio ? &audio : nullptr)) return;
    uint64_t counter = 0;
    Bytes pending;
    const auto addAudio = [&](const std::vector<size_t>& pieces) {
        for (size_t n : pieces) {
            const Bytes a = AudioPayload(counter, n);
            if (!w.AddAudio(a.data(), a.size())) return false;
            pending.insert(pending.end(), a.begin(), a.end());
        }
        return true;
    };
    for (int k = 0; k < feed.frames; ++k) {
        const Bytes v = VideoPayload(k, feed.videoSize(k));
        bool accepted = false;
        if (feed.windows) {
            std::vector<Bytes> pieces;
            for (size_t n : feed.audioBefore ? feed.audioBefore(k) : std::vector<size_t>{}) {
                pieces.push_back(AudioPayload(counter, n));
                pending.insert(pending.end(), pieces.back().begin(), pieces.back().end());
            }
            accepted = PutThroughWindows(w, pieces, v, feed.key(k));
        } else {
            if (feed.audioBefore && !addAudio(feed.audioBefore(k))) return;
            accepted = w.AddVideo(v.data(), v.size(), feed.key(k));
        }
        // Audio added before a refused frame still goes out: before it, or as the last chunk at Finish().
        if (!pending.empty()) want.push_back({kAudioId, pending, true});
        if (!accepted) return;
        pending.clear();
        want.push_back({kVideoId, v, feed.key(k)});
        if (k == 0 && feed.recorded) w.SetRecordingTime(*feed.recorded);
    }
    if (addAudio(feed.audioAfter) && !pending.empty()) want.push_back({kAudioId, pending, true});
}

Outcome RunWriter(const Feed& feed, bool withAudio, const AviWriterOptions& opt, int64_t sinkLimit = -1)
{
    CMemoryByteSink sink(sinkLimit);
    Outcome r;
    {
        // A window needs a frame and its audio in one buffer.
        AviWriterOptions o = opt;
        if (feed.windows) o.bufferSize = std::max<size_t>(o.bufferSize, 512 * 1024);
        CAviWriter w(sink, o);
        FeedWriter(w, feed, withAudio, r.want);
        r.finished = w.Finish();
        EXPECT_EQ(w.Finish(), r.finished) << "Finish is idempotent";
        r.failed = w.Failed();
        r.error = w.Error();
        r.framesAccepted = w.VideoFrames();
        r.audioAccepted = w.AudioBytes();
        if (!r.failed) {
            EXPECT_EQ(w.BytesWritten(), static_cast<int64_t>(sink.Bytes().size()));
        }
    }
    r.file = std::move(sink.Bytes());
    return r;
}

std::vector<size_t> PalAudio(int) { return {kAudioPerPalFrame}; }

// --- a small RIFF walker ------------------------------------------------------------------------------------

struct Node {
    uint32_t id = 0;
    uint32_t form = 0;  // RIFF and LIST only
    int64_t pos = 0;    // the chunk header
    uint32_t size = 0;
    std::vector<Node> kids;
    int64_t Data() const { return pos + 8; }
    int64_t End() const { return pos + 8 + size + (size & 1); }
};

// Chunks in [from, to); RIFF and LIST are walked into. Empty string when every size fits its parent.
std::string Walk(const Bytes& f, int64_t from, int64_t to, std::vector<Node>& out)
{
    for (int64_t p = from; p < to;) {
        if (to - p < 8) return "truncated chunk header at " + std::to_string(p);
        Node n;
        n.pos = p;
        n.id = ReadLe32(f.data() + p);
        n.size = ReadLe32(f.data() + p + 4);
        if (n.End() > to) return FourccText(n.id) + " at " + std::to_string(p) + " overruns its parent";
        if (n.id == kRiff || n.id == kList) {
            if (n.size < 4) return "list without a type at " + std::to_string(p);
            n.form = ReadLe32(f.data() + p + 8);
            const std::string e = Walk(f, p + 12, p + 8 + n.size, n.kids);
            if (!e.empty()) return e;
        }
        p = n.End();
        out.push_back(std::move(n));
    }
    return {};
}

uint32_t U32(const Bytes& f, int64_t at) { return ReadLe32(f.data() + at); }

// Where the first movi list's chunks start (after its 'movi' form type), or -1.
int64_t FirstMoviChunk(const Bytes& f)
{
    for (size_t i = 0; i + 4 <= f.size(); i += 2)  // chunks are 2-byte aligned
        if (U32(f, static_cast<int64_t>(i)) == kMovi) return static_cast<int64_t>(i) + 4;
    return -1;
}
uint16_t U16(const Bytes& f, int64_t at) { return ReadLe16(f.data() + at); }
uint64_t U64(const Bytes& f, int64_t at) { return ReadLe64(f.data() + at); }

struct Expect {
    AviWriterOptions opt;
    bool audio = true;
    // A file cut short by a failed write: chunks are a prefix of the wanted ones, bytes may trail the last RIFF.
    bool partial = false;
};

struct Layout {
    size_t riffs = 0;
    int64_t walkedEnd = 0;  // end of the last whole RIFF
    int64_t headerEnd = 0;
    size_t blocks[2] = {0, 0};
    uint32_t maxBytesPerSec = 0;
};

struct StreamChunk {
    const Node* node;
    bool key;
};

// Checks one super index and the ix## blocks it lists against the stream's chunks in file order.
void CheckIndexes(const Bytes& f, const Node& indx, uint32_t chunkId, uint32_t ixId, const std::vector<StreamChunk>& chunks,
                  const std::vector<const Node*>& ixNodes, const Expect& e, size_t& blocksOut)
{
    const uint32_t reserved = std::max<uint32_t>(e.opt.superIndexEntries, 256);
    ASSERT_EQ(indx.size, 24 + 16 * reserved);
    const int64_t d = indx.Data();
    EXPECT_EQ(U16(f, d), 4);      // wLongsPerEntry
    EXPECT_EQ(f[d + 2], 0);       // bIndexSubType
    EXPECT_EQ(f[d + 3], 0);       // AVI_INDEX_OF_INDEXES
    EXPECT_EQ(U32(f, d + 8), chunkId);
    const uint32_t inUse = U32(f, d + 4);
    ASSERT_EQ(inUse, ixNodes.size()) << "every ix block in the file is listed, in order";
    blocksOut = inUse;
    for (int64_t i = d + 24 + 16 * int64_t{inUse}; i < indx.End(); ++i) ASSERT_EQ(f[i], 0) << "unused entries stay zero";
    size_t next = 0;
    for (uint32_t b = 0; b < inUse; ++b) {
        const int64_t entry = d + 24 + 16 * int64_t{b};
        const Node& ix = *ixNodes[b];
        EXPECT_EQ(U64(f, entry), static_cast<uint64_t>(ix.pos));
        EXPECT_EQ(U32(f, entry + 8), ix.size + 8);
        ASSERT_GE(ix.size, 24u);
        EXPECT_EQ(ix.id, ixId);
        const int64_t x = ix.Data();
        EXPECT_EQ(U16(f, x), 2);
        EXPECT_EQ(f[x + 3], 1);  // AVI_INDEX_OF_CHUNKS
        EXPECT_EQ(U32(f, x + 8), chunkId);
        const uint32_t count = U32(f, x + 4);
        ASSERT_EQ(ix.size, 24 + 8 * count);
        if (b + 1 < inUse || e.partial) {
            EXPECT_EQ(count, e.opt.standardIndexEntries) << "block " << b << " of " << inUse;
        } else {
            EXPECT_TRUE(count > 0 && count <= e.opt.standardIndexEntries) << count;
        }
        const uint64_t base = U64(f, x + 12);
        uint64_t duration = 0;
        for (uint32_t j = 0; j < count; ++j, ++next) {
            ASSERT_LT(next, chunks.size()) << "index entry beyond the stream's chunks";
            const uint32_t off = U32(f, x + 24 + 8 * int64_t{j});
            const uint32_t size = U32(f, x + 28 + 8 * int64_t{j});
            const Node& c = *chunks[next].node;
            EXPECT_EQ(base + off, static_cast<uint64_t>(c.Data())) << "block " << b << " entry " << j;
            EXPECT_NE(off, 0u) << "ffmpeg reads an entry at the base offset as a non-interleaved file";
            EXPECT_EQ(size & ~kNonKey, c.size);
            EXPECT_EQ((size & kNonKey) == 0, chunks[next].key);
            duration += chunkId == kVideoId ? 1 : c.size / 4;
        }
        EXPECT_EQ(U32(f, entry + 12), duration) << "dwDuration of block " << b;
    }
    if (!e.partial) {
        EXPECT_EQ(next, chunks.size()) << "every chunk is indexed";
    }
}

// Walks a whole output and checks it against the chunks fed in.
void CheckFile(const Bytes& f, const std::vector<ChunkWant>& want, const Expect& e, Layout* layout = nullptr)
{
    std::vector<Node> riffs;
    int64_t p = 0;
    while (p + 12 <= static_cast<int64_t>(f.size()) && U32(f, p) == kRiff) {
        Node r;
        r.pos = p;
        r.id = kRiff;
        r.size = U32(f, p + 4);
        r.form = U32(f, p + 8);
        if (r.End() > static_cast<int64_t>(f.size())) break;
        const std::string err = Walk(f, p + 12, p + 8 + r.size, r.kids);
        ASSERT_EQ(err, "") << "in the RIFF at " << p;
        p = r.End();
        riffs.push_back(std::move(r));
    }
    if (!e.partial) {
        ASSERT_EQ(p, static_cast<int64_t>(f.size())) << "the file is its RIFFs and nothing else";
    }
    ASSERT_FALSE(riffs.empty());

    // First RIFF: hdrl, JUNK, movi on a 2 KiB boundary, idx1 when asked.
    const Node& first = riffs[0];
    ASSERT_EQ(first.form, MakeFourcc("AVI "));
    ASSERT_GE(first.kids.size(), 3u);
    ASSERT_LE(first.kids.size(), 4u);
    const Node& hdrl = first.kids[0];
    ASSERT_EQ(hdrl.form, MakeFourcc("hdrl"));
    EXPECT_EQ(first.kids[1].id, MakeFourcc("JUNK"));
    const Node& movi0 = first.kids[2];
    ASSERT_EQ(movi0.form, kMovi);
    EXPECT_EQ(movi0.pos % 2048, 0);
    const bool hasIdx1 = first.kids.size() == 4;
    if (hasIdx1) {
        EXPECT_EQ(first.kids[3].id, MakeFourcc("idx1"));
    }
    if (!e.opt.writeIdx1) {
        EXPECT_FALSE(hasIdx1);
    }
    if (e.opt.writeIdx1 && !e.partial) {
        EXPECT_TRUE(hasIdx1);
    }

    std::vector<const Node*> movis{&movi0};
    for (size_t i = 1; i < riffs.size(); ++i) {
        EXPECT_EQ(riffs[i].form, MakeFourcc("AVIX"));
        ASSERT_EQ(riffs[i].kids.size(), 1u);
        ASSERT_EQ(riffs[i].kids[0].form, kMovi);
        movis.push_back(&riffs[i].kids[0]);
    }
    for (const Node& r : riffs) EXPECT_LE(int64_t{r.size} + 8, e.opt.riffLimit) << "RIFF at " << r.pos;

    // movi contents: the wanted data chunks in order, and index blocks between them.
    std::vector<StreamChunk> chunks[2];
    std::vector<const Node*> ixNodes[2];
    std::vector<StreamChunk> firstRiffData;
    size_t n = 0;
    uint32_t largest[2] = {0, 0};
    uint64_t firstFrames = 0;
    for (size_t m = 0; m < movis.size(); ++m) {
        for (const Node& c : movis[m]->kids) {
            if (c.id == kVideoIx || c.id == kAudioIx) {
                ixNodes[c.id == kAudioIx].push_back(&c);
                continue;
            }
            ASSERT_TRUE(c.id == kVideoId || c.id == kAudioId) << FourccText(c.id) << " at " << c.pos;
            ASSERT_LT(n, want.size()) << "more chunks than were fed";
            ASSERT_EQ(FourccText(c.id), FourccText(want[n].id)) << "chunk " << n;
            ASSERT_EQ(c.size, want[n].data.size()) << "chunk " << n;
            EXPECT_TRUE(std::equal(want[n].data.begin(), want[n].data.end(), f.begin() + c.Data())) << "chunk " << n;
            const size_t s = c.id == kAudioId;
            chunks[s].push_back({&c, want[n].key});
            largest[s] = std::max(largest[s], c.size);
            if (m == 0) {
                firstRiffData.push_back({&c, want[n].key});
                firstFrames += s == 0;
            }
            ++n;
        }
    }
    if (!e.partial) {
        EXPECT_EQ(n, want.size()) << "every chunk fed is in the file";
    }

    if (hasIdx1) {
        const Node& idx1 = first.kids[3];
        ASSERT_EQ(idx1.size, 16 * firstRiffData.size()) << "idx1 covers the first RIFF's chunks only";
        for (size_t i = 0; i < firstRiffData.size(); ++i) {
            SCOPED_TRACE("idx1 entry " + std::to_string(i));
            const int64_t x = idx1.Data() + 16 * static_cast<int64_t>(i);
            const Node& c = *firstRiffData[i].node;
            EXPECT_EQ(U32(f, x), c.id);
            EXPECT_EQ(U32(f, x + 4), firstRiffData[i].key ? 0x10u : 0u);  // AVIIF_KEYFRAME
            EXPECT_EQ(U32(f, x + 8), static_cast<uint32_t>(c.pos - (movi0.pos + 8)));
            EXPECT_EQ(U32(f, x + 12), c.size);
        }
    }

    // hdrl: avih, one strl per stream, odml last (no JUNK inside).
    const size_t streams = e.audio ? 2 : 1;
    ASSERT_EQ(hdrl.kids.size(), 2 + streams);
    const Node& avih = hdrl.kids[0];
    ASSERT_EQ(avih.id, MakeFourcc("avih"));
    ASSERT_EQ(avih.size, 56u);
    const Node& odml = hdrl.kids.back();
    ASSERT_EQ(odml.form, MakeFourcc("odml"));
    ASSERT_EQ(odml.kids.size(), 1u);
    ASSERT_EQ(odml.kids[0].id, MakeFourcc("dmlh"));
    ASSERT_EQ(odml.kids[0].size, 248u);
    EXPECT_EQ(U32(f, odml.kids[0].Data()), chunks[0].size()) << "dmlh counts every frame";

    const int64_t a = avih.Data();
    EXPECT_EQ(U32(f, a), 40000u);
    const uint32_t maxRate = U32(f, a + 4);
    EXPECT_GT(maxRate, 0u);
    EXPECT_EQ(U32(f, a + 12) & 0x910, 0x910u);
    EXPECT_EQ(U32(f, a + 16), firstFrames) << "avih counts the first RIFF's frames";
    EXPECT_EQ(U32(f, a + 24), streams);
    const uint32_t suggested = std::max(largest[0], largest[1]) + 8;
    if (e.partial) {
        EXPECT_GE(U32(f, a + 28), suggested);
    } else {
        EXPECT_EQ(U32(f, a + 28), suggested);
    }
    EXPECT_EQ(U32(f, a + 32), 720u);
    EXPECT_EQ(U32(f, a + 36), 576u);

    Bytes videoFormat = PalBitmapInfo();
    WriteLe32(videoFormat.data() + 16, MakeFourcc("dvsd"));  // biCompression; DVINFO after it kept
    const Bytes formats[2] = {videoFormat, Pcm48kStereo().format};
    for (size_t s = 0; s < streams; ++s) {
        SCOPED_TRACE(s ? "audio stream" : "video stream");
        const Node& strl = hdrl.kids[1 + s];
        ASSERT_EQ(strl.form, MakeFourcc("strl"));
        ASSERT_EQ(strl.kids.size(), 3u);
        const Node& strh = strl.kids[0];
        const Node& strf = strl.kids[1];
        ASSERT_EQ(strh.id, MakeFourcc("strh"));
        ASSERT_EQ(strh.size, 56u);
        ASSERT_EQ(strf.id, MakeFourcc("strf"));
        ASSERT_EQ(strl.kids[2].id, MakeFourcc("indx"));
        ASSERT_EQ(strf.size, formats[s].size());
        EXPECT_TRUE(std::equal(formats[s].begin(), formats[s].end(), f.begin() + strf.Data()));
        const int64_t h = strh.Data();
        uint64_t length = 0;
        for (const StreamChunk& c : chunks[s]) length += s ? c.node->size / 4 : 1;
        EXPECT_EQ(U32(f, h), MakeFourcc(s ? "auds" : "vids"));
        EXPECT_EQ(U32(f, h + 4), s ? 0 : MakeFourcc("dvsd"));
        EXPECT_EQ(U32(f, h + 20), s ? 4u : 1u);          // dwScale
        EXPECT_EQ(U32(f, h + 24), s ? 192000u : 25u);    // dwRate
        EXPECT_EQ(U32(f, h + 32), length);               // dwLength
        const uint32_t strhSuggested = U32(f, h + 36);
        EXPECT_GT(strhSuggested, 0u);
        if (!e.partial && largest[s]) {
            EXPECT_EQ(strhSuggested, largest[s]);
        }
        EXPECT_EQ(U32(f, h + 44), s ? 4u : 0u);          // dwSampleSize
        if (!s) {
            EXPECT_EQ(U64(f, h + 48), 0x024002D000000000ull);  // rcFrame 0,0,720,576
        }
        size_t blocks = 0;
        ASSERT_NO_FATAL_FAILURE(CheckIndexes(f, strl.kids[2], s ? kAudioId : kVideoId, s ? kAudioIx : kVideoIx,
                                             chunks[s], ixNodes[s], e, blocks));
        if (layout) layout->blocks[s] = blocks;
    }
    if (layout) {
        layout->riffs = riffs.size();
        layout->walkedEnd = p;
        layout->headerEnd = movi0.pos + 12;
        layout->maxBytesPerSec = maxRate;
    }
}


AviWriterOptions Options(bool idx1, int64_t riffLimit, uint32_t stdEntries, uint32_t superEntries = 256)
{
    AviWriterOptions o;
    o.writeIdx1 = idx1;
    o.riffLimit = riffLimit;
    o.standardIndexEntries = stdEntries;
    o.superIndexEntries = superEntries;
    o.bufferSize = 64 * 1024;
    return o;
}


// Two audio streams through windows: each frame's two audio chunks and the frame are placed before any is
// filled (as one scattered read fills them), and the file is byte for byte the one of copies. Audio placed
// out of stream order is refused a window, copied, and every stream still gets all its bytes in order.
TEST(AviWriterTest, EveryAudioStreamGetsItsOwnWindowInStreamOrder)
{
    const std::vector<AviAudioStreamDesc> streams = {Pcm48kStereo(), Pcm48kStereo()};
    constexpr int kFrames = 12;
    const auto audioOf = [](size_t s, int k) { return Bytes(kAudioPerPalFrame - (k % 3) * 4, static_cast<uint8_t>(0x20 + 0x10 * s + k)); };
    const auto videoOf = [](int k) { return VideoPayload(k, kPalFrame); };
    // A window needs a frame and its audio in one buffer.
    AviWriterOptions opt = Options(true, 1 << 30, 8);
    opt.bufferSize = 512 * 1024;

    CMemoryByteSink copiedSink;
    {
        CAviWriter w(copiedSink, opt);
        ASSERT_TRUE(w.Begin(PalVideo(), streams));
        for (int k = 0; k < kFrames; ++k) {
            for (size_t s = 0; s < 2; ++s) ASSERT_TRUE(w.AddAudio(s, audioOf(s, k).data(), audioOf(s, k).size()));
            ASSERT_TRUE(w.AddVideo(videoOf(k).data(), kPalFrame));
        }
        ASSERT_TRUE(w.Finish()) << w.Error();
    }
    for (const bool inOrder : {true, false}) {
        SCOPED_TRACE(inOrder ? "in stream order" : "second stream first");
        CMemoryByteSink sink;
        CAviWriter w(sink, opt);
        ASSERT_TRUE(w.Begin(PalVideo(), streams));
        const size_t room = kAudioPerPalFrame + 64;
        for (int k = 0; k < kFrames; ++k) {
            AviWindow audio[2], video;
            const size_t order[2] = {inOrder ? 0u : 1u, inOrder ? 1u : 0u};
            for (size_t s : order) {
                const Bytes a = audioOf(s, k);
                if (!w.ReserveAudio(s, room, kPalFrame, &audio[s])) {
                    EXPECT_FALSE(inOrder) << "frame " << k << " stream " << s;
                    ASSERT_TRUE(w.AddAudio(s, a.data(), a.size()));
                    continue;
                }
                std::copy(a.begin(), a.end(), audio[s].data);
                ASSERT_TRUE(w.SizeWindow(audio[s].id, a.size()));
            }
            const Bytes v = videoOf(k);
            const bool placed = w.ReserveVideo(kPalFrame, &video);
            EXPECT_EQ(placed, inOrder) << "frame " << k;
            if (placed) std::copy(v.begin(), v.end(), video.data);
            for (size_t s : order) {
                if (audio[s].id != 0) {
                    ASSERT_TRUE(w.CommitWindow(audio[s].id, audioOf(s, k).size())) << w.Error();
                }
            }
            ASSERT_TRUE(placed ? w.CommitWindow(video.id, kPalFrame) : w.AddVideo(v.data(), kPalFrame)) << w.Error();
        }
        ASSERT_TRUE(w.Finish()) << w.Error();
        if (inOrder) {
            ASSERT_EQ(sink.Bytes().size(), copiedSink.Bytes().size());
            if (sink.Bytes() != copiedSink.Bytes())
                ADD_FAILURE() << DumpMismatch(copiedSink.Bytes(), sink.Bytes().data(), sink.Bytes().size());
            continue;
        }
        // Out of order: every stream reads back whole, frame for frame, from the chunks of movi.
        const Bytes& f = sink.Bytes();
        int64_t at = FirstMoviChunk(f);
        ASSERT_GT(at, 0);
        std::map<uint32_t, Bytes> chunks;
        while (at + 8 <= static_cast<int64_t>(f.size()) && U32(f, at) != MakeFourcc("idx1")) {
            const uint32_t id = U32(f, at), size = U32(f, at + 4);
            ASSERT_LE(at + 8 + size, static_cast<int64_t>(f.size()));
            chunks[id].insert(chunks[id].end(), f.begin() + at + 8, f.begin() + at + 8 + size);
            at += 8 + size + (size & 1);
        }
        const auto readStream = [&](size_t s) { return chunks[s == 0 ? kVideoId : s == 1 ? kAudioId : MakeFourcc("02wb")]; };
        Bytes video, want[2];
        for (int k = 0; k < kFrames; ++k) {
            const Bytes v = videoOf(k);
            video.insert(video.end(), v.begin(), v.end());
            for (size_t s = 0; s < 2; ++s) {
                const Bytes a = audioOf(s, k);
                want[s].insert(want[s].end(), a.begin(), a.end());
            }
        }
        EXPECT_TRUE(readStream(0) == video);
        EXPECT_TRUE(readStream(1) == want[0]);
        EXPECT_TRUE(readStream(2) == want[1]);
    }
}

}  // namespace

// Two PAL frames with audio, AVI 1 with idx1: the whole header area, the index blocks and idx1, byte for byte.
TEST(AviWriterTest, TinyPalFileMatchesGoldenBytes)
{
    AviWriterOptions opt;
    opt.writeIdx1 = true;
    opt.superIndexEntries = 256;
    Feed feed;
    feed.frames = 2;
    feed.audioBefore = PalAudio;
    const Outcome r = RunWriter(feed, true, opt);
    ASSERT_TRUE(r.finished) << r.error;

    const Bytes header = Cat({
        Hex("'RIFF' ccc90400 'AVI ' 'LIST' 92220000 'hdrl'"),
        // avih: 40000 us/frame, peak 25 * (7688 + 144008) B/s, flags 0x910, 2 frames, 2 streams, 144008, 720x576
        Hex("'avih' 38000000 409c0000 10de3900 00000000 10090000 02000000 00000000 02000000 88320200"
            "d0020000 40020000"),
        Zeros(16),
        Hex("'LIST' b4100000 'strl'"),
        // strh vids dvsd, scale 1 rate 25, length 2, buffer 144000, quality -1, rcFrame 0,0,720,576
        Hex("'strh' 38000000 'vids' 'dvsd' 00000000 00000000 00000000 01000000 19000000 00000000 02000000"
            "80320200 ffffffff 00000000 0000 0000 d002 4002"),
        Hex("'strf' 48000000 28000000 d0020000 40020000 0100 1800 'dvsd' 80320200 00000000 00000000 00000000"
            "00000000 a0a1a2a3 a4a5a6a7 a8a9aaab acadaeaf b0b1b2b3 b4b5b6b7 b8b9babb bcbdbebf"),
        // indx: one block, ix00 at 313644, 48 bytes, 2 frames
        Hex("'indx' 18100000 0400 00 00 01000000 '00dc' 00000000 00000000 00000000"
            "2cc90400 00000000 30000000 02000000"),
        Zeros(255 * 16),
        Hex("'LIST' 7e100000 'strl'"),
        // strh auds, scale 4 rate 192000, length 3840 sample frames, buffer 7680, sample size 4
        Hex("'strh' 38000000 'auds' 00000000 00000000 00000000 00000000 04000000 00ee0200 00000000 000f0000"
            "001e0000 ffffffff 04000000 00000000 00000000"),
        Hex("'strf' 12000000 0100 0200 80bb0000 00ee0200 0400 1000 0000"),
        Hex("'indx' 18100000 0400 00 00 01000000 '01wb' 00000000 00000000 00000000"
            "5cc90400 00000000 30000000 000f0000"),
        Zeros(255 * 16),
        Hex("'LIST' 04010000 'odml' 'dmlh' f8000000 02000000"),
        Zeros(244),
        Hex("'JUNK' 52050000"),
        Zeros(1362),
        Hex("'LIST' 84a10400 'movi'"),
    });
    ASSERT_EQ(header.size(), 10252u);
    ExpectBytesAt(r.file, 0, header);
    ExpectBytesAt(r.file, 10252, Hex("'01wb' 001e0000"));
    ExpectBytesAt(r.file, 17940, Hex("'00dc' 80320200"));

    const Bytes tail = Hex(
        // ix00: base = first frame's chunk header (17940); entries 8 and 151704, 144000 bytes each
        "'ix00' 28000000 0200 00 01 02000000 '00dc' 14460000 00000000 00000000"
        "08000000 80320200 98500200 80320200"
        // ix01: base = first audio chunk header (10252)
        "'ix01' 28000000 0200 00 01 02000000 '01wb' 0c280000 00000000 00000000"
        "08000000 001e0000 98500200 001e0000"
        // idx1: offsets from the 'movi' fourcc, all key
        "'idx1' 40000000"
        "'01wb' 10000000 04000000 001e0000  '00dc' 10000000 0c1e0000 80320200"
        "'01wb' 10000000 94500200 001e0000  '00dc' 10000000 9c6e0200 80320200");
    ASSERT_EQ(r.file.size(), 313644u + tail.size());
    ExpectBytesAt(r.file, 313644, tail);
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The first frame's recording date lands as IDIT at the end of hdrl and ICRD in a LIST INFO after it, in
// room the undated header gives to its JUNK: everything else is the golden file's, byte for byte, also
// when the header went out before the date was known.
TEST(AviWriterTest, TheRecordingDateTakesTheRoomKeptForItBeforeMovi)
{
    for (const size_t buffer : {size_t{kWriteBehindBufferBytes}, size_t{4096}}) {
        SCOPED_TRACE("buffer " + std::to_string(buffer));
        AviWriterOptions opt;
        opt.writeIdx1 = true;
        opt.superIndexEntries = 256;
        opt.bufferSize = buffer;
        Feed feed;
        feed.frames = 2;
        feed.audioBefore = PalAudio;
        const Outcome undated = RunWriter(feed, true, opt);
        feed.recorded = DvRecordingTime{2004, 5, 6, 7, 8, 9};
        const Outcome dated = RunWriter(feed, true, opt);
        ASSERT_TRUE(undated.finished && dated.finished) << undated.error << dated.error;
        ASSERT_EQ(dated.file.size(), undated.file.size());

        ExpectBytesAt(undated.file, 8870, Hex("'JUNK' 52050000"));
        ExpectBytesAt(dated.file, 12, Hex("'LIST' b4220000 'hdrl'"));
        ExpectBytesAt(dated.file, 8870,
                      Cat({Hex("'IDIT' 1a000000"), Text("Thu May 06 07:08:09 2004\n"), Zeros(1),
                           Hex("'LIST' 18000000 'INFO' 'ICRD' 0b000000"), Text("2004-05-06"), Zeros(2),
                           Hex("'JUNK' 10050000"), Zeros(0x510), Hex("'LIST' 84a10400 'movi'")}));
        // Apart from hdrl's size and the room after it, the files are the same.
        Bytes rest = dated.file;
        std::copy(undated.file.begin() + 8870, undated.file.begin() + 10240, rest.begin() + 8870);
        std::copy(undated.file.begin() + 16, undated.file.begin() + 20, rest.begin() + 16);
        if (rest != undated.file) ADD_FAILURE() << DumpMismatch(undated.file, rest.data(), rest.size());
    }
}

TEST(AviWriterTest, DigitizingDatesAreWrittenAsCapturePrograms)
{
    const struct {
        DvRecordingTime time;
        const char* idit;
        const char* icrd;
    } cases[] = {
        {{2004, 5, 6, 7, 8, 9}, "Thu May 06 07:08:09 2004\n", "2004-05-06"},
        {{1975, 1, 1, 0, 0, 0}, "Wed Jan 01 00:00:00 1975\n", "1975-01-01"},
        {{2000, 2, 29, 23, 59, 59}, "Tue Feb 29 23:59:59 2000\n", "2000-02-29"},
        {{2074, 12, 31, 12, 30, 1}, "Mon Dec 31 12:30:01 2074\n", "2074-12-31"},
        {{2005, 11, 12, 18, 30, 0}, "Sat Nov 12 18:30:00 2005\n", "2005-11-12"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AviDigitizingDate(c.time), c.idit);
        EXPECT_EQ(AviCreationDate(c.time), c.icrd);
    }
}

struct WholeFileCase {
    const char* name;
    bool audio;
    AviWriterOptions opt;
    Feed feed;
    bool expectAvix;
};

// Files of every shape are walked and checked against what was fed: layout, interleave, indexes, counts.
TEST(AviWriterTest, WholeFilesAreConsistent)
{
    Feed avi1;
    avi1.frames = 12;
    avi1.audioBefore = PalAudio;

    Feed extents = avi1;
    extents.frames = 24;

    Feed oddVideoOnly;
    oddVideoOnly.frames = 20;
    oddVideoOnly.videoSize = [](int k) { return size_t{kPalFrame} + 1 - static_cast<size_t>(k % 3); };
    oddVideoOnly.key = [](int k) { return k % 4 == 0; };

    Feed irregular;
    irregular.frames = 20;
    irregular.audioBefore = [](int k) -> std::vector<size_t> {
        if (k % 5 == 0) return {};
        return {4 * static_cast<size_t>(k % 7 + 1), 4096, 4 * static_cast<size_t>(k)};
    };
    irregular.audioAfter = {4000, 4};

    const WholeFileCase cases[] = {
        {"AVI 1 with idx1", true, Options(true, 0x40000000, 8), avi1, false},
        {"OpenDML, several extents", true, Options(false, 1 << 20, 8), extents, true},
        {"OpenDML with idx1, odd sizes, delta frames, video only", false, Options(true, 1 << 20, 5), oddVideoOnly, true},
        {"irregular audio pieces and audio after the last frame", true, Options(true, 1 << 20, 3), irregular, true},
    };
    for (const WholeFileCase& c : cases) {
      for (const bool windows : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (windows ? ", through windows" : ", copied"));
        Feed feed = c.feed;
        feed.windows = windows;
        const Outcome r = RunWriter(feed, c.audio, c.opt);
        ASSERT_TRUE(r.finished) << r.error;
        Layout layout;
        ASSERT_NO_FATAL_FAILURE(CheckFile(r.file, r.want, {c.opt, c.audio, false}, &layout));
        uint64_t audioBytes = 0;
        for (const ChunkWant& w : r.want) audioBytes += w.id == kAudioId ? w.data.size() : 0;
        EXPECT_EQ(r.audioAccepted, audioBytes);
        if (c.expectAvix) {
            EXPECT_GE(layout.riffs, 3u);
        } else {
            EXPECT_EQ(layout.riffs, 1u);
        }
        EXPECT_GT(layout.blocks[0], 1u);
        if (c.audio) {
            EXPECT_GT(layout.blocks[1], 1u);
        }
      }
    }
}

// Chunks read into their windows make the same file as chunks copied in, byte for byte, while no RIFF
// boundary is near (a window keeps room for the largest audio it may get, so an extent may start earlier).
TEST(AviWriterTest, WindowsWriteTheSameBytesAsCopies)
{
    Feed feed;
    feed.frames = 40;
    feed.audioBefore = [](int k) -> std::vector<size_t> {
        if (k == 39) return {kAudioPerPalFrame, 70000 * 4, 4};  // a tail larger than one window
        return {kAudioPerPalFrame};
    };
    const AviWriterOptions opt = Options(true, 0x40000000, 8);
    const Outcome copied = RunWriter(feed, true, opt);
    feed.windows = true;
    g_windowsPlaced = 0;
    const Outcome placed = RunWriter(feed, true, opt);
    EXPECT_GE(g_windowsPlaced, 2u * 39) << "every frame and its audio went into a window";
    ASSERT_TRUE(copied.finished) << copied.error;
    ASSERT_TRUE(placed.finished) << placed.error;
    ASSERT_EQ(placed.file.size(), copied.file.size());
    if (placed.file != copied.file) ADD_FAILURE() << DumpMismatch(copied.file, placed.file.data(), placed.file.size());
}

// A RIFF is closed only when the next frame with its audio would not fit, and never passes the limit. Small
// chunks make the first RIFF's idx1 larger than a frame, so its room must be planned.
TEST(AviWriterTest, RiffSwitchesOnlyWhenTheNextFrameWouldNotFit)
{
    for (const bool idx1 : {false, true}) {
        SCOPED_TRACE(idx1 ? "with idx1" : "without idx1");
        const AviWriterOptions opt = Options(idx1, 64 * 1024, 8);
        Feed feed;
        feed.frames = 200;
        feed.videoSize = [](int) { return size_t{1000}; };
        feed.audioBefore = [](int) { return std::vector<size_t>{40}; };
        const Outcome r = RunWriter(feed, true, opt);
        ASSERT_TRUE(r.finished) << r.error;
        Layout layout;
        ASSERT_NO_FATAL_FAILURE(CheckFile(r.file, r.want, {opt, true, false}, &layout));
        ASSERT_GE(layout.riffs, 3u);
        const int64_t pair = 8 + 40 + 8 + 1000;
        const int64_t blocks = 2 * (32 + 8 * 8);
        for (int64_t p = 0; p < static_cast<int64_t>(r.file.size());) {
            const int64_t riffBytes = int64_t{U32(r.file, p + 4)} + 8;
            const bool last = p + riffBytes == static_cast<int64_t>(r.file.size());
            const int64_t idx1Growth = idx1 && p == 0 ? 32 : 0;
            if (!last) {
                EXPECT_GT(riffBytes + pair + blocks + idx1Growth, opt.riffLimit) << "RIFF at " << p;
            }
            p += riffBytes;
        }
    }
}

// The peak data rate is that of the busiest second, not the average.
TEST(AviWriterTest, MaxBytesPerSecIsTheBusiestSecond)
{
    Feed feed;
    feed.frames = 60;
    feed.audioBefore = PalAudio;
    feed.videoSize = [](int k) { return size_t{k >= 25 && k < 50 ? 2 * kPalFrame : kPalFrame}; };
    const Outcome r = RunWriter(feed, true, Options(false, 0x40000000, 4096));
    ASSERT_TRUE(r.finished) << r.error;
    Layout layout;
    ASSERT_NO_FATAL_FAILURE(CheckFile(r.file, r.want, {Options(false, 0x40000000, 4096), true, false}, &layout));
    EXPECT_EQ(layout.maxBytesPerSec, 25u * (8 + kAudioPerPalFrame + 8 + 2 * kPalFrame));
}

// A sink that fills up: the writer stops at the first refused write, reports it, and leaves a file whose
// headers describe the part that was written.
TEST(AviWriterTest, FullSinkFailsCleanlyAndLeavesAReadablePrefix)
{
    const AviWriterOptions opt = Options(true, 1 << 20, 8);
    Feed feed;
    feed.frames = 24;
    feed.audioBefore = PalAudio;
    const Outcome whole = RunWriter(feed, true, opt);
    ASSERT_TRUE(whole.finished) << whole.error;
    const int64_t size = static_cast<int64_t>(whole.file.size());
    Layout layout;
    ASSERT_NO_FATAL_FAILURE(CheckFile(whole.file, whole.want, {opt, true, false}, &layout));

    for (const int64_t limit : {int64_t{100}, layout.headerEnd + 10, size * 3 / 10, size / 2, size * 9 / 10, size - 16})
      for (const bool windows : {false, true}) {
        SCOPED_TRACE("sink limit " + std::to_string(limit) + (windows ? ", through windows" : ", copied"));
        feed.windows = windows;
        const Outcome r = RunWriter(feed, true, opt, limit);
        EXPECT_FALSE(r.finished);
        EXPECT_TRUE(r.failed);
        EXPECT_NE(r.error.find("failed"), std::string::npos) << r.error;
        EXPECT_LE(static_cast<int64_t>(r.file.size()), limit);
        if (static_cast<int64_t>(r.file.size()) < layout.headerEnd) continue;
        Layout cut;
        ASSERT_NO_FATAL_FAILURE(CheckFile(r.file, r.want, {opt, true, true}, &cut));
        // The headers describe all that was written but the last chunks, cut by the failed write.
        const int64_t lastItems = 2 * (8 + kPalFrame) + 2 * (32 + 8 * 8) + 24;
        EXPECT_GE(cut.walkedEnd + lastItems, static_cast<int64_t>(r.file.size()));
    }
}

// Windows given back unfilled (a run stopped between the read and the write) leave a file that holds
// exactly the chunks committed: a dropped frame takes its place back, the audio in front of it stays.
TEST(AviWriterTest, DroppedWindowsLeaveOnlyWhatWasCommitted)
{
    enum Drop { AudioAlone, AudioAndFrame, FrameOnly, AudioAfterItsFrameWasPlaced };
    for (const Drop drop : {AudioAlone, AudioAndFrame, FrameOnly, AudioAfterItsFrameWasPlaced}) {
        SCOPED_TRACE(testing::Message() << "case " << drop);
        AviWriterOptions opt = Options(true, 0x40000000, 8);
        opt.bufferSize = 512 * 1024;
        CMemoryByteSink sink;
        std::vector<ChunkWant> want;
        uint64_t counter = 0;
        {
            CAviWriter w(sink, opt);
            AviAudioStreamDesc audio = Pcm48kStereo();
            ASSERT_TRUE(w.Begin(PalVideo(), &audio));
            for (int k = 0; k < 5; ++k) {
                const Bytes a = AudioPayload(counter, kAudioPerPalFrame);
                const Bytes v = VideoPayload(k, kPalFrame);
                ASSERT_TRUE(PutThroughWindows(w, {a}, v, true));
                want.push_back({kAudioId, a, true});
                want.push_back({kVideoId, v, true});
            }
            AviWindow a, v;
            ASSERT_TRUE(w.ReserveAudio(64 * 1024, kPalFrame, &a));
            ASSERT_TRUE(w.SizeWindow(a.id, kAudioPerPalFrame));
            const Bytes sound = AudioPayload(counter, kAudioPerPalFrame);
            std::copy(sound.begin(), sound.end(), a.data);
            if (drop != AudioAlone) {
                ASSERT_TRUE(w.ReserveVideo(kPalFrame, &v));
                EXPECT_FALSE(w.SizeWindow(a.id, 4)) << "the audio cannot change once its frame is placed";
            }
            if (drop == AudioAlone || drop == AudioAndFrame) {
                if (v.id) w.DropWindow(v.id);
                w.DropWindow(a.id);
            } else if (drop == FrameOnly) {
                ASSERT_TRUE(w.CommitWindow(a.id, kAudioPerPalFrame));
                w.DropWindow(v.id);
                want.push_back({kAudioId, sound, true});
            } else {
                // Given back out of order: the audio stays, as silence, and the frame behind it is written.
                w.DropWindow(a.id);
                const Bytes frame = VideoPayload(5, kPalFrame);
                std::copy(frame.begin(), frame.end(), v.data);
                ASSERT_TRUE(w.CommitWindow(v.id, kPalFrame));
                want.push_back({kAudioId, Bytes(kAudioPerPalFrame, 0), true});
                want.push_back({kVideoId, frame, true});
            }
            ASSERT_TRUE(w.Finish()) << w.Error();
        }
        ASSERT_NO_FATAL_FAILURE(CheckFile(sink.Bytes(), want, {opt, true, false}));
    }
}

// A disk fills up in the middle of a write: the bytes up to the limit land, then the write fails. The
// headers then describe the whole chunks that landed, also when that was the very first buffer.
class CShortWriteSink final : public IByteSink {
public:
    explicit CShortWriteSink(int64_t limit) : m_limit(limit) {}
    bool WriteAt(int64_t offset, const void* data, size_t n) override
    {
        const int64_t fits = std::clamp<int64_t>(m_limit - offset, 0, static_cast<int64_t>(n));
        m_memory.WriteAt(offset, data, static_cast<size_t>(fits));
        return fits == static_cast<int64_t>(n);
    }
    int64_t Length() const override { return m_memory.Length(); }
    Bytes& File() { return m_memory.Bytes(); }

private:
    int64_t m_limit;
    CMemoryByteSink m_memory;
};

TEST(AviWriterTest, AWriteThatLandsInPartStillLeavesHeadersForWhatLanded)
{
    Feed feed;
    feed.frames = 24;
    feed.audioBefore = PalAudio;
    AviWriterOptions opt = Options(true, 1 << 20, 8);
    opt.bufferSize = 2 * 1024 * 1024;  // the first buffer holds every frame that lands
    for (const bool windows : {false, true})
        for (const int64_t limit : {int64_t{400000}, int64_t{1000000}, int64_t{2500000}}) {
            SCOPED_TRACE(testing::Message() << "limit " << limit << (windows ? ", through windows" : ", copied"));
            feed.windows = windows;
            CShortWriteSink sink(limit);
            std::vector<ChunkWant> want;
            {
                CAviWriter w(sink, opt);
                FeedWriter(w, feed, true, want);
                EXPECT_FALSE(w.Finish());
                EXPECT_NE(w.Error().find("failed"), std::string::npos) << w.Error();
            }
            EXPECT_EQ(static_cast<int64_t>(sink.File().size()), limit);
            Layout cut;
            ASSERT_NO_FATAL_FAILURE(CheckFile(sink.File(), want, {opt, true, true}, &cut));
            // Only the chunks cut by the limit are left out.
            EXPECT_GE(cut.walkedEnd + 2 * (8 + int64_t{kPalFrame}) + 2 * (32 + 8 * 8) + 24, limit);
        }
}

// After a failure every call returns false at once and writes nothing.
TEST(AviWriterTest, CallsAfterAFailedWriteReturnFalse)
{
    CMemoryByteSink sink(12000);  // the headers go out, the first frame does not
    AviWriterOptions opt = Options(false, 1 << 20, 8);
    opt.bufferSize = 4096;
    CAviWriter w(sink, opt);
    AviAudioStreamDesc audio = Pcm48kStereo();
    ASSERT_TRUE(w.Begin(PalVideo(), &audio));
    const Bytes v = VideoPayload(0, kPalFrame);
    EXPECT_FALSE(w.AddVideo(v.data(), v.size()));
    ASSERT_TRUE(w.Failed());
    const std::string error = w.Error();
    EXPECT_NE(error.find("at offset 8192"), std::string::npos) << error;
    const Bytes written = sink.Bytes();
    EXPECT_FALSE(w.AddAudio(v.data(), 4));
    EXPECT_FALSE(w.AddVideo(v.data(), v.size()));
    EXPECT_FALSE(w.Finish());
    EXPECT_EQ(w.Error(), error) << "the first error is kept";
    EXPECT_EQ(w.VideoFrames(), 0u);
    EXPECT_EQ(sink.Bytes(), written) << "nothing more is written";
}

struct RefusalCase {
    const char* name;
    bool audio;
    AviWriterOptions opt;
    Feed feed;
    uint64_t framesKept;
    const char* errorPart;
};

// Chunks the layout cannot take are refused before any byte of them is written; the file stays complete.
TEST(AviWriterTest, LayoutRefusalsKeepTheFileComplete)
{
    Feed tiny;
    tiny.frames = 300;
    tiny.videoSize = [](int) { return size_t{10}; };
    Feed huge;
    huge.frames = 3;
    huge.videoSize = [](int k) { return size_t{k == 2 ? 200000u : 1000u}; };
    Feed hugeWithAudio = huge;
    hugeWithAudio.audioBefore = PalAudio;

    const RefusalCase cases[] = {
        {"super index full", false, Options(false, 0x40000000, 1, 1), tiny, 256, "super index"},
        {"super index full, with idx1", false, Options(true, 0x40000000, 1, 1), tiny, 256, "super index"},
        {"chunk larger than a RIFF", false, Options(true, 100000, 4), huge, 2, "do not fit"},
        // The audio added for the refused frame is still written, as the last chunk.
        {"chunk larger than a RIFF, audio waiting", true, Options(true, 100000, 4), hugeWithAudio, 2, "do not fit"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome r = RunWriter(c.feed, c.audio, c.opt);
        EXPECT_FALSE(r.finished);
        EXPECT_TRUE(r.failed);
        EXPECT_NE(r.error.find(c.errorPart), std::string::npos) << r.error;
        EXPECT_EQ(r.framesAccepted, c.framesKept);
        ASSERT_NO_FATAL_FAILURE(CheckFile(r.file, r.want, {c.opt, c.audio, false}));
    }
}

// Records every WriteAt to check how the output reaches the sink.
class CRecordingSink final : public IByteSink {
public:
    struct Write {
        int64_t offset;
        size_t size;
    };
    bool WriteAt(int64_t offset, const void* data, size_t n) override
    {
        writes.push_back({offset, n});
        return memory.WriteAt(offset, data, n);
    }
    std::vector<Write> writes;
    CMemoryByteSink memory;
};

// Data goes out in buffer-sized sequential writes, each byte once; only headers are rewritten in place.
TEST(AviWriterTest, DataIsWrittenOnceInLargeSequentialWrites)
{
    const AviWriterOptions opt = Options(true, 1 << 20, 8);
    CRecordingSink sink;
    Feed feed;
    feed.frames = 24;
    feed.audioBefore = PalAudio;
    std::vector<ChunkWant> want;
    {
        CAviWriter w(sink, opt);
        FeedWriter(w, feed, true, want);
        ASSERT_TRUE(w.Finish()) << w.Error();
    }
    const Bytes& f = sink.memory.Bytes();
    Layout layout;
    ASSERT_NO_FATAL_FAILURE(CheckFile(f, want, {opt, true, false}, &layout));
    ASSERT_GE(layout.riffs, 3u);

    // Places that may be rewritten: the header area, and the sizes at the head of each RIFF 'AVIX'.
    std::vector<std::pair<int64_t, int64_t>> patchable{{0, layout.headerEnd}};
    for (int64_t p = 0; p < static_cast<int64_t>(f.size()); p += int64_t{U32(f, p + 4)} + 8)
        if (p > 0) patchable.push_back({p + 4, p + 20});
    const auto inPatchable = [&](int64_t from, int64_t to) {
        return std::any_of(patchable.begin(), patchable.end(),
                           [&](const auto& r) { return from >= r.first && to <= r.second; });
    };

    int64_t sequentialEnd = 0;
    std::vector<size_t> sequentialSizes;
    for (const auto& wr : sink.writes) {
        const int64_t end = wr.offset + static_cast<int64_t>(wr.size);
        if (wr.offset == sequentialEnd) {
            sequentialSizes.push_back(wr.size);
            sequentialEnd = end;
        } else {
            EXPECT_TRUE(inPatchable(wr.offset, end)) << "rewrite of [" << wr.offset << ", " << end << ")";
        }
    }
    EXPECT_EQ(sequentialEnd, static_cast<int64_t>(f.size()));
    for (size_t i = 0; i + 1 < sequentialSizes.size(); ++i) EXPECT_EQ(sequentialSizes[i], opt.bufferSize) << i;
    ASSERT_FALSE(sink.writes.empty());
    EXPECT_EQ(sink.writes.back().offset, 0);
    EXPECT_EQ(static_cast<int64_t>(sink.writes.back().size), layout.headerEnd) << "headers rewritten last";
}

// Arguments the writer cannot honour are refused with a reason and nothing is written.
TEST(AviWriterTest, RefusesBadArguments)
{
    struct Case {
        const char* name;
        std::function<bool(CAviWriter&)> act;
        AviWriterOptions opt;
    };
    const auto begin = [](AviVideoStreamDesc v, std::optional<AviAudioStreamDesc> a) {
        return [v, a](CAviWriter& w) { return w.Begin(v, a ? &*a : nullptr); };
    };
    const auto video = [](const std::function<void(AviVideoStreamDesc&)>& change) {
        AviVideoStreamDesc v = PalVideo();
        change(v);
        return v;
    };
    AviAudioStreamDesc zeroAlign = Pcm48kStereo();
    zeroAlign.format[12] = 0;
    const Bytes frame = VideoPayload(0, 100);
    const auto thenVideo = [&](size_t n) {
        return [&frame, n](CAviWriter& w) { return w.Begin(PalVideo(), nullptr) && w.AddVideo(frame.data(), n); };
    };
    AviWriterOptions badLimit;
    badLimit.riffLimit = int64_t{1} << 32;
    AviWriterOptions smallLimit;
    smallLimit.riffLimit = 4096;
    AviWriterOptions noEntries;
    noEntries.standardIndexEntries = 0;

    const Case cases[] = {
        {"zero rate", begin(video([](auto& v) { v.rate = 0; }), std::nullopt), {}},
        {"zero scale", begin(video([](auto& v) { v.scale = 0; }), std::nullopt), {}},
        {"short BITMAPINFOHEADER", begin(video([](auto& v) { v.format.resize(39); }), std::nullopt), {}},
        {"zero block align", begin(PalVideo(), zeroAlign), {}},
        {"short WAVEFORMATEX", begin(PalVideo(), AviAudioStreamDesc{Bytes(15)}), {}},
        {"RIFF limit of 4 GiB", begin(PalVideo(), std::nullopt), badLimit},
        {"RIFF limit below the headers", begin(PalVideo(), std::nullopt), smallLimit},
        {"no standard index entries", begin(PalVideo(), std::nullopt), noEntries},
        {"video before Begin", [&](CAviWriter& w) { return w.AddVideo(frame.data(), frame.size()); }, {}},
        {"Begin twice", [](CAviWriter& w) { return w.Begin(PalVideo(), nullptr) && w.Begin(PalVideo(), nullptr); }, {}},
        {"empty video chunk", thenVideo(0), {}},
        {"audio without an audio stream",
         [&](CAviWriter& w) { return w.Begin(PalVideo(), nullptr) && w.AddAudio(frame.data(), 4); }, {}},
        {"audio not in whole sample frames",
         [&](CAviWriter& w) {
             const AviAudioStreamDesc a = Pcm48kStereo();
             return w.Begin(PalVideo(), &a) && w.AddAudio(frame.data(), 6);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMemoryByteSink sink;
        CAviWriter w(sink, c.opt);
        EXPECT_FALSE(c.act(w));
        EXPECT_TRUE(w.Failed());
        EXPECT_FALSE(w.Error().empty());
        const size_t before = sink.Bytes().size();
        EXPECT_EQ(before, 0u) << "nothing reaches the sink before the buffer fills";
        w.Finish();
        EXPECT_TRUE(w.Failed());
    }
}

// A sink that keeps only the first bytes, for outputs too long to hold.
class CHeadSink final : public IByteSink {
public:
    explicit CHeadSink(size_t keep) : head(keep) {}
    bool WriteAt(int64_t offset, const void* data, size_t n) override
    {
        const auto* p = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < n && offset + static_cast<int64_t>(i) < static_cast<int64_t>(head.size()); ++i)
            head[static_cast<size_t>(offset) + i] = p[i];
        end = std::max(end, offset + static_cast<int64_t>(n));
        return true;
    }
    Bytes head;
    int64_t end = 0;
};

// Ten hours of NTSC with audio fit the default index room. Tiny chunks keep the run short.
TEST(AviWriterTest, TenHoursOfNtscFitTheDefaultIndexes)
{
    constexpr uint32_t kFrames = 10 * 3600 * 30;  // more than 10 h at 29.97 frames per second
    CHeadSink sink(64 * 1024);
    AviVideoStreamDesc v = PalVideo();
    v.rate = 30000;
    v.scale = 1001;
    v.height = 480;
    const AviAudioStreamDesc a = Pcm48kStereo();
    CAviWriter w(sink);
    ASSERT_TRUE(w.Begin(v, &a));
    const uint8_t bytes[4] = {1, 2, 3, 4};
    bool ok = true;
    for (uint32_t k = 0; k < kFrames && ok; ++k) ok = w.AddAudio(bytes, 4) && w.AddVideo(bytes, 2);
    ASSERT_TRUE(ok) << w.VideoFrames() << ": " << w.Error();
    ASSERT_TRUE(w.Finish()) << w.Error();
    EXPECT_EQ(sink.end, w.BytesWritten());

    std::vector<Node> top;
    const int64_t hdrlEnd = 12 + 8 + int64_t{U32(sink.head, 16)};
    ASSERT_LT(hdrlEnd, static_cast<int64_t>(sink.head.size()));
    ASSERT_EQ(Walk(sink.head, 12, hdrlEnd, top), "");
    const Node& hdrl = top.at(0);
    const Node& dmlh = hdrl.kids.back().kids.at(0);
    EXPECT_EQ(U32(sink.head, dmlh.Data()), kFrames);
    for (size_t s = 0; s < 2; ++s) {
        const Node& strl = hdrl.kids.at(1 + s);
        EXPECT_EQ(U32(sink.head, strl.kids.at(0).Data() + 32), kFrames) << "strh.dwLength";
        const Node& indx = strl.kids.at(2);
        EXPECT_EQ(indx.size, 24u + 16 * 1024);
        EXPECT_EQ(U32(sink.head, indx.Data() + 4), (kFrames + 4095) / 4096) << "blocks in use";
    }
}

// Two stereo pairs: three streams in the header, each audio stream with its own strh length and super
// index, and before every frame one chunk per audio stream in stream order.
TEST(AviWriterTest, EveryAudioStreamGetsItsChunkBeforeEachFrame)
{
    CMemoryByteSink sink;
    CAviWriter w(sink, Options(true, 1 << 30, 4096));
    ASSERT_TRUE(w.Begin(PalVideo(), std::vector<AviAudioStreamDesc>{Pcm48kStereo(), Pcm48kStereo()}));
    const Bytes frame(kPalFrame, 0x11);
    const Bytes first(7680, 0x22), second(7680, 0x33);
    for (int k = 0; k < 3; ++k) {
        ASSERT_TRUE(w.AddAudio(1, second.data(), second.size()));  // the order of adding does not matter
        ASSERT_TRUE(w.AddAudio(0, first.data(), first.size()));
        ASSERT_TRUE(w.AddVideo(frame.data(), frame.size()));
    }
    CMemoryByteSink other;
    CAviWriter two(other);
    ASSERT_TRUE(two.Begin(PalVideo(), std::vector<AviAudioStreamDesc>{Pcm48kStereo(), Pcm48kStereo()}));
    EXPECT_FALSE(two.AddAudio(2, first.data(), first.size()));  // no third stream
    ASSERT_TRUE(w.Finish());
    const Bytes& f = sink.Bytes();

    EXPECT_EQ(U32(f, 12 + 12 + 8 + 24), 3u);  // avih.dwStreams
    std::vector<int64_t> strh;
    for (size_t i = 0; i + 4 <= f.size() && strh.size() < 3; i += 2)  // chunks are 2-byte aligned
        if (U32(f, static_cast<int64_t>(i)) == MakeFourcc("strh")) strh.push_back(static_cast<int64_t>(i) + 8);
    ASSERT_EQ(strh.size(), 3u);
    EXPECT_EQ(U32(f, strh[0]), MakeFourcc("vids"));
    for (int s = 1; s <= 2; ++s) {
        EXPECT_EQ(U32(f, strh[static_cast<size_t>(s)]), MakeFourcc("auds"));
        EXPECT_EQ(U32(f, strh[static_cast<size_t>(s)] + 32), 3u * 1920u) << s;  // dwLength in sample frames
    }

    std::vector<uint32_t> ids;
    const int64_t movi = FirstMoviChunk(f);
    ASSERT_GT(movi, 0);
    for (int64_t at = movi; at + 8 <= static_cast<int64_t>(f.size()) && ids.size() < 9;) {
        ids.push_back(U32(f, at));
        const uint32_t size = U32(f, at + 4);
        const uint8_t firstByte = f[static_cast<size_t>(at + 8)];
        if (ids.back() == MakeFourcc("01wb")) {
            EXPECT_EQ(firstByte, 0x22);
        } else if (ids.back() == MakeFourcc("02wb")) {
            EXPECT_EQ(firstByte, 0x33);
        }
        at += 8 + size + (size & 1);
    }
    const std::vector<uint32_t> want = {MakeFourcc("01wb"), MakeFourcc("02wb"), kVideoId, MakeFourcc("01wb"),
                                        MakeFourcc("02wb"), kVideoId,           MakeFourcc("01wb"), MakeFourcc("02wb"),
                                        kVideoId};
    EXPECT_EQ(ids, want);
    // Each stream's super index names its own chunks: ix01 and ix02 follow the movi data.
    bool ix02 = false;
    for (size_t i = 0; i + 4 <= f.size(); i += 2) ix02 = ix02 || U32(f, static_cast<int64_t>(i)) == MakeFourcc("ix02");
    EXPECT_TRUE(ix02);
}
