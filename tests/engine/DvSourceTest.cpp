// Type-1 DV AVIs, raw DV, DV FOURCC spellings, several audio streams and silent clips, through the engine
// with the FFmpeg DV audio decoder; the targets are read back chunk by chunk.
#include "engine/ConversionEngine.h"
#include "platform/dvaudio/DvAudioModule.h"
#include "platform/media/AviParser.h"
#include "platform/media/DvSplitter.h"
#include "platform/system/File.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/DamageWords.h"
#include "tests/support/FakeVolumeServices.h"
#include "tests/support/MemoryByteStream.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>

namespace {

class CFixedTicks final : public ITickSource {
public:
    uint32_t Now() override { return 1000; }
};

struct DvSource : testing::Test {
    CFakeVolumeServices volumes;
    CFixedTicks ticks;
    CConversionEngine engine{volumes, ticks};
    CRecordingProgress progress;

    DvSource() { EnableDvSources(engine.Graph(), ZELMAR_DVAUDIO_MODULE); }
    std::string Source(const std::string& name, const fixture::Recipe& recipe) { return WriteFile(name, fixture::Build(recipe)); }
};

fixture::Recipe DvRecipe(fixture::Layout layout, fixture::Tv tv = fixture::Tv::Pal, uint32_t rate = 48000, int frames = 12)
{
    fixture::Recipe r;
    r.layout = layout;
    r.tv = tv;
    r.audioRate = rate;
    r.frames = frames;
    return r;
}

// A target's streams: the video chunks, and per audio stream its bytes and its chunk sizes.
struct Streams {
    bool ok = false;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::vector<uint8_t>> audio;
    std::vector<std::vector<uint32_t>> audioChunks;
    std::vector<uint32_t> fourccs;
};

Streams ReadStreams(const std::string& path)
{
    Streams out;
    CFile file;
    AviFileInfo info;
    if (!file.OpenRead(path) || ParseAvi(file, info) != AviParseStatus::Ok) return out;
    for (const AviStreamInfo& si : info.streams) {
        const bool video = si.fccType == MakeFourcc("vids");
        if (video) out.fourccs.push_back(si.fccHandler);
        std::vector<uint8_t> all;
        std::vector<uint32_t> sizes;
        for (const AviChunkRef& c : si.chunks) {
            std::vector<uint8_t> bytes(c.size);
            if (!file.ReadAt(c.offset, bytes.data(), bytes.size())) return out;
            if (video) out.frames.push_back(bytes);
            all.insert(all.end(), bytes.begin(), bytes.end());
            sizes.push_back(c.size);
        }
        if (!video) {
            out.audio.push_back(std::move(all));
            out.audioChunks.push_back(std::move(sizes));
        }
    }
    out.ok = true;
    return out;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find("\r\n")); }

// Every kind of DV audio we read, in both containers: the frames go through unchanged, the audio is what
// the frames hold, and each frame's audio is the chunk before it (1600/1602-style counts included), all
// without a copy through a second buffer.
TEST_F(DvSource, Type1AndRawDvGiveTheirFramesAndTheAudioInsideThemFrameForFrame)
{
    using fixture::Layout;
    using fixture::Tv;
    struct Case {
        const char* what;
        Layout layout;
        Tv tv;
        uint32_t rate;
        bool twelveBit;
        const char* description;
        bool unlocked = false;
    } cases[] = {
        {"type 1 PAL 48 kHz", Layout::Type1, Tv::Pal, 48000, false, "Microsoft DV AVI type 1 (PAL)"},
        {"type 1 NTSC 48 kHz", Layout::Type1, Tv::Ntsc, 48000, false, "Microsoft DV AVI type 1 (NTSC)"},
        {"type 1 PAL 44.1 kHz", Layout::Type1, Tv::Pal, 44100, false, "Microsoft DV AVI type 1 (PAL)"},
        {"type 1 NTSC 32 kHz", Layout::Type1, Tv::Ntsc, 32000, false, "Microsoft DV AVI type 1 (NTSC)"},
        {"type 1 PAL 12-bit 4 channels", Layout::Type1, Tv::Pal, 0, true, "Microsoft DV AVI type 1 (PAL)"},
        {"type 1 without audio", Layout::Type1, Tv::Pal, 0, false, "Microsoft DV AVI type 1 (PAL), no audio"},
        {"raw PAL 48 kHz", Layout::RawDv, Tv::Pal, 48000, false, "Raw DV (PAL)"},
        {"raw NTSC 48 kHz", Layout::RawDv, Tv::Ntsc, 48000, false, "Raw DV (NTSC)"},
        {"raw NTSC 12-bit 4 channels", Layout::RawDv, Tv::Ntsc, 0, true, "Raw DV (NTSC)"},
        {"raw without audio", Layout::RawDv, Tv::Ntsc, 0, false, "Raw DV (NTSC), no audio"},
        // Sample counts no pattern foretells: every frame's audio is placed again at its real size.
        {"type 1 PAL 48 kHz unlocked", Layout::Type1, Tv::Pal, 48000, false, "Microsoft DV AVI type 1 (PAL)", true},
        {"raw NTSC 12-bit unlocked", Layout::RawDv, Tv::Ntsc, 0, true, "Raw DV (NTSC)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::Recipe recipe = DvRecipe(c.layout, c.tv, c.rate, 13);
        recipe.audio12Bit = c.twelveBit;
        recipe.unlockedAudio = c.unlocked;
        const std::string source = Source(std::string("dv-source") + (c.layout == Layout::RawDv ? ".dv" : ".avi"), recipe);
        std::string text;
        uint32_t flags = 0;
        ASSERT_EQ(engine.ProbeAndDescribe(source, &text, &flags), S_OK);
        EXPECT_EQ(FirstLine(text), c.description);
        EXPECT_EQ(flags, SourceFlags::Msdv);

        const std::string target = TempPath("dv-target.avi");
        ASSERT_EQ(engine.ConvertToFormat(target, MsdvAvi2, &progress, false), Success);
        const Streams got = ReadStreams(target);
        ASSERT_TRUE(got.ok);
        ASSERT_EQ(got.frames.size(), static_cast<size_t>(recipe.frames));
        // Each frame's audio reaches the multiplexer before the frame's place is taken: every stream's
        // chunk and the frame are read or decoded into their places, none copied.
        EXPECT_EQ(engine.copies.copiedChunks, 0u);
        EXPECT_EQ(engine.copies.placedChunks, static_cast<uint64_t>(recipe.frames) * (1 + got.audio.size()));
        for (int k = 0; k < recipe.frames; ++k)
            EXPECT_EQ(got.frames[static_cast<size_t>(k)], fixture::DvFrameWithAudio(recipe, k)) << "frame " << k;
        const std::vector<std::vector<uint8_t>> expected = fixture::EmbeddedAudio(recipe);
        ASSERT_EQ(got.audio.size(), expected.size());
        for (size_t a = 0; a < expected.size(); ++a) {
            EXPECT_TRUE(got.audio[a] == expected[a]) << "audio stream " << a;
            ASSERT_EQ(got.audioChunks[a].size(), static_cast<size_t>(recipe.frames));
            for (int k = 0; k < recipe.frames; ++k)
                EXPECT_EQ(got.audioChunks[a][static_cast<size_t>(k)], 4 * fixture::DvAudioSamples(recipe, k)) << "frame " << k;
        }
    }
}

// A DV source is a file the run reads like any other: a target over it is refused before it is opened.
TEST_F(DvSource, ATargetOverTheDvSourceIsRefused)
{
    for (const fixture::Layout layout : {fixture::Layout::Type1, fixture::Layout::RawDv}) {
        SCOPED_TRACE(layout == fixture::Layout::RawDv ? "raw" : "type 1");
        const std::string source = Source(layout == fixture::Layout::RawDv ? "self.dv" : "self.avi", DvRecipe(layout));
        ASSERT_EQ(engine.Probe(source), S_OK);
        EXPECT_EQ(engine.SourceFiles(), std::vector<std::string>{source});
        EXPECT_TRUE(engine.WouldOverwriteSource(source, 2, false));
        EXPECT_FALSE(engine.WouldOverwriteSource(TempPath("other.avi"), 2, false));
    }
}

TEST_F(DvSource, EveryTargetFormatCanBeWrittenFromAType1Source)
{
    const fixture::Recipe recipe = DvRecipe(fixture::Layout::Type1);
    ASSERT_EQ(engine.Probe(Source("t1.avi", recipe)), S_OK);
    const std::vector<uint8_t> audio = fixture::EmbeddedAudio(recipe)[0];
    for (TargetFormat format : {KdvAvi1, KdvReference, KdvAvi2, MsdvAvi1, MsdvAvi2}) {
        SCOPED_TRACE(format);
        const std::string target = TempPath("t1-" + std::to_string(format) + ".avi");
        ASSERT_EQ(engine.ConvertToFormat(target, format, &progress, false), Success);
        const Streams got = ReadStreams(target);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.frames.size(), static_cast<size_t>(recipe.frames));
        ASSERT_EQ(got.audio.size(), 1u);
        EXPECT_TRUE(got.audio[0] == audio);
        ASSERT_EQ(got.fourccs.size(), 1u);
        EXPECT_EQ(got.fourccs[0], format >= MsdvAvi1 ? MakeFourcc("dvsd") : MakeFourcc("KDVC"));
    }
}

// Parts of a split target cover every frame and every sample once, as for AVI sources.
TEST_F(DvSource, PartsOfARawNtscSourceCoverEveryFrameAndSampleOnce)
{
    const fixture::Recipe recipe = DvRecipe(fixture::Layout::RawDv, fixture::Tv::Ntsc, 48000, 25);
    engine.SetPartDurations(7 * 333667, kAvi2PartDuration);  // what makes an AVI 1 target of 25 frames split
    ASSERT_EQ(engine.Probe(Source("split.dv", recipe)), S_OK);
    ASSERT_EQ(engine.ConvertToFormat(TempPath("split.avi"), KdvAvi1, &progress, true), Success);
    size_t frames = 0;
    std::vector<uint8_t> audio;
    int parts = 0;
    for (int i = 0; i < 10; ++i, ++parts) {
        const std::string part = CConversionEngine::PartFileName(TempPath("split.avi"), i);
        if (::access(part.c_str(), F_OK) != 0) break;
        const Streams got = ReadStreams(part);
        ASSERT_TRUE(got.ok);
        frames += got.frames.size();
        audio.insert(audio.end(), got.audio.at(0).begin(), got.audio.at(0).end());
    }
    EXPECT_EQ(parts, 4);  // 8 + 8 + 8 + 1 frames
    EXPECT_EQ(frames, static_cast<size_t>(recipe.frames));
    EXPECT_TRUE(audio == fixture::EmbeddedAudio(recipe)[0]);
}

TEST_F(DvSource, DvFourccsInAnyLetterCaseAreOneFormat)
{
    for (const char* fourcc : {"DVSD", "Dvsd", "dvsd", "kdvc"}) {
        SCOPED_TRACE(fourcc);
        fixture::Recipe recipe;
        recipe.fourcc = fourcc;
        recipe.frames = 6;
        ASSERT_EQ(engine.Probe(Source("case.avi", recipe)), S_OK);
        EXPECT_EQ(engine.sourceInfo.videoSubtype, fourcc[0] == 'k' ? MEDIASUBTYPE_KDVC : MEDIASUBTYPE_dvsd);
        ASSERT_EQ(engine.ConvertToFormat(TempPath("case-target.avi"), MsdvAvi2, &progress, false), Success);
        const Streams got = ReadStreams(TempPath("case-target.avi"));
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.fourccs.at(0), MakeFourcc("dvsd"));  // what the format writes, whatever the source said
        EXPECT_EQ(got.frames.size(), 6u);
    }
}

// DV we do not convert is refused by its name before anything is written; refused files leave nothing.
TEST_F(DvSource, OtherDvFlavoursAreRefusedByNameBeforeAnyTargetIsOpened)
{
    auto dv50 = [](int) {
        std::vector<uint8_t> frame = fixture::DifFrame(fixture::Tv::Pal, 0);
        frame.resize(288000, 0xFF);
        frame[5 * 80 + 48 + 3] = static_cast<uint8_t>((frame[5 * 80 + 48 + 3] & 0xE0) | 0x04);  // STYPE 4: 50 Mbps
        return frame;
    };
    struct Case {
        const char* what;
        fixture::Recipe recipe;
        const char* name;
    } cases[] = {
        {"dv25",
         [] {
             fixture::Recipe r;
             r.fourcc = "dv25";
             return r;
         }(),
         "dv25"},
        {"DV50",
         [] {
             fixture::Recipe r;
             r.fourcc = "DV50";
             return r;
         }(),
         "DV50"},
        {"dvh1",
         [] {
             fixture::Recipe r;
             r.fourcc = "dvh1";
             return r;
         }(),
         "dvh1"},
        {"DVCPRO50 tagged dvsd",
         [&] {
             fixture::Recipe r;
             r.videoPayload = dv50;
             r.frames = 3;
             return r;
         }(),
         "dvsd (DVCPRO50)"},
        {"DVCPRO50 in a type-1 file",
         [&] {
             fixture::Recipe r;
             r.layout = fixture::Layout::Type1;
             r.videoPayload = dv50;
             r.frames = 3;
             return r;
         }(),
         "dvsd (DVCPRO50)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(engine.Probe(Source("refused.avi", c.recipe)), E_FAIL);
        EXPECT_EQ(engine.Outcome().refusal, c.name);
        EXPECT_TRUE(engine.Graph().Filters().empty());
    }
}

// Damaged DV sources keep every whole frame in its place: a stream cut inside a frame (a crashed capture)
// converts its whole frames and is Incomplete, a dropped frame of a type-1 AVI is the frame before it
// repeated with silence for its audio, a frame without audio packs gives its share of silence, and audio
// that starts a few frames in is found by the probe. What was recovered is said in the damage line.
TEST_F(DvSource, DamagedDvSourcesKeepEveryWholeFrameInItsPlace)
{
    using fixture::Fault;
    using fixture::Layout;
    constexpr int kFrames = 8;
    constexpr int kType1Frame0 = 216 + 8;  // the first frame's data in a type-1 fixture
    struct Case {
        const char* what;
        Layout layout;
        Fault fault;
        int64_t truncateAt;
        int silentFrames;
        std::vector<int> dropout;  // frames written without audio packs
        ConversionResult result;
        int frames;             // whole frames the target holds
        const char* damage;     // within the damage line; empty: none
    } cases[] = {
        {"raw cut inside frame 5", Layout::RawDv, Fault::None, 144000 * 5 + 100, 0, {}, Incomplete, 5,
         "the file ends inside frame 5 (100 of 144000 bytes); 5 whole frames read, the part frame is lost"},
        {"type 1 cut inside frame 5", Layout::Type1, Fault::None, kType1Frame0 + 5 * 144008 + 100, 0, {}, Incomplete, 5,
         "chunk cannot be read and is lost"},
        {"type 1 empty chunk", Layout::Type1, Fault::EmptyChunk, -1, 0, {}, Success, kFrames,
         "1 dropped frame repeats the frame before it"},
        {"type 1 short chunk", Layout::Type1, Fault::ShortChunk, -1, 0, {}, Success, kFrames,
         "1 dropped frame repeats the frame before it"},
        {"type 1 audio from frame 3", Layout::Type1, Fault::None, -1, 3, {}, Success, kFrames, ""},
        {"raw audio from frame 2 and a dropout", Layout::RawDv, Fault::None, -1, 2, {5}, Success, kFrames, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::Recipe recipe = DvRecipe(c.layout, fixture::Tv::Pal, 48000, kFrames);
        recipe.fault = c.fault;
        recipe.faultFrame = 4;
        recipe.truncateAt = c.truncateAt;
        recipe.silentFrames = c.silentFrames;
        fixture::Recipe silent = recipe;
        silent.audioRate = 0;
        std::vector<uint8_t> bytes = fixture::Build(recipe);
        const auto isDropout = [&](int k) { return std::count(c.dropout.begin(), c.dropout.end(), k) > 0; };
        for (int k : c.dropout) {
            const std::vector<uint8_t> f = fixture::DvFrameWithAudio(silent, k);
            std::copy(f.begin(), f.end(), bytes.begin() + static_cast<ptrdiff_t>(k) * 144000);
        }
        const std::string source = WriteFile(c.layout == Layout::RawDv ? "damaged.dv" : "damaged.avi", bytes);
        std::vector<std::string> said;
        engine.onDamage = [&](const std::string&, const std::string& damage) { said.push_back(damage); };
        std::string text;
        uint32_t flags = 0;
        ASSERT_EQ(engine.ProbeAndDescribe(source, &text, &flags), S_OK);
        EXPECT_EQ(FirstLine(text), c.layout == Layout::RawDv ? "Raw DV (PAL)" : "Microsoft DV AVI type 1 (PAL)");
        if (*c.damage) {
            EXPECT_NE(EnglishWords(engine.sourceInfo.damage).find(c.damage), std::string::npos)
                << EnglishWords(engine.sourceInfo.damage);
            EXPECT_EQ(said, std::vector<std::string>{Render(engine.sourceInfo.damage)});
        } else {
            EXPECT_EQ(EnglishWords(engine.sourceInfo.damage), "");
        }

        const std::string target = TempPath("damaged-target.avi");
        ASSERT_EQ(engine.ConvertToFormat(target, MsdvAvi2, &progress, false), c.result);
        const Streams got = ReadStreams(target);
        ASSERT_TRUE(got.ok);
        ASSERT_EQ(got.frames.size(), static_cast<size_t>(c.frames));
        ASSERT_EQ(got.audio.size(), 1u);
        const std::vector<uint8_t> audio = fixture::EmbeddedAudio(recipe)[0];
        std::vector<uint8_t> want;
        for (int k = 0; k < c.frames; ++k) {
            const bool dropped = c.fault != Fault::None && k == recipe.faultFrame;
            EXPECT_EQ(got.frames[static_cast<size_t>(k)],
                      fixture::DvFrameWithAudio(isDropout(k) ? silent : recipe, dropped ? k - 1 : k))
                << "frame " << k;
            const auto from = static_cast<ptrdiff_t>(4 * fixture::AudioSampleAt(fixture::Tv::Pal, 48000, k));
            const auto to = static_cast<ptrdiff_t>(4 * fixture::AudioSampleAt(fixture::Tv::Pal, 48000, k + 1));
            if (dropped || isDropout(k))
                want.insert(want.end(), static_cast<size_t>(to - from), uint8_t{0});
            else
                want.insert(want.end(), audio.begin() + from, audio.begin() + to);
        }
        EXPECT_TRUE(got.audio[0] == want);
    }
}

// A raw stream resynchronises at the next frame start after bytes that are no frame, wherever they lie and
// however long they are, keeps every whole frame, and says exactly what it skipped. Zeros and a lone
// header block are no frame start (a check of the header block alone takes zeros for a 525/60 frame).
TEST_F(DvSource, RawDvResynchronisesAfterBytesThatAreNoFrameAndSaysWhatItSkipped)
{
    using fixture::Tv;
    constexpr int kFrames = 8;
    // A piece of the stream: frame k (its first `bytes` bytes when cut), or `bytes` bytes that are no frame.
    enum Fill { Frame, Zeros, Noise, LoneHeader };
    struct Piece {
        Fill fill;
        int k;
        int bytes;
    };
    struct Case {
        const char* what;
        Tv tv;
        std::vector<Piece> pieces;
        std::vector<int> kept;  // the frames the target holds
        const char* damage;
    } cases[] = {
        {"before the first frame",
         Tv::Pal,
         {{Noise, 0, 1000}},
         {0, 1, 2, 3, 4, 5, 6, 7},
         "1000 bytes at byte 0 hold no whole DV frame and are skipped; 8 whole frames read"},
        {"between frames 3 and 4",
         Tv::Pal,
         {{Frame, 0, 0}, {Frame, 1, 0}, {Frame, 2, 0}, {Frame, 3, 0}, {Noise, 0, 1001}},
         {0, 1, 2, 3, 4, 5, 6, 7},
         "1001 bytes at byte 576000 hold no whole DV frame and are skipped; 8 whole frames read"},
        {"after the last frame",
         Tv::Pal,
         {{Frame, 0, 0},
          {Frame, 1, 0},
          {Frame, 2, 0},
          {Frame, 3, 0},
          {Frame, 4, 0},
          {Frame, 5, 0},
          {Frame, 6, 0},
          {Frame, 7, 0},
          {LoneHeader, 0, 5000}},
         {0, 1, 2, 3, 4, 5, 6, 7},
         "5000 bytes at byte 1152000 hold no whole DV frame and are skipped; 8 whole frames read"},
        {"in two places, then a part frame",
         Tv::Pal,
         {{Frame, 0, 0},
          {Zeros, 0, 2000},
          {Frame, 1, 0},
          {Frame, 2, 0},
          {Noise, 0, 3},
          {Frame, 3, 0},
          {Frame, 4, 0},
          {Frame, 5, 0},
          {Frame, 6, 0},
          {Frame, 7, 0},
          {Frame, 8, 100}},
         {0, 1, 2, 3, 4, 5, 6, 7},
         "2003 bytes in 2 places hold no whole DV frame and are skipped, the first at byte 144000; the file ends "
         "inside "
         "frame 8 (100 of 144000 bytes); 8 whole frames read, the part frame is lost"},
        {"a frame cut short by the next",
         Tv::Pal,
         {{Frame, 0, 0}, {Frame, 1, 0}, {Frame, 2, 0}, {Frame, 3, 50000}},
         {0, 1, 2, 4, 5, 6, 7},
         "50000 bytes at byte 432000 hold no whole DV frame and are skipped; 1 frame cut short is lost; 7 whole frames "
         "read"},
        {"a frame's worth of zeros in 525/60",
         Tv::Ntsc,
         {{Frame, 0, 0}, {Frame, 1, 0}, {Zeros, 0, 120000}},
         {0, 1, 2, 3, 4, 5, 6, 7},
         "120000 bytes at byte 240000 hold no whole DV frame and are skipped; 8 whole frames read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fixture::Recipe recipe = DvRecipe(fixture::Layout::RawDv, c.tv, 48000, kFrames);
        // The pieces, then every frame not yet written.
        std::vector<uint8_t> bytes;
        int next = 0;
        auto put = [&](const Piece& piece) {
            if (piece.fill == Frame) {
                const std::vector<uint8_t> f = fixture::DvFrameWithAudio(recipe, piece.k);
                bytes.insert(bytes.end(), f.begin(), f.begin() + (piece.bytes > 0 ? piece.bytes : f.size()));
                next = piece.k + 1;
                return;
            }
            std::vector<uint8_t> fill(static_cast<size_t>(piece.bytes), 0);
            if (piece.fill == LoneHeader) {
                const std::vector<uint8_t> f = fixture::DvFrameWithAudio(recipe, 0);
                std::copy(f.begin(), f.begin() + 80, fill.begin());
            }
            for (size_t i = piece.fill == Noise ? 0 : fill.size(); i < fill.size(); ++i)
                fill[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
            bytes.insert(bytes.end(), fill.begin(), fill.end());
        };
        for (const Piece& piece : c.pieces) put(piece);
        const bool partAtEnd = !c.pieces.empty() && c.pieces.back().fill == Frame && c.pieces.back().bytes > 0 &&
                               c.pieces.back().k >= kFrames;
        for (int k = next; !partAtEnd && k < kFrames; ++k) put({Frame, k, 0});

        std::string text;
        uint32_t flags = 0;
        ASSERT_EQ(engine.ProbeAndDescribe(WriteFile("garbage.dv", bytes), &text, &flags), S_OK);
        EXPECT_EQ(FirstLine(text), c.tv == Tv::Pal ? "Raw DV (PAL)" : "Raw DV (NTSC)");
        EXPECT_EQ(EnglishWords(engine.sourceInfo.damage), c.damage);
        EXPECT_EQ(engine.sourceInfo.duration, static_cast<int64_t>(c.kept.size()) * engine.sourceInfo.frameDuration);

        const std::string target = TempPath("garbage-target.avi");
        ASSERT_EQ(engine.ConvertToFormat(target, MsdvAvi2, &progress, false), Incomplete);
        const Streams got = ReadStreams(target);
        ASSERT_TRUE(got.ok);
        ASSERT_EQ(got.frames.size(), c.kept.size());
        ASSERT_EQ(got.audio.size(), 1u);
        const std::vector<uint8_t> audio = fixture::EmbeddedAudio(recipe)[0];
        std::vector<uint8_t> want;
        for (size_t i = 0; i < c.kept.size(); ++i) {
            const int k = c.kept[i];
            EXPECT_EQ(got.frames[i], fixture::DvFrameWithAudio(recipe, k)) << "frame " << k;
            const auto from = static_cast<ptrdiff_t>(4 * fixture::AudioSampleAt(c.tv, 48000, k));
            const auto to = static_cast<ptrdiff_t>(4 * fixture::AudioSampleAt(c.tv, 48000, k + 1));
            want.insert(want.end(), audio.begin() + from, audio.begin() + to);
        }
        EXPECT_TRUE(got.audio[0] == want);
    }
}

// The first frame of a raw stream is looked for only within its first 16 MiB, so a probe never reads some
// other file whole: frames further in make no DV source.
TEST_F(DvSource, ARawStreamWhoseFirstFrameLiesPast16MiBIsNoDvSource)
{
    const fixture::Recipe recipe = DvRecipe(fixture::Layout::RawDv, fixture::Tv::Pal, 48000, 2);
    std::vector<uint8_t> bytes(size_t{16} << 20);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    for (int k = 0; k < recipe.frames; ++k) {
        const std::vector<uint8_t> f = fixture::DvFrameWithAudio(recipe, k);
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    EXPECT_EQ(engine.Probe(WriteFile("far.dv", bytes)), E_FAIL);
    // The same frames a byte sooner are a source that skipped what came before them.
    bytes.erase(bytes.begin());
    ASSERT_EQ(engine.Probe(WriteFile("near.dv", bytes)), S_OK);
    EXPECT_EQ(EnglishWords(engine.sourceInfo.damage),
              "16777215 bytes at byte 0 hold no whole DV frame and are skipped; 2 whole frames read");
}

// A type-1 chunk that is no frame of the stream's system (a 50 Mbps frame among 25 Mbps ones, frames run
// together) is a damaged frame: the frame before it stands in its place with silence, the damage line says
// a chunk is lost and the run is Incomplete. A chunk at the end only ends the stream there.
TEST_F(DvSource, AnOddSizedType1ChunkIsADamagedFrameNotAnotherFlavour)
{
    using fixture::Tv;
    constexpr int kFrames = 8;
    struct Case {
        const char* what;
        Tv tv;
        int frame;                                                  // the odd chunk
        uint32_t bytes;                                             // its size
        bool dv50;                                                  // its header says 50 Mbps
        int frames;                                                 // frames the target holds
        const char* damage = "1 chunk cannot be read and is lost";  // within the damage line
    } cases[] = {
        {"a DVCPRO50 frame in the middle", Tv::Pal, 5, 288000, true, kFrames},
        {"two frames run together first", Tv::Pal, 0, 288000, false, kFrames},
        {"one byte too many at the end", Tv::Pal, 7, 144001, false, kFrames - 1},
        // A whole frame of the other system is that, and said so.
        {"a 625/50-sized chunk in 525/60", Tv::Ntsc, 3, 144000, false, kFrames,
         "1 frame of the other TV system (PAL) at frame 3 is not converted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::Recipe recipe = DvRecipe(fixture::Layout::Type1, c.tv, 48000, kFrames);
        const fixture::Recipe plain = recipe;
        recipe.videoPayload = [&](int k) {
            std::vector<uint8_t> frame = fixture::DvFrameWithAudio(plain, k);
            if (k != c.frame) return frame;
            frame.resize(c.bytes, 0x5A);
            if (c.dv50) frame[5 * 80 + 48 + 3] = static_cast<uint8_t>((frame[5 * 80 + 48 + 3] & 0xE0) | 0x04);
            return frame;
        };
        std::string text;
        uint32_t flags = 0;
        ASSERT_EQ(engine.ProbeAndDescribe(Source("odd-chunk.avi", recipe), &text, &flags), S_OK)
            << engine.Outcome().refusal;
        EXPECT_EQ(FirstLine(text),
                  c.tv == Tv::Pal ? "Microsoft DV AVI type 1 (PAL)" : "Microsoft DV AVI type 1 (NTSC)");
        EXPECT_NE(EnglishWords(engine.sourceInfo.damage).find(c.damage), std::string::npos)
            << EnglishWords(engine.sourceInfo.damage);

        ASSERT_EQ(engine.ConvertToFormat(TempPath("odd-chunk-target.avi"), MsdvAvi2, &progress, false), Incomplete);
        const Streams got = ReadStreams(TempPath("odd-chunk-target.avi"));
        ASSERT_TRUE(got.ok);
        ASSERT_EQ(got.frames.size(), static_cast<size_t>(c.frames));
        ASSERT_EQ(got.audio.size(), 1u);
        const std::vector<uint8_t> audio = fixture::EmbeddedAudio(plain)[0];
        std::vector<uint8_t> want;
        for (int k = 0; k < c.frames; ++k) {
            const bool odd = k == c.frame;
            // In the odd chunk's place the frame before it, or after it when it is the first.
            EXPECT_EQ(got.frames[static_cast<size_t>(k)],
                      fixture::DvFrameWithAudio(plain, odd ? (k > 0 ? k - 1 : 1) : k))
                << "frame " << k;
            const auto from = static_cast<ptrdiff_t>(4 * fixture::AudioSampleAt(c.tv, 48000, k));
            const auto to = static_cast<ptrdiff_t>(4 * fixture::AudioSampleAt(c.tv, 48000, k + 1));
            if (odd)
                want.insert(want.end(), static_cast<size_t>(to - from), uint8_t{0});
            else
                want.insert(want.end(), audio.begin() + from, audio.begin() + to);
        }
        EXPECT_TRUE(got.audio[0] == want);
    }
}

// Audio that starts only after the frames the probe looks at has no stream to go to: the run ends there and
// says the target is incomplete instead of dropping it.
TEST_F(DvSource, AudioStartingAfterTheProbedFramesEndsTheRunIncomplete)
{
    fixture::Recipe recipe = DvRecipe(fixture::Layout::RawDv, fixture::Tv::Ntsc, 48000,
                                      static_cast<int>(CDvSplitterFilter::kAudioProbeFrames) + 2);
    recipe.silentFrames = static_cast<int>(CDvSplitterFilter::kAudioProbeFrames);
    std::string text;
    uint32_t flags = 0;
    ASSERT_EQ(engine.ProbeAndDescribe(Source("late-audio.dv", recipe), &text, &flags), S_OK);
    EXPECT_EQ(FirstLine(text), "Raw DV (NTSC), no audio");
    // The run stops where the audio begins, short of frames the source holds, so nothing is kept.
    EXPECT_EQ(engine.ConvertToFormat(TempPath("late-audio.avi"), MsdvAvi2, &progress, false), Incomplete);
    EXPECT_FALSE(std::filesystem::exists(TempPath("late-audio.avi")));
    EXPECT_TRUE(engine.Outcome().written.empty());
}

// A capture cut short inside a frame has lost its index and that frame: a type-1 source says so in the same
// words as a type-2 source, and neither run is a success.
TEST_F(DvSource, ACutShortType1SourceSaysWhatIsLostAsAType2SourceDoes)
{
    for (const fixture::Layout layout : {fixture::Layout::Type1, fixture::Layout::Avi1Idx1}) {
        SCOPED_TRACE(layout == fixture::Layout::Type1 ? "type 1" : "type 2");
        fixture::Recipe recipe = DvRecipe(layout);
        const std::vector<uint8_t> whole = fixture::Build(recipe);
        CMemoryByteSource bytes(whole);
        AviFileInfo info;
        ASSERT_EQ(ParseAvi(bytes, info), AviParseStatus::Ok);
        recipe.truncateAt = info.streams[0].chunks[6].offset + 1000;  // inside frame 6
        ASSERT_EQ(engine.Probe(Source("cut-short.avi", recipe)), S_OK);
        EXPECT_EQ(EnglishWords(engine.sourceInfo.damage),
                  "no index; 6 frames read from the movi list; 1 chunk cannot be read and is lost");
        EXPECT_EQ(engine.ConvertToFormat(TempPath("cut-short-target.avi"), MsdvAvi2, &progress, false), Incomplete);
    }
}

// Without the decoder (a graph that was not given one) DV sources stay refused instead of losing audio.
TEST(DvSourceWithoutDecoder, Type1IsNotRendered)
{
    CFakeVolumeServices volumes;
    CFixedTicks ticks;
    CConversionEngine engine{volumes, ticks};
    const std::string source = WriteFile("t1-nodecoder.avi", fixture::Build(DvRecipe(fixture::Layout::Type1)));
    EXPECT_EQ(engine.Probe(source), E_FAIL);
}

}  // namespace
