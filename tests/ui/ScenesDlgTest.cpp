// The scenes dialog on the fake back end: its rows from the tape the main dialog read, the choice it
// keeps until the sources change, Cancel, the pictures a decoder factory gives (and one that gives none),
// and the picture thread stopped when the dialog closes.
#include "ui/ScenesDlg.h"
#include "engine/TapeText.h"
#include "platform/media/DvFrameMetadata.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/SceneThumbnails.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace {

using namespace dialogtest;
using namespace std::chrono_literals;

// What the fake decoders of one factory were given, and how they answer.
struct DecoderLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::optional<DvTimecode>> timecodes;  // of each frame given, in order
    std::vector<size_t> sizes;
    int made = 0;
    int alive = 0;
    bool held = false;       // DecodeFrame waits until released
    int failFromCall = -1;   // from this call on (0 the first) DecodeFrame fails
    bool noDecoder = false;  // the factory makes none

    void Release()
    {
        std::lock_guard<std::mutex> guard(lock);
        held = false;
        changed.notify_all();
    }
    // Waits up to ten seconds for n frames to have been given.
    bool WaitForCalls(size_t n)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, 10s, [&] { return timecodes.size() >= n; });
    }
};

// A quarter-size PAL picture of one grey, its display shape left as the decoder's default (4:3).
class CFakePictureDecoder final : public IDvPictureDecoder {
public:
    explicit CFakePictureDecoder(std::shared_ptr<DecoderLog> log) : m_log(std::move(log))
    {
        std::lock_guard<std::mutex> guard(m_log->lock);
        ++m_log->made;
        ++m_log->alive;
    }
    ~CFakePictureDecoder() override
    {
        std::lock_guard<std::mutex> guard(m_log->lock);
        --m_log->alive;
        m_log->changed.notify_all();
    }
    bool DecodeFrame(const uint8_t* frame, size_t n, DvPictureScale scale, DvPicture& picture) override
    {
        std::unique_lock<std::mutex> guard(m_log->lock);
        const int call = static_cast<int>(m_log->timecodes.size());
        m_log->timecodes.push_back(ReadDvFrameMetadata(frame, n).timecode);
        m_log->sizes.push_back(n);
        m_log->changed.notify_all();
        m_log->changed.wait_for(guard, 10s, [&] { return !m_log->held; });
        picture = {};
        if (m_log->failFromCall >= 0 && call >= m_log->failFromCall) return false;
        const uint32_t factor = static_cast<uint32_t>(scale);
        picture.width = 720 / factor;
        picture.height = 576 / factor;
        picture.stride = (picture.width * 3 + 3) / 4 * 4;
        picture.rgb.assign(picture.stride * picture.height, 0x80);
        picture.system = DvSystem::Sd625;
        return true;
    }

private:
    std::shared_ptr<DecoderLog> m_log;
};

DvPictureDecoderFactory FakeDecoders(std::shared_ptr<DecoderLog> log)
{
    return [log](std::string* why) -> std::unique_ptr<IDvPictureDecoder> {
        if (log->noDecoder) {
            if (why) *why = "/lib/zelmar/dvaudio.so: not found";
            return nullptr;
        }
        return std::make_unique<CFakePictureDecoder>(log);
    };
}

struct Scenes : DialogFixture {
    std::shared_ptr<DecoderLog> decoders = std::make_shared<DecoderLog>();

    // The main dialog with the fake decoders, showing source once its frames are read.
    void ShowSource(const std::string& source)
    {
        Open();
        dlg->SetPictureDecoders(FakeDecoders(decoders));
        ASSERT_TRUE(Drop({source}));
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        const std::string reading = job.sourceDescription + LoadString(res::kStrTapeReading);
        while (Text(res::kSourceBox) == reading && std::chrono::steady_clock::now() < deadline)
            windows.UiThreadCalls().WaitAndServe(50ms);
        ASSERT_NE(Text(res::kSourceBox), reading);
    }
    CFakeDialogView& ScenesView()
    {
        CFakeDialogView* scenes = windows.Find(res::kScenesDialog);
        EXPECT_NE(scenes, nullptr);
        return *scenes;
    }
    // "1" for each checked row of the open scenes dialog, else "0".
    std::string Checks()
    {
        std::string s;
        for (const ListRow& row : ScenesView().ListRows(res::kSceneList)) s += row.checked ? '1' : '0';
        return s;
    }
    // Serves the user-interface thread's calls until the open scenes dialog's row has a picture, for up to
    // ten seconds.
    RowPicture WaitForPicture(size_t row)
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (ScenesView().ListPicture(res::kSceneList, row).width == 0 && std::chrono::steady_clock::now() < deadline)
            windows.UiThreadCalls().WaitAndServe(20ms);
        return ScenesView().ListPicture(res::kSceneList, row);
    }
    // Serves the user-interface thread's calls until the open scenes dialog has rows, for up to ten seconds.
    void WaitForRows()
    {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (ScenesView().ListRowCount(res::kSceneList) == 0 && std::chrono::steady_clock::now() < deadline)
            windows.UiThreadCalls().WaitAndServe(20ms);
    }
    // Runs the scenes dialog from the main dialog's button; each step runs in its modal loop.
    void RunScenes(std::vector<std::function<void()>> steps)
    {
        for (auto& step : steps) windows.QueueAction(std::move(step));
        ASSERT_TRUE(Click(res::kScenesButton));
        EXPECT_EQ(windows.Find(res::kScenesDialog), nullptr);
    }
};

TEST_F(Scenes, EachSceneIsARowWithItsRecordingDurationTimecodeAndDamage)
{
    struct Case {
        fixture::PackStory story;
        const char* language;
        std::vector<std::vector<std::string>> rows;
        std::string status;
    } cases[] = {
        {fixture::PackStory::TwoRecordings,
         "en",
         {{"0", "2004-05-06 07:08:09", "00:00:01.440", "01:02:03:04", ""},
          {"1", "2005-11-12 18:30:00", "00:00:01.440", "00:20:00:00", ""}},
         "2 of 2 scenes chosen"},
        {fixture::PackStory::Damage,
         "ja_JP",
         {{"0", "2003-08-09 10:11:12", "00:00:00.400", "02:00:00:00", "9 フレーム"}},
         "1 / 1 シーンを選択"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.story));
        CScopedEnv env("LANGUAGE", std::string(c.language));
        ShowSource(StorySource(dir / "story.avi", c.story));
        EXPECT_TRUE(view->IsItemEnabled(res::kScenesButton));
        RunScenes({[&] {
                       std::vector<std::vector<std::string>> cells;
                       for (const ListRow& row : ScenesView().ListRows(res::kSceneList)) {
                           EXPECT_TRUE(row.checked);
                           cells.push_back(row.cells);
                       }
                       EXPECT_EQ(cells, c.rows);
                       EXPECT_EQ(ScenesView().GetItemText(res::kSceneStatus), c.status);
                       EXPECT_EQ(ScenesView().ListRoom(res::kSceneList).width, CScenesDlg::kPictureRoom.width);
                       EXPECT_TRUE(ScenesView().IsItemEnabled(IDOK));
                   },
                   [&] { windows.Click(ScenesView(), IDOK); }});
        EXPECT_TRUE(dlg->ChosenScenes().empty());
    }
}

TEST_F(Scenes, TheChoiceIsKeptAfterOkAndCancelLeavesItUntilTheSourcesChange)
{
    const std::string source = StorySource(dir / "two.avi", fixture::PackStory::TwoRecordings);
    ShowSource(source);
    EXPECT_TRUE(dlg->ChosenScenes().empty());
    RunScenes({[&] {
                   ASSERT_TRUE(windows.ClickListRow(ScenesView(), res::kSceneList, 0));
                   EXPECT_EQ(ScenesView().GetItemText(res::kSceneStatus), "1 of 2 scenes chosen");
               },
               [&] { windows.Click(ScenesView(), IDOK); }});
    EXPECT_EQ(dlg->ChosenScenes(), std::vector<int>{1});

    // Opened again it shows the choice; Cancel after changing it keeps the choice as it was, and so does
    // OK with no scene checked, which is not taken.
    RunScenes({[&] {
                   EXPECT_EQ(Checks(), "01");
                   windows.Click(ScenesView(), res::kScenesAllButton);
                   EXPECT_EQ(Checks(), "11");
               },
               [&] { windows.Click(ScenesView(), IDCANCEL); }});
    EXPECT_EQ(dlg->ChosenScenes(), std::vector<int>{1});
    RunScenes({[&] {
                   windows.Click(ScenesView(), res::kScenesNoneButton);
                   EXPECT_EQ(Checks(), "00");
                   EXPECT_FALSE(ScenesView().IsItemEnabled(IDOK));
                   EXPECT_FALSE(windows.Click(ScenesView(), IDOK));
                   ASSERT_TRUE(windows.ClickListRow(ScenesView(), res::kSceneList, 0));
               },
               [&] { windows.PressEscape(ScenesView()); }});
    EXPECT_EQ(dlg->ChosenScenes(), std::vector<int>{1});

    // The same file chosen again is a new selection: every scene.
    ASSERT_TRUE(Drop({source}));
    EXPECT_TRUE(dlg->ChosenScenes().empty());
    RunScenes({[&] {
                   WaitForRows();  // the tape of the new read
                   EXPECT_EQ(Checks(), "11");
                   ASSERT_TRUE(windows.ClickListRow(ScenesView(), res::kSceneList, 1));
               },
               [&] { windows.PressEnter(ScenesView()); }});
    EXPECT_EQ(dlg->ChosenScenes(), std::vector<int>{0});

    // Several sources have no scenes to choose; one that the probe refuses leaves no choice either.
    const std::string other = StorySource(dir / "other.avi", fixture::PackStory::Damage);
    ASSERT_TRUE(Drop({source, other}));
    EXPECT_TRUE(dlg->ChosenScenes().empty());
    EXPECT_FALSE(view->IsItemEnabled(res::kScenesButton));
    ASSERT_TRUE(Drop({dir.File("not-dv.avi", "RIFF")}));
    EXPECT_FALSE(view->IsItemEnabled(res::kScenesButton));
    EXPECT_FALSE(Click(res::kScenesButton));
}

TEST_F(Scenes, TheListSaysTheFramesAreBeingReadUntilTheTapeArrives)
{
    ShowSource(StorySource(dir / "two.avi", fixture::PackStory::TwoRecordings));
    auto source = std::make_shared<const TapeSource>(engine.TapeSourceOf());
    CScenesDlg scenes(windows, source, {});
    ASSERT_TRUE(scenes.Create(dlg.get()));
    auto* shown = static_cast<CFakeDialogView*>(scenes.View());
    EXPECT_EQ(shown->GetItemText(res::kSceneStatus), LoadString(res::kStrTapeReading));
    EXPECT_EQ(shown->ListRowCount(res::kSceneList), 0u);
    EXPECT_FALSE(shown->IsItemEnabled(IDOK));
    EXPECT_FALSE(shown->IsItemEnabled(res::kScenesNoneButton));

    scenes.SetTape(std::make_shared<const SourceTape>(ReadSourceTape(*source)));
    EXPECT_EQ(shown->ListRowCount(res::kSceneList), 2u);
    EXPECT_EQ(shown->GetItemText(res::kSceneStatus), "2 of 2 scenes chosen");
    EXPECT_TRUE(shown->IsItemEnabled(IDOK));
    // Without a factory the rows keep their blank pictures.
    EXPECT_EQ(windows.UiThreadCalls().ServePending(), 0);
    EXPECT_EQ(shown->ListPicture(res::kSceneList, 0).width, 0u);
}

TEST_F(Scenes, AReadingThatFailedPartWayListsTheScenesReadAndSaysSo)
{
    ShowSource(StorySource(dir / "two.avi", fixture::PackStory::TwoRecordings));
    auto source = std::make_shared<const TapeSource>(engine.TapeSourceOf());
    SourceTape tape = ReadSourceTape(*source);
    tape.status = DvTapeReadResult::Status::ReadFailed;
    CScenesDlg scenes(windows, source, {});
    scenes.SetTape(std::make_shared<const SourceTape>(tape));
    ASSERT_TRUE(scenes.Create(dlg.get()));
    auto* shown = static_cast<CFakeDialogView*>(scenes.View());
    EXPECT_EQ(shown->ListRowCount(res::kSceneList), 2u);
    EXPECT_EQ(shown->GetItemText(res::kSceneStatus),
              std::string(LoadString(res::kStrScenesUnreadable)) + "\r\n2 of 2 scenes chosen");
}

TEST_F(Scenes, ThePicturesOfTheScenesFirstFramesFillInAtSquarePixels)
{
    ShowSource(StorySource(dir / "two.avi", fixture::PackStory::TwoRecordings));
    RunScenes({[&] {
                   for (size_t row : {0u, 1u}) {
                       const RowPicture picture = WaitForPicture(row);
                       EXPECT_EQ(picture.width, 192u);  // 180 x 144 at 4:3
                       EXPECT_EQ(picture.height, 144u);
                       ASSERT_TRUE(picture.Whole());
                       EXPECT_EQ(picture.rgb[picture.stride * 70 + 300], 0x80);
                   }
               },
               [&] { windows.Click(ScenesView(), IDOK); }});
    std::lock_guard<std::mutex> guard(decoders->lock);
    EXPECT_EQ(decoders->made, 1);
    ASSERT_EQ(decoders->timecodes.size(), 2u);
    ASSERT_TRUE(decoders->timecodes[0] && decoders->timecodes[1]);
    EXPECT_EQ(TimecodeText(*decoders->timecodes[0], DvSystem::Sd625), "01:02:03:04");
    EXPECT_EQ(TimecodeText(*decoders->timecodes[1], DvSystem::Sd625), "00:20:00:00");
    EXPECT_EQ(decoders->alive, 0);
}

TEST_F(Scenes, AReferenceSourcesPictureComesFromTheFrameInItsSegmentFile)
{
    ShowSource(ReferenceSource(dir / "ref.avi", dir / "ref.000", dir / "ref.000"));
    RunScenes({[&] { EXPECT_EQ(WaitForPicture(0).width, 192u); }, [&] { windows.PressEnter(ScenesView()); }});
    std::lock_guard<std::mutex> guard(decoders->lock);
    ASSERT_EQ(decoders->sizes.size(), 1u);
    EXPECT_EQ(decoders->sizes[0], 144000u);  // the frame, not its record
}

TEST_F(Scenes, NoDecoderOrAFrameThatDoesNotDecodeLeavesItsRowBlankAndSaysNothing)
{
    struct Case {
        bool noDecoder;
        int failFromCall;
        std::string pictures;  // "1" for each row with a picture
    } cases[] = {{true, -1, "00"}, {false, 0, "00"}, {false, 1, "10"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pictures);
        decoders = std::make_shared<DecoderLog>();
        decoders->noDecoder = c.noDecoder;
        decoders->failFromCall = c.failFromCall;
        ShowSource(StorySource(dir / "two.avi", fixture::PackStory::TwoRecordings));
        RunScenes({[&] {
                       // Every frame the decoder was to be given has been, so every picture that decodes is posted.
                       if (!c.noDecoder) {
                           EXPECT_TRUE(decoders->WaitForCalls(2));
                       }
                       if (c.pictures[0] == '1') WaitForPicture(0);
                       windows.UiThreadCalls().WaitAndServe(50ms);
                       std::string pictures;
                       for (size_t row : {0u, 1u})
                           pictures += ScenesView().ListPicture(res::kSceneList, row).width > 0 ? '1' : '0';
                       EXPECT_EQ(pictures, c.pictures);
                       EXPECT_EQ(ScenesView().ListRowCount(res::kSceneList), 2u);
                   },
                   [&] { windows.Click(ScenesView(), IDOK); }});
        EXPECT_TRUE(windows.Messages().empty());
    }
}

TEST_F(Scenes, ClosingTheDialogStopsThePictureThreadBeforeItReturns)
{
    decoders->held = true;
    ShowSource(StorySource(dir / "jumps.avi", fixture::PackStory::DateJumps));
    RunScenes({[&] {
                   ASSERT_GT(ScenesView().ListRowCount(res::kSceneList), 2u);
                   ASSERT_TRUE(decoders->WaitForCalls(1));
                   decoders->Release();
               },
               [&] { windows.Click(ScenesView(), IDCANCEL); }});
    // The thread is gone, and with it its decoder; what it posted is dropped.
    {
        std::lock_guard<std::mutex> guard(decoders->lock);
        EXPECT_EQ(decoders->made, 1);
        EXPECT_EQ(decoders->alive, 0);
    }
    windows.UiThreadCalls().ServePending();
}

// The picture thread itself: a stop asked for while a frame decodes ends it after that frame, and the
// picture of that frame is dropped.
TEST(SceneThumbnails, AStopDuringADecodeEndsTheThreadAfterThatFrameAndDropsItsPicture)
{
    CScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string path = dir / "frames.dv";
    fixture::Recipe recipe;
    recipe.layout = fixture::Layout::RawDv;
    recipe.frames = 4;
    ASSERT_TRUE(fixture::Write(path, recipe));
    CSceneThumbnails::Frames frames{path, 144000, {}};
    for (int k = 0; k < 4; ++k) frames.rows.push_back({int64_t{k} * 144000, 144000});

    auto log = std::make_shared<DecoderLog>();
    log->held = true;
    CUiThreadCalls calls;
    CSceneThumbnails thumbnails(calls);
    std::vector<size_t> shown;
    thumbnails.Start(frames, FakeDecoders(log), [&](size_t row, const RowPicture&) { shown.push_back(row); });
    ASSERT_TRUE(log->WaitForCalls(1));
    thumbnails.RequestStop();
    log->Release();
    thumbnails.Stop();
    EXPECT_FALSE(thumbnails.Running());
    calls.ServePending();
    EXPECT_TRUE(shown.empty());
    {
        std::lock_guard<std::mutex> guard(log->lock);
        EXPECT_EQ(log->timecodes.size(), 1u);
        EXPECT_EQ(log->alive, 0);
    }

    // Started again, every row's picture arrives.
    thumbnails.Start(frames, FakeDecoders(log), [&](size_t row, const RowPicture&) { shown.push_back(row); });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (shown.size() < 4 && std::chrono::steady_clock::now() < deadline) calls.WaitAndServe(20ms);
    thumbnails.Stop();
    EXPECT_EQ(shown, (std::vector<size_t>{0, 1, 2, 3}));
}

}  // namespace

namespace {

// "One file per scene" in the main dialog: the names it will write in the target box once the frames are
// read, the scenes chosen among them, and Process writing exactly those files.
TEST_F(Scenes, OneFilePerSceneShowsTheNamesProcessWritesAndAChoiceOfScenesAsksForIt)
{
    const std::string source = StorySource(dir / "two.avi", fixture::PackStory::TwoRecordings);
    ShowSource(source);
    const std::string description = Text(res::kTargetBox);
    ASSERT_TRUE(view->IsItemEnabled(res::kSplitScenesCheck));
    EXPECT_FALSE(view->IsChecked(res::kSplitScenesCheck));
    const std::string first = "two 2004-05-06 07-08-09" + job.suffix + ".avi";
    const std::string second = "two 2005-11-12 18-30-00" + job.suffix + ".avi";
    ASSERT_TRUE(Click(res::kSplitScenesCheck));
    EXPECT_EQ(Text(res::kTargetBox), FormatString(res::kStrSceneNamesLine, "\r\n" + first + "\r\n" + second));
    ASSERT_TRUE(Click(res::kSplitScenesCheck));
    EXPECT_EQ(Text(res::kTargetBox), description);

    // Choosing the second scene alone asks for one file per scene, and names that one file.
    RunScenes({[&] { ASSERT_TRUE(windows.ClickListRow(ScenesView(), res::kSceneList, 0)); },
               [&] { windows.Click(ScenesView(), IDOK); }});
    EXPECT_TRUE(view->IsChecked(res::kSplitScenesCheck));
    EXPECT_EQ(Text(res::kTargetBox), FormatString(res::kStrSceneNamesLine, "\r\n" + second));

    windows.QueueEscape();  // the completion dialog: the source stays
    ASSERT_TRUE(Click(IDOK));
    EXPECT_FALSE(std::filesystem::exists(dir / first));
    const ReadBack back = ReadTarget(dir / second);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.frames.size(), 36u);
    EXPECT_TRUE(std::filesystem::exists(source));
}

}  // namespace
