// Type-1 DV AVIs, raw DV, DV FOURCC spellings, several audio streams and silent clips, through the engine
// with the FFmpeg DV audio decoder; the targets are read back chunk by chunk.
#include "engine/ConversionEngine.h"
#include "platform/dvaudio/FfmpegDvAudioDecoder.h"
#include "platform/media/AviParser.h"
#include "platform/system/File.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/FakeVolumeServices.h"
#include "tests/support/MemoryByteStream.h"

#include <gtest/gtest.h>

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

    DvSource() { EnableDvSources(engine.Graph()); }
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::Recipe recipe = DvRecipe(c.layout, c.tv, c.rate, 13);
        recipe.audio12Bit = c.twelveBit;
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
        const uint32_t rate = c.twelveBit ? 32000 : c.rate;
        for (size_t a = 0; a < expected.size(); ++a) {
            EXPECT_TRUE(got.audio[a] == expected[a]) << "audio stream " << a;
            ASSERT_EQ(got.audioChunks[a].size(), static_cast<size_t>(recipe.frames));
            for (int k = 0; k < recipe.frames; ++k)
                EXPECT_EQ(got.audioChunks[a][static_cast<size_t>(k)],
                          4 * (fixture::AudioSampleAt(c.tv, rate, k + 1) - fixture::AudioSampleAt(c.tv, rate, k)))
                    << "frame " << k;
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
    engine.SetPartDurations(7 * 333667, kAvi2PartDuration);
    ASSERT_EQ(engine.Probe(Source("split.dv", recipe)), S_OK);
    engine.sourceInfo.over1GB = true;  // what makes an AVI 1 target split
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
        {"dv25", [] { fixture::Recipe r; r.fourcc = "dv25"; return r; }(), "dv25"},
        {"DV50", [] { fixture::Recipe r; r.fourcc = "DV50"; return r; }(), "DV50"},
        {"dvh1", [] { fixture::Recipe r; r.fourcc = "dvh1"; return r; }(), "dvh1"},
        {"DVCPRO50 tagged dvsd", [&] { fixture::Recipe r; r.videoPayload = dv50; r.frames = 3; return r; }(), "dvsd (DVCPRO50)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(engine.Probe(Source("refused.avi", c.recipe)), E_FAIL);
        EXPECT_EQ(engine.refusal, c.name);
        EXPECT_TRUE(engine.Graph().Filters().empty());
    }
    // A raw DV stream cut inside a frame is damage, not a shorter clip.
    fixture::Recipe cut = DvRecipe(fixture::Layout::RawDv);
    cut.truncateAt = 144000 * 5 + 100;
    EXPECT_EQ(engine.Probe(Source("cut.dv", cut)), E_FAIL);
    EXPECT_EQ(engine.refusal, "");
}

// A frame without audio packs in a stream that has audio is a dropout: its share of silence keeps the audio
// in step and nothing else is lost. Audio that appears only after a first silent frame has no stream to go
// to: the run ends there and says the target is incomplete instead of dropping it.
TEST_F(DvSource, ADropoutBecomesSilenceAndAudioWithoutAStreamEndsTheRun)
{
    const fixture::Recipe withAudio = DvRecipe(fixture::Layout::RawDv, fixture::Tv::Pal, 48000, 6);
    fixture::Recipe silent = withAudio;
    silent.audioRate = 0;
    auto stream = [&](const std::vector<bool>& audible) {
        std::vector<uint8_t> bytes;
        for (size_t k = 0; k < audible.size(); ++k) {
            const std::vector<uint8_t> f = fixture::DvFrameWithAudio(audible[k] ? withAudio : silent, static_cast<int>(k));
            bytes.insert(bytes.end(), f.begin(), f.end());
        }
        return bytes;
    };

    ASSERT_EQ(engine.Probe(WriteFile("dropout.dv", stream({true, true, false, true, true, true}))), S_OK);
    ASSERT_EQ(engine.ConvertToFormat(TempPath("dropout.avi"), MsdvAvi2, &progress, false), Success);
    const Streams got = ReadStreams(TempPath("dropout.avi"));
    ASSERT_TRUE(got.ok);
    ASSERT_EQ(got.audio.size(), 1u);
    std::vector<uint8_t> want = fixture::EmbeddedAudio(withAudio)[0];
    std::fill(want.begin() + 2 * 1920 * 4, want.begin() + 3 * 1920 * 4, uint8_t{0});
    EXPECT_TRUE(got.audio[0] == want);

    ASSERT_EQ(engine.Probe(WriteFile("late-audio.dv", stream({false, true, true, true, true, true}))), S_OK);
    EXPECT_EQ(engine.ConvertToFormat(TempPath("late-audio.avi"), MsdvAvi2, &progress, false), Incomplete);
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
        EXPECT_EQ(engine.sourceInfo.damage, "no index; 6 frames read from the movi list; 1 chunk cannot be read and is lost");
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
