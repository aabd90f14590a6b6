// Damaged sources through the whole run: each fault the fixture builder makes, converted to two target
// formats (dropped frames to the reference target too) and compared frame for frame with the sound file.
#include "engine/ConversionEngine.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/FakeVolumeServices.h"

#include <gtest/gtest.h>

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
            EXPECT_NE(engine.sourceInfo.damage.find(c.report), std::string::npos) << engine.sourceInfo.damage;
            EXPECT_NE(text.find(engine.sourceInfo.damage + "\r\n"), std::string::npos) << text;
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
            EXPECT_TRUE(back.info.report.empty()) << back.info.report;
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
    EXPECT_EQ(engine.failureCause.path, source);
    EXPECT_EQ(engine.failureCause.error, 0);
    EXPECT_NE(engine.failureCause.what.find("the chunk at byte "), std::string::npos) << engine.failureCause.what;
    const ReadBack back = ReadTarget(TempPath("contradicted-target.avi"));
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.audio, fixture::AudioBytes(recipe));
    ASSERT_EQ(back.frames.size(), static_cast<size_t>(kFrames));
    for (int k = 0; k < kFrames; ++k)
        EXPECT_EQ(back.frames[static_cast<size_t>(k)], fixture::DifFrame(fixture::Tv::Pal, k == kFaultFrame ? k - 1 : k)) << k;
}

}  // namespace
