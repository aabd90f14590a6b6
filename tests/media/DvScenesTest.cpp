// The scene rule: the scenes of each story of the fixture builder, frame for frame, and each clause of the
// rule (and what is no change) over frames whose metadata is written out here.
#include "platform/media/DvScenes.h"
#include "tests/fixtures/FixtureBuilder.h"
#include "tests/media/DvMetadataText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fixture::PackStory;
using fixture::Tv;

// Turns one built story into scene texts: the byte stream is cut into frames of FrameBytes(tv),
// each frame's metadata is read back from its bytes and added under the next index. The expected
// tables therefore depend on the fixture builder and the metadata reader as well as on CDvScenes.
std::vector<std::string> ScenesOfStory(PackStory story, Tv tv)
{
    const fixture::Recipe recipe = fixture::PackStoryRecipe(story, tv);
    const std::vector<uint8_t> stream = fixture::BuildDvStream(recipe);
    const size_t bytes = fixture::FrameBytes(tv);
    CDvScenes scenes;
    int64_t index = 0;
    // The bound is checked before the read, so a tail shorter than a frame is left out instead of
    // being read past the end.
    for (size_t at = 0; at + bytes <= stream.size(); at += bytes)
        EXPECT_TRUE(scenes.Add(index++, ReadDvFrameMetadata(stream.data() + at, bytes)));
    // Ties the loop to the recipe: too short a stream or a wrong frame size would otherwise show
    // only as odd scene lengths.
    EXPECT_EQ(index, recipe.frames);
    return SceneTexts(scenes.Scenes());
}

// The whole text of a scene is compared, so a wrong length, date, pack place or timecode fails
// here even when the cut is in the right place.
TEST(DvScenes, EachStoryCutsIntoItsScenes)
{
    using V = std::vector<std::string>;
    // PAL and NTSC have the same frame numbers and dates but different timecodes, since these
    // count 25 or 30 frames to the second. In DateJumps, frame 70 is 2 s and 20 frames in for PAL
    // (10:00:02:20), but 2 s and 10 frames for NTSC (10:00:02;10).
    struct Case {
        PackStory story;
        V pal, ntsc;
    } cases[] = {
        {PackStory::TwoRecordings,
         V{"0+36 2004-05-06 07:08:09 vaux | 01:02:03:04 | first",
           "36+36 2005-11-12 18:30:00 vaux | 00:20:00:00 | start"},
         V{"0+36 2004-05-06 07:08:09 vaux | 01:02:59;20 | first",
           "36+36 2005-11-12 18:30:00 vaux | 00:20:00;00 | start"}},
        // The gap without dates (frames 5-64) is no jump: the clock moved by the time the frames took.
        {PackStory::DateJumps,
         V{"0+70 2010-03-04 12:00:00 aaux | 10:00:00:00 | first",
           "70+15 2010-03-04 11:00:00 subcode | 10:00:02:20 | date back",
           "85+15 2010-03-04 13:00:00 vaux | 10:00:03:10 | date jump"},
         V{"0+70 2010-03-04 12:00:00 aaux | 10:00:00;00 | first",
           "70+15 2010-03-04 11:00:00 subcode | 10:00:02;10 | date back",
           "85+15 2010-03-04 13:00:00 vaux | 10:00:02;25 | date jump"}},
        // A run of marked frames is one start, also across a frame without packs.
        {PackStory::RecordStartMark,
         V{"0+30 2001-02-03 04:05:06 vaux | 00:00:10:00 | first",
           "30+30 2001-02-03 04:05:07 vaux | 00:00:11:05 | start"},
         V{"0+30 2001-02-03 04:05:06 vaux | 00:00:10;00 | first",
           "30+30 2001-02-03 04:05:07 vaux | 00:00:11;00 | start"}},
        {PackStory::WideAfterNormal,
         V{"0+20 1999-12-31 23:59:59 vaux | 12:34:56:00 | first",
           "20+20 1999-12-31 23:59:59 vaux | 12:34:56:20 | format"},
         V{"0+20 1999-12-31 23:59:59 vaux | 12:34:56;00 | first",
           "20+20 1999-12-31 23:59:59 vaux | 12:34:56;20 | format"}},
        {PackStory::Damage, V{"0+10 2003-08-09 10:11:12 vaux | 02:00:00:00 | first"},
         V{"0+10 2003-08-09 10:11:12 vaux | 02:00:00;00 | first"}},
        {PackStory::NoPacks, V{"0+15 2008-02-29 08:00:00 vaux | 05:00:00:00 | first"},
         V{"0+15 2008-02-29 08:00:00 vaux | 05:00:00;00 | first"}},
    };
    // EXPECT, not ASSERT, so one failing story does not hide the results of those after it.
    for (const Case& c : cases) {
        EXPECT_EQ(ScenesOfStory(c.story, Tv::Pal), c.pal) << "PAL story " << static_cast<int>(c.story);
        EXPECT_EQ(ScenesOfStory(c.story, Tv::Ntsc), c.ntsc) << "NTSC story " << static_cast<int>(c.story);
    }
}

// One frame's metadata, written out.
struct F {
    DvFrameMetadata m;
    // Only the system is set; what a case does not chain on stays as DvFrameMetadata leaves it.
    // That is how F() serves as a frame that says nothing about time, marks or format.
    explicit F(DvSystem system = DvSystem::Sd625) { m.system = system; }
    // Like the other setters, it changes this frame and returns it, so calls chain on a temporary;
    // the Step being built copies the result before that temporary ends.
    F& Tc(int h, int mi, int s, int f, bool drop = false)
    {
        // Brace initialisation refuses to narrow an int, hence the casts. A value above 255 would
        // wrap without warning.
        m.timecode = DvTimecode{static_cast<uint8_t>(h), static_cast<uint8_t>(mi), static_cast<uint8_t>(s),
                                static_cast<uint8_t>(f), drop};
        return *this;
    }
    F& At(int h, int mi, int s, int day = 1)
    {
        // Year, month and pack place are fixed, so two frames differ by day and time of day alone.
        m.recorded = DvRecordingTime{2006,
                                     7,
                                     static_cast<uint8_t>(day),
                                     static_cast<uint8_t>(h),
                                     static_cast<uint8_t>(mi),
                                     static_cast<uint8_t>(s),
                                     DvPackPlace::Vaux};
        return *this;
    }
    F& Marks(bool start)
    {
        // Set even when start is false: a frame that says "no start" ends a run of marks, while
        // one without control packs leaves the run open.
        m.marks.vauxControl = true;
        m.marks.startInVaux = start;
        return *this;
    }
    F& Display(DvDisplayMode d)
    {
        m.display = d;
        return *this;
    }
    F& Audio(uint32_t rate, uint8_t channels)
    {
        // Bits, lock and sample count are the same throughout, so a format cut can come only from
        // the rate or the channels.
        m.audio = DvAudioFormat{rate, 16, channels, false, 1920};
        return *this;
    }
};

// The index is written out rather than counted, so that a case can leave frames out.
struct Step {
    int64_t index;
    F frame;
};

// The scenes as "first:cause" each.
std::vector<std::string> Cuts(const std::vector<Step>& steps)
{
    CDvScenes scenes;
    // A refused frame would leave its scene list looking plausible, so acceptance is checked at
    // each step.
    for (const Step& s : steps) EXPECT_TRUE(scenes.Add(s.index, s.frame.m)) << "index " << s.index;
    std::vector<std::string> out;
    for (const DvScene& scene : scenes.Scenes())
        out.push_back(std::to_string(scene.firstFrame) + ":" + CauseText(scene.cause));
    return out;
}

// The last cases with several changes fix which cause is named when more than one applies: a start
// mark before a date, a date before a timecode. The system change with timecodes shows a timecode
// break named before a format change.
TEST(DvScenes, EachClauseOfTheRuleCutsAndNothingElseDoes)
{
    using V = std::vector<std::string>;
    // The successor of a timecode depends on the system and the flag. Drop-frame skips labels 00
    // and 01 at each minute but the tenth ones: 00:00:59;29 is followed by 00:01:00;02, but
    // 00:09:59;29 by 00:10:00;00.
    const DvSystem ntsc = DvSystem::Sd525;
    struct Case {
        const char* what;
        // Values are compared with the last frame that had them, over the distance in indices.
        // From index 0 to 5 the timecode moves five frames and runs on; from 5 to 7 it moves only
        // one, which is a break.
        std::vector<Step> steps;
        V cuts;
    } cases[] = {
        {"a running timecode",
         {{0, F().Tc(1, 0, 0, 23)}, {1, F().Tc(1, 0, 0, 24)}, {2, F().Tc(1, 0, 1, 0)}},
         V{"0:first"}},
        {"a repeated timecode", {{0, F().Tc(1, 0, 0, 23)}, {1, F().Tc(1, 0, 0, 23)}}, V{"0:first", "1:timecode"}},
        {"a timecode that skips a frame",
         {{0, F().Tc(1, 0, 0, 22)}, {1, F().Tc(1, 0, 0, 24)}},
         V{"0:first", "1:timecode"}},
        {"a timecode that goes back",
         {{0, F().Tc(1, 0, 0, 22)}, {1, F().Tc(0, 59, 59, 24)}},
         V{"0:first", "1:timecode"}},
        {"round midnight", {{0, F().Tc(23, 59, 59, 24)}, {1, F().Tc(0, 0, 0, 0)}}, V{"0:first"}},
        {"round midnight, drop-frame",
         {{0, F(ntsc).Tc(23, 59, 59, 29, true)}, {1, F(ntsc).Tc(0, 0, 0, 0, true)}},
         V{"0:first"}},
        {"drop-frame over a minute",
         {{0, F(ntsc).Tc(0, 0, 59, 29, true)}, {1, F(ntsc).Tc(0, 1, 0, 2, true)}},
         V{"0:first"}},
        {"drop-frame over a tenth minute",
         {{0, F(ntsc).Tc(0, 9, 59, 29, true)}, {1, F(ntsc).Tc(0, 10, 0, 0, true)}},
         V{"0:first"}},
        {"non-drop NTSC over a minute", {{0, F(ntsc).Tc(0, 0, 59, 29)}, {1, F(ntsc).Tc(0, 1, 0, 0)}}, V{"0:first"}},
        {"non-drop NTSC counted as drop-frame would",
         {{0, F(ntsc).Tc(0, 0, 59, 29)}, {1, F(ntsc).Tc(0, 1, 0, 2)}},
         V{"0:first", "1:timecode"}},
        {"the drop-frame flag changes",
         {{0, F(ntsc).Tc(0, 0, 1, 0)}, {1, F(ntsc).Tc(0, 0, 1, 1, true)}},
         V{"0:first", "1:timecode"}},
        {"frames without a timecode between",
         {{0, F().Tc(1, 0, 0, 0)}, {1, F()}, {2, F()}, {3, F().Tc(1, 0, 0, 3)}},
         V{"0:first"}},
        {"indices skipped",
         {{0, F().Tc(1, 0, 0, 0)}, {5, F().Tc(1, 0, 0, 5)}, {7, F().Tc(1, 0, 0, 6)}},
         V{"0:first", "7:timecode"}},
        {"the clock a second on", {{0, F().At(10, 0, 0)}, {1, F().At(10, 0, 1)}, {2, F().At(10, 0, 1)}}, V{"0:first"}},
        {"the clock two seconds on", {{0, F().At(10, 0, 0)}, {1, F().At(10, 0, 2)}}, V{"0:first", "1:date jump"}},
        {"the clock a second back", {{0, F().At(10, 0, 1)}, {1, F().At(10, 0, 0)}}, V{"0:first", "1:date back"}},
        {"the clock a day on",
         {{0, F().At(23, 59, 59, 1)}, {1, F().At(0, 0, 0, 2)}, {2, F().At(0, 0, 0, 3)}},
         V{"0:first", "2:date jump"}},
        // 100 PAL frames take 4 s: the clock may show up to 5 s more, no further.
        {"frames without a date between", {{0, F().At(10, 0, 0)}, {1, F()}, {100, F().At(10, 0, 5)}}, V{"0:first"}},
        {"frames without a date between, then too far",
         {{0, F().At(10, 0, 0)}, {1, F()}, {100, F().At(10, 0, 6)}},
         V{"0:first", "100:date jump"}},
        // 100 NTSC frames take 3.3 s.
        {"NTSC frames without a date between",
         {{0, F(ntsc).At(10, 0, 0)}, {100, F(ntsc).At(10, 0, 5)}},
         V{"0:first", "100:date jump"}},
        {"a run of start marks",
         {{0, F().Marks(false)}, {1, F().Marks(true)}, {2, F().Marks(true)}, {3, F().Marks(false)}},
         V{"0:first", "1:start"}},
        {"start marks across a frame without control packs",
         {{0, F().Marks(true)},
          {1, F().Marks(true)},
          {2, F()},
          {3, F().Marks(true)},
          {4, F().Marks(false)},
          {5, F().Marks(true)}},
         V{"0:first", "5:start"}},
        {"the system changes", {{0, F().Tc(1, 0, 0, 0)}, {1, F(ntsc).Tc(1, 0, 0, 1)}}, V{"0:first", "1:timecode"}},
        {"the system changes, no timecodes", {{0, F()}, {1, F(ntsc)}}, V{"0:first", "1:format"}},
        {"the display mode changes",
         {{0, F().Display(DvDisplayMode::Wide16x9)},
          {1, F()},
          {2, F().Display(DvDisplayMode::Wide16x9)},
          {3, F().Display(DvDisplayMode::Normal4x3)}},
         V{"0:first", "3:format"}},
        {"the audio rate changes",
         {{0, F().Audio(48000, 2)}, {1, F()}, {2, F().Audio(48000, 2)}, {3, F().Audio(32000, 2)}},
         V{"0:first", "3:format"}},
        {"the channel count changes", {{0, F().Audio(32000, 4)}, {1, F().Audio(32000, 2)}}, V{"0:first", "1:format"}},
        {"a mark, a date and a timecode at once",
         {{0, F().Tc(1, 0, 0, 0).At(10, 0, 0).Marks(false)}, {1, F().Tc(5, 0, 0, 0).At(9, 0, 0).Marks(true)}},
         V{"0:first", "1:start"}},
        {"a date and a timecode at once",
         {{0, F().Tc(1, 0, 0, 0).At(10, 0, 0)}, {1, F().Tc(5, 0, 0, 0).At(11, 0, 0)}},
         V{"0:first", "1:date jump"}},
        {"no dates, no timecode, no marks", {{0, F()}, {1, F()}, {2, F(DvSystem::None)}, {3, F()}}, V{"0:first"}},
    };
    // The full list is compared, so a cut too many fails just as a missing one does.
    for (const Case& c : cases) EXPECT_EQ(Cuts(c.steps), c.cuts) << c.what;
}

TEST(DvScenes, AScenesDateIsItsFirstAndItsTimecodeItsFirstFramesAndFramesMustFollow)
{
    CDvScenes scenes;
    // The first index need not be 0. This frame has neither date nor timecode, yet it opens the
    // scene, so the scene's timecode stays "-" although later frames have one.
    EXPECT_TRUE(scenes.Add(3, F().m));
    // The first date found becomes the scene's, even after its first frame; the later 10:00:01
    // does not replace it.
    EXPECT_TRUE(scenes.Add(4, F().Tc(1, 0, 0, 1).At(10, 0, 0).m));
    EXPECT_TRUE(scenes.Add(5, F().Tc(1, 0, 0, 2).At(10, 0, 1).m));
    EXPECT_FALSE(scenes.Add(5, F().Tc(7, 0, 0, 0).m));  // does not follow: nothing changes
    EXPECT_FALSE(scenes.Add(2, F().m));
    // Four indices after frame 5, the timecode goes from 02 to 06 and runs on. Had the refused
    // 07:00:00:00 been remembered, this would be a cut. The length counts the skipped indices too:
    // 3 to 9 makes 7.
    EXPECT_TRUE(scenes.Add(9, F().Tc(1, 0, 0, 6).m));
    EXPECT_EQ(SceneTexts(scenes.Scenes()), std::vector<std::string>{"3+7 2006-07-01 10:00:00 vaux | - | first"});
}

}  // namespace
