// The tape log over the fixture builder's stories: the records keep each frame's place, the scenes are
// the scene rule's, and the summary gives the ranges, the formats and the damage.
#include "platform/media/DvTapeLog.h"
#include "tests/fixtures/FixtureBuilder.h"

#include <gtest/gtest.h>

namespace {

using fixture::PackStory;
using fixture::Tv;

// Cuts a built DV stream into whole frames, adds each to a tape log with its index and byte
// offset, and checks the log's records, scenes and summary. LogOf feeds every test here and
// returns the filled log by value, so a test can also add to it afterwards. Frames go in by rising
// index; a skipped index leaves a gap for the summary to count.
CDvTapeLog LogOf(PackStory story, Tv tv, int skipFrame = -1)
{
    const std::vector<uint8_t> stream = fixture::BuildDvStream(fixture::PackStoryRecipe(story, tv));
    const size_t bytes = fixture::FrameBytes(tv);
    CDvTapeLog log;
    int64_t index = 0;
    // index and at advance even for the skipped frame, so the frames after a gap keep their true
    // number and offset.
    for (size_t at = 0; at + bytes <= stream.size(); at += bytes, ++index) {
        if (index != skipFrame) {
            EXPECT_TRUE(log.Add(index, static_cast<int64_t>(at), stream.data() + at, bytes));
        }
    }
    return log;
}

TEST(DvTapeLog, TwoRecordingsGiveTheirRangesScenesAndPlaces)
{
    const CDvTapeLog log = LogOf(PackStory::TwoRecordings, Tv::Pal);
    ASSERT_EQ(log.Frames().size(), 72u);
    EXPECT_EQ(log.Frames()[10].index, 10);
    EXPECT_EQ(log.Frames()[10].offset, 10 * static_cast<int64_t>(fixture::FrameBytes(Tv::Pal)));
    EXPECT_EQ(log.Frames()[10].size, fixture::FrameBytes(Tv::Pal));
    ASSERT_EQ(log.Scenes().size(), 2u);
    // The 72 frames fall into two scenes of 36, so the second starts at index 36.
    EXPECT_EQ(log.Scenes()[1].firstFrame, 36);

    const DvTapeSummary s = log.Summary();
    EXPECT_EQ(s.frames, 72);
    EXPECT_EQ(s.missingFrames, 0);
    EXPECT_EQ(s.system, DvSystem::Sd625);
    // The four values are optional, so they are asserted before the lines below dereference them.
    ASSERT_TRUE(s.recordingStart && s.recordingEnd && s.timecodeStart && s.timecodeEnd);
    EXPECT_EQ(s.recordingStart->year, 2004);
    EXPECT_EQ(s.recordingEnd->year, 2005);
    EXPECT_EQ((DvTimecode{1, 2, 3, 4, false}), *s.timecodeStart);
    EXPECT_EQ(s.timecodeEnd->minutes, 20);
    ASSERT_EQ(s.audioFormats.size(), 1u);
    EXPECT_EQ(s.audioFormats[0].sampleRate, 48000u);
    EXPECT_EQ(s.concealedFrames, 0);
    EXPECT_EQ(s.audioErrorFrames, 0);
}

TEST(DvTapeLog, DamageAndMissingFramesAreCountedAndOutOfOrderFramesRefused)
{
    // Frame 3 is withheld: the log goes from index 2 to 4, which makes one missing frame.
    CDvTapeLog damaged = LogOf(PackStory::Damage, Tv::Ntsc, 3);
    const DvTapeSummary s = damaged.Summary();
    EXPECT_EQ(s.missingFrames, 1);
    EXPECT_GT(s.concealedFrames, 0);
    EXPECT_GT(s.audioErrorFrames, 0);
    EXPECT_EQ(s.system, DvSystem::Sd525);
    const std::vector<uint8_t> frame = fixture::DifFrame(Tv::Ntsc, 0);
    // A whole, well-formed frame is refused for its index alone, since 2 lies before the last
    // index held; the count must not change.
    EXPECT_FALSE(damaged.Add(2, 0, frame.data(), frame.size()));
    EXPECT_EQ(damaged.Summary().frames, s.frames);

    const DvTapeSummary wide = LogOf(PackStory::WideAfterNormal, Tv::Pal).Summary();
    ASSERT_TRUE(wide.firstDisplay);
    EXPECT_EQ(*wide.firstDisplay, DvDisplayMode::Normal4x3);
    EXPECT_TRUE(wide.displayChanges);
}

}  // namespace
