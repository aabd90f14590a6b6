// The tape log of a conversion and of a look at the source without converting: for each pack story in
// each container (raw DV, type-1 AVI, type-2 AVI, a split target, a reference's segment files), the log the
// converter gathers is the one ReadSourceTape reads, record for record, and its scenes are the scene rule's
// over the story's frames. Dropped frames are left out of both and counted.
#include "engine/SourceTape.h"
#include "engine/ConversionEngine.h"
#include "platform/dvaudio/DvAudioModule.h"
#include "platform/media/DvScenes.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/FakeVolumeServices.h"

#include <gtest/gtest.h>

namespace {

using fixture::Layout;
using fixture::PackStory;
using fixture::Tv;

class CFixedTicks final : public ITickSource {
public:
    uint32_t Now() override { return 1000; }
};

struct SourceTapeTest : testing::Test {
    CFakeVolumeServices volumes;
    CFixedTicks ticks;
    CConversionEngine engine{volumes, ticks};

    SourceTapeTest() { EnableDvSources(engine.Graph(), ZELMAR_DVAUDIO_MODULE); }
};

constexpr PackStory kStories[] = {PackStory::TwoRecordings,   PackStory::DateJumps, PackStory::RecordStartMark,
                                  PackStory::WideAfterNormal, PackStory::Damage,    PackStory::NoPacks};

// The story's frames, each as the builder makes it.
std::vector<std::vector<uint8_t>> StoryFrames(const fixture::Recipe& recipe)
{
    std::vector<std::vector<uint8_t>> frames;
    for (int k = 0; k < recipe.frames; ++k) frames.push_back(fixture::DvFrameWithAudio(recipe, k));
    return frames;
}

// The scenes the rule cuts from the frames, but for the frame left out (-1: none).
std::vector<DvScene> RuleScenes(const std::vector<std::vector<uint8_t>>& frames, int leftOut = -1)
{
    CDvScenes scenes;
    for (size_t k = 0; k < frames.size(); ++k)
        if (static_cast<int>(k) != leftOut)
            scenes.Add(static_cast<int64_t>(k), ReadDvFrameMetadata(frames[k].data(), frames[k].size()));
    return scenes.Scenes();
}

testing::AssertionResult SameScenes(const std::vector<DvScene>& got, const std::vector<DvScene>& want)
{
    if (got.size() != want.size()) return testing::AssertionFailure() << got.size() << " scenes, not " << want.size();
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i].firstFrame != want[i].firstFrame || got[i].frameCount != want[i].frameCount ||
            got[i].recorded != want[i].recorded || got[i].timecode != want[i].timecode || got[i].cause != want[i].cause)
            return testing::AssertionFailure() << "scene " << i << " differs";
    return testing::AssertionSuccess();
}

TEST_F(SourceTapeTest, AConversionGathersTheLogThatReadingTheSourceGivesForEveryStoryAndContainer)
{
    struct Container {
        const char* name;
        Layout layout;
        TargetFormat format;
        bool split = false;
    } containers[] = {
        {"raw", Layout::RawDv, MsdvAvi2},
        {"type 1", Layout::Type1, KdvAvi2},
        {"type 2", Layout::OpenDml, MsdvAvi1},
        {"type 2 split", Layout::Avi1Idx1, KdvAvi1, true},
        {"type 2 to a reference", Layout::NoIndex, KdvReference},
    };
    for (const Container& c : containers)
        for (PackStory story : kStories)
            for (Tv tv : {Tv::Pal, Tv::Ntsc}) {
                SCOPED_TRACE(testing::Message() << c.name << " story " << static_cast<int>(story) << " "
                                                << (tv == Tv::Pal ? "PAL" : "NTSC"));
                fixture::Recipe recipe = fixture::PackStoryRecipe(story, tv);
                const std::vector<std::vector<uint8_t>> frames = StoryFrames(recipe);
                recipe.layout = c.layout;
                if (c.layout != Layout::RawDv && c.layout != Layout::Type1)
                    recipe.videoPayload = [&frames](int k) { return frames[static_cast<size_t>(k)]; };
                const std::string source =
                    WriteFile(c.layout == Layout::RawDv ? "story.dv" : "story.avi", fixture::Build(recipe));
                // Parts of less than a fifth of a second, so that every story is split into several.
                engine.SetPartDurations(c.split ? 1500000 : kAvi1PartDuration, kAvi2PartDuration);
                ASSERT_EQ(engine.Probe(source), S_OK);
                const SourceTape read = ReadSourceTape(engine.TapeSourceOf());
                ASSERT_TRUE(read.Complete());
                EXPECT_EQ(read.droppedFrames, 0);
                ASSERT_EQ(read.log->Frames().size(), frames.size());
                EXPECT_TRUE(SameScenes(read.log->Scenes(), RuleScenes(frames)));

                const std::string target = TempPath("story-target.avi");
                ASSERT_EQ(engine.ConvertToFormat(target, c.format, nullptr, true), Success);
                const ConversionOutcome& outcome = engine.Outcome();
                ASSERT_TRUE(outcome.tape);
                EXPECT_TRUE(outcome.tape->Frames() == read.log->Frames());
                EXPECT_TRUE(SameScenes(outcome.tape->Scenes(), read.log->Scenes()));
                if (c.split) {
                    EXPECT_GT(outcome.written.size(), 1u);
                }
                for (const FileIdentity& f : outcome.written) ::unlink(f.path.c_str());
            }
}

TEST_F(SourceTapeTest, AReferencesFramesAreReadFromItsSegmentFileInBothWays)
{
    fixture::Recipe recipe;
    recipe.frames = 9;
    const std::string segment = TempPath("tape-ref.000");
    const std::string source = WriteReferenceSource("tape-ref.avi", recipe, segment, segment);
    ASSERT_EQ(engine.Probe(source), S_OK);
    const SourceTape read = ReadSourceTape(engine.TapeSourceOf());
    ASSERT_TRUE(read.Complete());
    ASSERT_EQ(read.log->Frames().size(), 9u);
    // Each frame's place is its chunk's data in the segment file: chunk k of 144000 bytes and its header.
    EXPECT_EQ(read.log->Frames()[4].offset, 4 * (144000 + 8) + 8);
    EXPECT_EQ(read.log->Frames()[4].metadata.system, DvSystem::Sd625);

    ASSERT_EQ(engine.ConvertToFormat(TempPath("tape-ref-back.avi"), MsdvAvi2, nullptr, true), Success);
    ASSERT_TRUE(engine.Outcome().tape);
    EXPECT_TRUE(engine.Outcome().tape->Frames() == read.log->Frames());

    // A segment file that is gone fails the reading there and names it.
    ::unlink(segment.c_str());
    const SourceTape lost = ReadSourceTape(engine.TapeSourceOf());
    EXPECT_EQ(lost.status, DvTapeReadResult::Status::ReadFailed);
    EXPECT_EQ(lost.failedFrame, 0);
    EXPECT_EQ(lost.failure.path, segment);
}

TEST_F(SourceTapeTest, DroppedFramesAreLeftOutOfBothLogsAndCounted)
{
    fixture::Recipe recipe = fixture::PackStoryRecipe(PackStory::TwoRecordings, Tv::Pal);
    const std::vector<std::vector<uint8_t>> frames = StoryFrames(recipe);
    recipe.layout = Layout::Avi1Idx1;
    recipe.videoPayload = [&frames](int k) { return frames[static_cast<size_t>(k)]; };
    recipe.fault = fixture::Fault::EmptyChunk;
    recipe.faultFrame = 40;
    ASSERT_EQ(engine.Probe(WriteFile("dropped.avi", fixture::Build(recipe))), S_OK);
    const SourceTape read = ReadSourceTape(engine.TapeSourceOf());
    ASSERT_TRUE(read.Complete());
    EXPECT_EQ(read.droppedFrames, 1);
    ASSERT_EQ(read.log->Frames().size(), frames.size() - 1);
    EXPECT_EQ(read.log->Summary().missingFrames, 1);
    EXPECT_TRUE(SameScenes(read.log->Scenes(), RuleScenes(frames, 40)));

    // The target repeats the frame before the dropped one, as it always has; the log says what the source holds.
    EXPECT_EQ(engine.ConvertToFormat(TempPath("dropped-target.avi"), MsdvAvi2, nullptr, true), Success);
    ASSERT_TRUE(engine.Outcome().tape);
    EXPECT_TRUE(engine.Outcome().tape->Frames() == read.log->Frames());
}

TEST_F(SourceTapeTest, AConversionWithTheLogTurnedOffGathersNone)
{
    fixture::Recipe recipe;
    recipe.frames = 5;
    ASSERT_EQ(engine.Probe(WriteFile("no-log.avi", fixture::Build(recipe))), S_OK);
    engine.SetTapeLogging(false);
    ASSERT_EQ(engine.ConvertToFormat(TempPath("no-log-target.avi"), MsdvAvi2, nullptr, true), Success);
    EXPECT_FALSE(engine.Outcome().tape);
    engine.SetTapeLogging(true);
    ASSERT_EQ(engine.ConvertToFormat(TempPath("no-log-target.avi"), MsdvAvi2, nullptr, true), Success);
    ASSERT_TRUE(engine.Outcome().tape);
    EXPECT_EQ(engine.Outcome().tape->Frames().size(), 5u);
}

}  // namespace
