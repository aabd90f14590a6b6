// The main dialog's tape line on the fake back end: shown as being read as soon as the source is, filled
// from the background read once the user-interface thread serves its call, in the user's language; a
// read given up for another source never shows its line; a cross-thread call posted is served in turn.
#include "tests/ui/DialogTestSupport.h"

#include "engine/TapeText.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace dialogtest;

struct TapeLine : DialogFixture {
    // Serves the user-interface thread's calls until the source box holds more than the description and
    // the reading line, for up to ten seconds.
    std::string WaitForLine()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const std::string reading = job.sourceDescription + LoadString(res::kStrTapeReading);
        while (Text(res::kSourceBox) == reading && std::chrono::steady_clock::now() < deadline)
            windows.UiThreadCalls().WaitAndServe(std::chrono::milliseconds(50));
        return Text(res::kSourceBox);
    }
};

TEST_F(TapeLine, TheSourceBoxGainsTheRecordingScenesAndTimecodeOnceTheFramesAreRead)
{
    struct Case {
        fixture::PackStory story;
        const char* language;
        std::vector<std::string> line;
        std::vector<std::string> damage;  // empty: none
    } cases[] = {
        {fixture::PackStory::TwoRecordings,
         "en",
         {"2004-05-06 07:08:09", "2005-11-12 18:30:01", "2", "01:02:03:04", "00:20:01:10"},
         {}},
        {fixture::PackStory::Damage,
         "en",
         {"2003-08-09 10:11:12", "2003-08-09 10:11:12", "1", "02:00:00:00", "02:00:00:09"},
         {"9", "9", "0"}},
        {fixture::PackStory::WideAfterNormal,
         "ja_JP",
         {"1999-12-31 23:59:59", "2000-01-01 00:00:00", "2", "12:34:56:00", "12:34:57:14"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.story));
        CScopedEnv env("LANGUAGE", std::string(c.language));
        const std::string source = StorySource(dir / "story.avi", c.story);
        Open();
        ASSERT_TRUE(Drop({source}));
        // Shown at once as being read: the window did not wait for the frames.
        EXPECT_EQ(Text(res::kSourceBox), job.sourceDescription + LoadString(res::kStrTapeReading));
        std::string line =
            FormatStrings(res::kStrTapeLines, {FormatStrings(res::kStrTapeRecorded, {c.line[0], c.line[1], c.line[2]}),
                                               FormatStrings(res::kStrTapeTimecode, {c.line[3], c.line[4]})});
        if (!c.damage.empty())
            line = FormatStrings(res::kStrTapeLines,
                                 {line, FormatStrings(res::kStrTapeDamage, {c.damage[0], c.damage[1], c.damage[2]})});
        EXPECT_EQ(WaitForLine(), job.sourceDescription + line);
    }
}

TEST_F(TapeLine, AReadGivenUpForAnotherSourceNeverShowsItsLine)
{
    const std::string first = StorySource(dir / "first.avi", fixture::PackStory::TwoRecordings);
    const std::string second = StorySource(dir / "second.avi", fixture::PackStory::NoPacks);
    Open();
    ASSERT_TRUE(Drop({first}));
    ASSERT_TRUE(Drop({second}));
    const std::string box = WaitForLine();
    EXPECT_NE(box.find("2008-02-29 08:00:00"), std::string::npos) << box;
    // Whatever the first read posted was served meanwhile, and dropped.
    windows.UiThreadCalls().ServePending();
    EXPECT_EQ(Text(res::kSourceBox), box);
    EXPECT_EQ(box.find("2004-05-06"), std::string::npos) << box;

    // Exit stops the read under way as well: nothing reaches a closed dialog.
    ASSERT_TRUE(Drop({first}));
    dlg.reset();
    windows.UiThreadCalls().WaitAndServe(std::chrono::milliseconds(50));
}

TEST(UiThreadCalls, APostedCallRunsWhenTheUserInterfaceThreadServesAndNotAfterClosing)
{
    CUiThreadCalls calls;
    int ran = 0;
    std::thread poster([&] { EXPECT_TRUE(calls.Post([&] { ++ran; })); });
    poster.join();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(calls.WaitAndServe(std::chrono::milliseconds(1000)), 1);
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(calls.Post([&] { ++ran; }));
    calls.Close();
    EXPECT_FALSE(calls.Post([&] { ++ran; }));
    EXPECT_EQ(calls.ServePending(), 0);
    EXPECT_EQ(ran, 1);
}

}  // namespace

namespace {

TEST(TapeLineText, FramesWithoutDatesOrTimecodeSaySoInsteadOfARangeOfNothing)
{
    auto log = std::make_shared<CDvTapeLog>();
    for (int k = 0; k < 3; ++k) {
        const std::vector<uint8_t> frame = fixture::DifFrame(fixture::Tv::Pal, k);
        ASSERT_TRUE(log->Add(k, -1, frame.data(), frame.size()));
    }
    SourceTape tape;
    tape.log = log;
    EXPECT_EQ(Render(::TapeLine(tape), Language::English), "No recording date, scenes: 1\r\nNo timecode");
}

}  // namespace
