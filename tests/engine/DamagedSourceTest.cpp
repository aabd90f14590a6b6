// Damaged sources through the whole run: each fault the fixture builder makes, converted to two target
// formats (dropped frames to the reference target too) and compared frame for frame with the sound file.
#include "engine/ConversionEngine.h"
#include "resources/StringTable.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/DamageWords.h"
#include "tests/support/FakeVolumeServices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

class CFixedTicks final : public ITickSource {
public:
    uint32_t Now() override { return 1000; }
};

constexpr int kFrames = 20;
constexpr int kFaultFrame = 7;

struct DamageCase {
    const char* name;
    fixture::Fault fault;
    fixture::Layout layout;
    const char* report;  // expected within the recovery line
    ConversionResult result = Success;
};

// The frame the target must hold at k: the source's, or for a dropped frame (or one that cannot be read)
// the one before it.
std::vector<uint8_t> ExpectedFrame(const DamageCase& c, int k)
{
    using fixture::Fault;
    const bool repeated =
        (c.fault == Fault::EmptyChunk || c.fault == Fault::ShortChunk || c.fault == Fault::BrokenChunkSize) &&
        k == kFaultFrame;
    return fixture::DifFrame(fixture::Tv::Pal, repeated ? k - 1 : k);
}

TEST(DamagedSource, EveryFrameTheFileHoldsReachesTheTargetOrTheRunIsIncomplete)
{
    using fixture::Fault;
    using fixture::Layout;
    const DamageCase cases[] = {
        {"bad entry offset", Fault::EntryOffset, Layout::Avi1Idx1, "index damaged at frame 7; 20 frames recovered"},
        {"bad entry size", Fault::EntrySize, Layout::Avi1Idx1, "20 frames recovered from the movi list"},
        {"entry into headers", Fault::EntryIntoHeaders, Layout::Avi1Idx1Absolute, "index damaged at frame 7"},
        {"mid-frame entry", Fault::EntryMidFrame, Layout::OpenDml, "20 frames recovered from the movi list"},
        {"entry past the end", Fault::EntryPastEnd, Layout::OpenDml, "index damaged at frame 7"},
        {"empty chunk", Fault::EmptyChunk, Layout::Avi1Idx1, "1 dropped frame repeats the frame before it"},
        {"short chunk", Fault::ShortChunk, Layout::OpenDml, "1 dropped frame repeats the frame before it"},
        {"missing idx1", Fault::None, Layout::NoIndex, "no index; 20 frames read from the movi list"},
        {"wrapped RIFF", Fault::WrappedRiff, Layout::Avi1Idx1, "RIFF size short of the file"},
        {"index bomb", Fault::IndexBomb, Layout::OpenDml, "20 frames recovered from the movi list"},
        {"absurd block align", Fault::AbsurdBlockAlign, Layout::Avi1Idx1, "audio block size 65535"},
        // A chunk size past the end: read by its index entry the frame's header is found wrong as it is read;
        // without an index the scan cannot read the chunk. Either way the frame repeats the one before it
        // and the run is no success.
        {"broken chunk size, indexed", Fault::BrokenChunkSize, Layout::Avi1Idx1, "", Incomplete},
        {"broken chunk size, no index", Fault::BrokenChunkSize, Layout::NoIndex,
         "no index; 20 frames read from the movi list; 1 dropped frame repeats the frame before it; 1 chunk "
         "cannot be read and is lost",
         Incomplete},
    };
    CFakeVolumeServices volumes;
    CFixedTicks ticks;
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Recipe recipe;
        recipe.frames = kFrames;
        recipe.layout = c.layout;
        recipe.fault = c.fault;
        recipe.faultFrame = kFaultFrame;
        recipe.sizeWrap = 1 << 20;
        const std::string source = WriteFile("damaged.avi", fixture::Build(recipe));
        CConversionEngine engine(volumes, ticks);
        std::vector<std::string> said;
        engine.onDamage = [&](const std::string&, const std::string& damage) { said.push_back(damage); };

        std::vector<TargetFormat> formats = {MsdvAvi1, KdvAvi2};
        if (c.fault == Fault::EmptyChunk || c.fault == Fault::ShortChunk) formats.push_back(KdvReference);
        for (TargetFormat format : formats) {
            SCOPED_TRACE(testing::Message() << "format " << format);
            std::string text;
            uint32_t flags = 0;
            ASSERT_EQ(engine.ProbeAndDescribe(source, &text, &flags), S_OK);
            EXPECT_NE(EnglishWords(engine.sourceInfo.damage).find(c.report), std::string::npos)
                << EnglishWords(engine.sourceInfo.damage);
            EXPECT_NE(text.find(Render(engine.sourceInfo.damage) + "\r\n"), std::string::npos) << text;
            EXPECT_EQ(engine.sourceInfo.duration, kFrames * engine.sourceInfo.frameDuration);
            const std::string target = TempPath("damaged-target.avi");
            ASSERT_EQ(engine.ConvertToFormat(target, format, nullptr, true), c.result);

            std::string plain = target;
            if (format == KdvReference) {
                ASSERT_EQ(engine.Probe(target), S_OK);
                plain = TempPath("damaged-plain.avi");
                ASSERT_EQ(engine.ConvertToFormat(plain, MsdvAvi2, nullptr, true), Success);
            }
            const ReadBack back = ReadTarget(plain);
            ASSERT_TRUE(back.ok);
            EXPECT_TRUE(back.info.report.empty()) << EnglishWords(back.info.report);
            EXPECT_EQ(back.audio, fixture::AudioBytes(recipe));
            ASSERT_EQ(back.frames.size(), static_cast<size_t>(kFrames));
            for (int k = 0; k < kFrames; ++k) ASSERT_EQ(back.frames[static_cast<size_t>(k)], ExpectedFrame(c, k)) << k;
        }
        EXPECT_EQ(said.size(), *c.report ? formats.size() : 0u);  // once per probe; the batch tool says it once
    }
}

// An index entry the cheap checks pass whose chunk header says otherwise is found as its data is read:
// that frame becomes the one before it, every other frame and all the audio still reach the target, and
// the run says it is incomplete instead of writing another stream's bytes as a frame.
TEST(DamagedSource, AChunkHeaderContradictingItsEntryMidRunIsIncomplete)
{
    fixture::Recipe recipe;
    recipe.frames = kFrames;
    recipe.fault = fixture::Fault::ContradictedHeader;
    recipe.faultFrame = kFaultFrame;
    const std::string source = WriteFile("contradicted.avi", fixture::Build(recipe));
    CFakeVolumeServices volumes;
    CFixedTicks ticks;
    CConversionEngine engine(volumes, ticks);
    ASSERT_EQ(engine.Probe(source), S_OK);
    EXPECT_EQ(engine.ConvertToFormat(TempPath("contradicted-target.avi"), MsdvAvi2, nullptr, true), Incomplete);
    // The message says why: the source and the chunk that was wrong.
    EXPECT_EQ(engine.Outcome().cause.path, source);
    EXPECT_EQ(engine.Outcome().cause.error, 0);
    EXPECT_NE(Render(engine.Outcome().cause.what).find("the chunk at byte "), std::string::npos)
        << Render(engine.Outcome().cause.what);
    const ReadBack back = ReadTarget(TempPath("contradicted-target.avi"));
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.audio, fixture::AudioBytes(recipe));
    ASSERT_EQ(back.frames.size(), static_cast<size_t>(kFrames));
    for (int k = 0; k < kFrames; ++k)
        EXPECT_EQ(back.frames[static_cast<size_t>(k)], fixture::DifFrame(fixture::Tv::Pal, k == kFaultFrame ? k - 1 : k)) << k;
}

// A damaged stream header that the chunks make plain is recovered: every audio byte reaches the target,
// the damage line says what was recovered, and the run is a success because nothing of the source is missing.
TEST(DamagedSource, AStreamHeaderRecoveredFromItsChunksCarriesEveryByte)
{
    using fixture::HeaderDamage;
    struct Case {
        HeaderDamage damage;
        int stream;
        fixture::Layout layout;
        const char* said;
    };
    const Case cases[] = {
        {HeaderDamage::StrfPastList, 1, fixture::Layout::Avi1Idx1,
         "audio stream 1: header damaged, recovered as 48000 Hz 16-bit stereo PCM from its chunks"},
        {HeaderDamage::StrfId, 1, fixture::Layout::OpenDml, "recovered as 48000 Hz 16-bit stereo PCM from its chunks"},
        {HeaderDamage::StrlTooSmall, 1, fixture::Layout::NoIndex,
         "recovered as 48000 Hz 16-bit stereo PCM from its chunks"},
        {HeaderDamage::StrhId, 1, fixture::Layout::Avi1Idx1, "recovered as 48000 Hz 16-bit stereo PCM from its format"},
        {HeaderDamage::StrlId, 1, fixture::Layout::OpenDml, "read as it stands"},
        {HeaderDamage::StrfPastList, 0, fixture::Layout::OpenDml,
         "video stream 0: header damaged, recovered as PAL DV (720x576, 25 fps) from its frames"},
    };
    CFakeVolumeServices volumes;
    CFixedTicks ticks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        fixture::Recipe recipe;
        recipe.frames = kFrames;
        recipe.layout = c.layout;
        recipe.headerDamage = c.damage;
        recipe.headerStream = c.stream;
        const std::string source = WriteFile("header.avi", fixture::Build(recipe));
        CConversionEngine engine(volumes, ticks);
        ASSERT_EQ(engine.Probe(source), S_OK);
        EXPECT_NE(EnglishWords(engine.sourceInfo.damage).find(c.said), std::string::npos)
            << EnglishWords(engine.sourceInfo.damage);
        EXPECT_EQ(engine.sourceInfo.audioStreams, 1);
        const std::string target = TempPath("header-target.avi");
        ASSERT_EQ(engine.ConvertToFormat(target, MsdvAvi2, nullptr, true), Success);
        const ReadBack back = ReadTarget(target);
        ASSERT_TRUE(back.ok);
        EXPECT_TRUE(back.info.report.empty()) << EnglishWords(back.info.report);
        EXPECT_EQ(back.audio, fixture::AudioBytes(recipe));
        ASSERT_EQ(back.frames.size(), static_cast<size_t>(kFrames));
        for (int k = 0; k < kFrames; ++k)
            ASSERT_EQ(back.frames[static_cast<size_t>(k)], fixture::DifFrame(fixture::Tv::Pal, k)) << k;
    }
}

// Audio whose format the chunks do not make plain (8 kHz is no DV rate) cannot be carried: the damage line
// names the stream, and the run is incomplete, so the source is never deleted for a target without it.
TEST(DamagedSource, AStreamHeaderThatCannotBeRecoveredIsNamedAndTheRunIsIncomplete)
{
    fixture::Recipe recipe;
    recipe.frames = kFrames;
    recipe.audioRate = 8000;
    recipe.headerDamage = fixture::HeaderDamage::StrfPastList;
    const std::string source = WriteFile("lost-header.avi", fixture::Build(recipe));
    CFakeVolumeServices volumes;
    CFixedTicks ticks;
    CConversionEngine engine(volumes, ticks);
    ASSERT_EQ(engine.Probe(source), S_OK);
    const std::string said = "audio stream 1: header damaged and its 32000 bytes per second of video time match no DV "
                             "audio format; its 20 chunks are lost";
    EXPECT_NE(EnglishWords(engine.sourceInfo.damage).find(said), std::string::npos)
        << EnglishWords(engine.sourceInfo.damage);
    const std::string target = TempPath("lost-header-target.avi");
    EXPECT_EQ(engine.ConvertToFormat(target, MsdvAvi2, nullptr, true), Incomplete);
    EXPECT_EQ(engine.Outcome().cause.path, source);
    EXPECT_NE(Render(engine.Outcome().cause.what).find("audio stream 1"), std::string::npos)
        << Render(engine.Outcome().cause.what);
    const ReadBack back = ReadTarget(target);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.frames.size(), static_cast<size_t>(kFrames));
}

// Frames of the other TV system are not converted: the frame before each stands in, every frame of the
// file's own system and all the audio reach the target, and the run says it is incomplete and why.
TEST(DamagedSource, FramesOfTheOtherTvSystemMakeTheRunIncomplete)
{
    fixture::Recipe recipe;
    recipe.frames = kFrames;
    recipe.otherTvFrames = 2;
    recipe.otherTvAt = kFaultFrame;
    const std::string source = WriteFile("mixed.avi", fixture::Build(recipe));
    CFakeVolumeServices volumes;
    CFixedTicks ticks;
    CConversionEngine engine(volumes, ticks);
    ASSERT_EQ(engine.Probe(source), S_OK);
    const std::string said = "2 frames of the other TV system (NTSC) from frame 7 are not converted";
    EXPECT_NE(EnglishWords(engine.sourceInfo.damage).find(said), std::string::npos)
        << EnglishWords(engine.sourceInfo.damage);
    EXPECT_EQ(engine.ConvertToFormat(TempPath("mixed-target.avi"), MsdvAvi2, nullptr, true), Incomplete);
    EXPECT_NE(Render(engine.Outcome().cause.what).find(said), std::string::npos) << Render(engine.Outcome().cause.what);
    const ReadBack back = ReadTarget(TempPath("mixed-target.avi"));
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.audio, fixture::AudioBytes(recipe));
    ASSERT_EQ(back.frames.size(), static_cast<size_t>(kFrames));
    for (int k = 0; k < kFrames; ++k) {
        const bool other = k == kFaultFrame || k == kFaultFrame + 1;
        EXPECT_EQ(back.frames[static_cast<size_t>(k)], fixture::DifFrame(fixture::Tv::Pal, other ? kFaultFrame - 1 : k))
            << k;
    }
}

// A flood of empty chunks is a gap: the target holds the real frames and all the audio, the run is whole.
// With audio inside a gap the sound after it would run late: every byte is still carried, but the run is
// incomplete.
TEST(DamagedSource, AFloodOfEmptyChunksIsAGapAndTheTargetHoldsTheRealFrames)
{
    for (const bool floodAudio : {false, true}) {
        SCOPED_TRACE(floodAudio ? "audio inside the gap" : "no audio inside the gap");
        fixture::Recipe recipe;
        recipe.frames = 10;
        recipe.emptyFlood = floodAudio ? 60 : 20000;
        recipe.floodAt = floodAudio ? 5 : -1;
        recipe.floodAudio = floodAudio;
        const std::string source = WriteFile("flood.avi", fixture::Build(recipe));
        CFakeVolumeServices volumes;
        CFixedTicks ticks;
        CConversionEngine engine(volumes, ticks);
        ASSERT_EQ(engine.Probe(source), S_OK);
        EXPECT_EQ(engine.sourceInfo.duration, 10 * engine.sourceInfo.frameDuration);
        const std::string said = floodAudio ? "60 empty chunks from frame 5: a gap, not repeated; the audio inside it"
                                            : "20000 empty chunks from frame 10: a gap, not repeated";
        EXPECT_NE(EnglishWords(engine.sourceInfo.damage).find(said), std::string::npos)
            << EnglishWords(engine.sourceInfo.damage);
        const std::string target = TempPath("flood-target.avi");
        ASSERT_EQ(engine.ConvertToFormat(target, MsdvAvi2, nullptr, true), floodAudio ? Incomplete : Success);
        const ReadBack back = ReadTarget(target);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.audio, fixture::AudioBytes(recipe));
        ASSERT_EQ(back.frames.size(), 10u);
        for (int k = 0; k < 10; ++k)
            ASSERT_EQ(back.frames[static_cast<size_t>(k)], fixture::DifFrame(fixture::Tv::Pal, k)) << k;
    }
}

// A source without index with block put in front of frame k's audio chunk. riffEndsThere: the RIFF and its
// movi list end where the block begins, as a writer leaves them that patched its sizes before its last writes.
std::vector<uint8_t> WithBlockBeforeFrame(const fixture::Recipe& recipe, int k, const std::vector<uint8_t>& block,
                                          bool riffEndsThere)
{
    std::vector<uint8_t> f = fixture::Build(recipe);
    const char* const movi = "movi";
    const size_t list = static_cast<size_t>(std::search(f.begin(), f.end(), movi, movi + 4) - f.begin()) - 8;
    size_t at = list + 12;
    for (int frame = 0; frame < k; at += 8 + ((ReadLe32(&f[at + 4]) + 1) & ~1u))
        frame += std::memcmp(&f[at], "00dc", 4) == 0;
    f.insert(f.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
    const size_t end = riffEndsThere ? at : f.size();
    WriteLe32(&f[4], static_cast<uint32_t>(end - 8));
    WriteLe32(&f[list + 4], static_cast<uint32_t>(end - list - 8));
    return f;
}

// Zeros between two chunks are no chunk: the run that carries every frame and all the audio is a success,
// and the damage line says what was skipped. A RIFF that ends at such zeros with its chunks after them is
// read on to the end. Other bytes in front of the next chunk are what is left of one: that run is incomplete.
TEST(DamagedSource, ZerosBetweenChunksLoseNothingAndWhatIsLeftOfAChunkDoes)
{
    struct Case {
        const char* name;
        bool riffEndsThere;
        bool remains;
        const char* said;
        ConversionResult result;
    };
    const Case cases[] = {
        {"zeros between two chunks", false, false, "4096 bytes of zeros between chunks at byte ", Success},
        {"a RIFF that ends at the zeros", true, false,
         "RIFF size short of its chunks, which go on after zeros at byte ", Success},
        {"zeros and what is left of a chunk", false, true, "1 chunk cannot be read and is lost", Incomplete},
    };
    CFakeVolumeServices volumes;
    CFixedTicks ticks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Recipe recipe;
        recipe.frames = kFrames;
        recipe.layout = fixture::Layout::NoIndex;
        std::vector<uint8_t> block(4096, 0);
        if (c.remains) block.insert(block.end(), 1000, 0x55);
        const std::string source =
            WriteFile("zeros.avi", WithBlockBeforeFrame(recipe, kFaultFrame, block, c.riffEndsThere));
        CConversionEngine engine(volumes, ticks);
        ASSERT_EQ(engine.Probe(source), S_OK);
        EXPECT_NE(EnglishWords(engine.sourceInfo.damage).find(c.said), std::string::npos)
            << EnglishWords(engine.sourceInfo.damage);
        EXPECT_EQ(engine.sourceInfo.duration, kFrames * engine.sourceInfo.frameDuration);
        const std::string target = TempPath("zeros-target.avi");
        ASSERT_EQ(engine.ConvertToFormat(target, MsdvAvi2, nullptr, true), c.result);
        const ReadBack back = ReadTarget(target);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.audio, fixture::AudioBytes(recipe));
        ASSERT_EQ(back.frames.size(), static_cast<size_t>(kFrames));
        for (int k = 0; k < kFrames; ++k)
            ASSERT_EQ(back.frames[static_cast<size_t>(k)], fixture::DifFrame(fixture::Tv::Pal, k)) << k;
    }
}

// The free-space check asks for what the target will hold: more than the source when dropped frames repeat,
// less when a gap of empty chunks is left out. (Sources whose data rate falls below a DV file's are taken
// for reference AVIs and measured by their duration, so the repeats here are few.)
TEST(DamagedSource, TheFreeSpaceCheckFollowsWhatTheTablesHold)
{
    struct Case {
        const char* what;
        int frames;
        int64_t flood;
        int64_t spare;  // free bytes beyond the source's length * 1.02, the estimate for a sound file
        ConversionResult result;
    };
    const Case cases[] = {
        {"2 dropped frames repeat: 288000 bytes more than the source", 30, 2, 100000, InsufficientSpace},
        {"20000 empty chunks are a gap: 160000 bytes less than the source", 10, 20000, -100000, Success},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::Recipe recipe;
        recipe.frames = c.frames;
        recipe.emptyFlood = c.flood;
        const std::vector<uint8_t> bytes = fixture::Build(recipe);
        const std::string source = WriteFile("space.avi", bytes);
        CFakeVolumeServices volumes;
        volumes.available = static_cast<uint64_t>(static_cast<int64_t>(bytes.size()) * 102 / 100 + c.spare);
        CFixedTicks ticks;
        CConversionEngine engine(volumes, ticks);
        ASSERT_EQ(engine.Probe(source), S_OK);
        ASSERT_FALSE(engine.sourceInfo.isReference);
        EXPECT_EQ(engine.ConvertToFormat(TempPath("space-target.avi"), MsdvAvi2, nullptr, false), c.result);
    }
}

}  // namespace
