// The progress window on the fake back end: the percent text, Cancel by every way in without closing,
// the pump that lets it through, and the owner disabled exactly while the window exists.
#include "platform/window/fake/FakeWindowSystem.h"
#include "tests/ui/TestFiles.h"
#include "ui/AboutDlg.h"
#include "ui/ProgressDlg.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

#include <gtest/gtest.h>

namespace {

// Members are built in declaration order, so LANGUAGE is already "en" when the fake window system
// and the owner come up, and it is restored after both are gone.
struct ProgressDlg : testing::Test {
    CScopedEnv language{"LANGUAGE", "en"};
    CFakeWindowSystem windows;
    // Any dialog serves as the owner.
    CAboutDlg owner{windows};

    // A fatal assertion here keeps the test body from running with an owner that has no window.
    void SetUp() override { ASSERT_TRUE(owner.Create()); }
    void TearDown() override
    {
        // The fake collects faults instead of stopping at them, so any misuse during a test
        // surfaces here, even when the body's own checks passed.
        for (const std::string& fault : windows.faults) ADD_FAILURE() << "window fault: " << fault;
    }
    // The cast is unchecked. It holds because the dialog was created on the fake window system,
    // and it needs a successful CreateModeless first.
    static CFakeDialogView& ViewOf(CProgressDlg& progress) { return *static_cast<CFakeDialogView*>(progress.View()); }
};

TEST_F(ProgressDlg, ThePercentTextFollowsThePositionWithoutSpaces)
{
    CProgressDlg progress(windows);
    ASSERT_TRUE(progress.CreateModeless(&owner, res::kProgressDialog));
    CFakeDialogView& view = ViewOf(progress);
    // This is the template's own text, spaces included; it stays until the first SetPercent
    // replaces it.
    EXPECT_EQ(view.GetItemText(res::kPercentText), " 0 %");
    EXPECT_EQ(view.Title(), LoadString(res::kStrConverting));
    const CFakeDialogView::Progress bar = view.ProgressOf(res::kProgressBar);
    EXPECT_EQ(bar.low, 0);
    EXPECT_EQ(bar.high, 100);
    EXPECT_EQ(bar.step, 1);
    EXPECT_EQ(bar.pos, 0);

    const struct {
        int position;
        const char* text;
    } cases[] = {{0, "0%"}, {42, "42%"}, {100, "100%"}, {150, "50%"}, {200, "0%"}, {-5, "-5%"}, {-105, "-5%"}, {99, "99%"}};
    int previous = 0;
    for (const auto& c : cases) {
        const int pumps = windows.PumpCount();
        // SetPercent returns the position set before, unreduced: the call with 200 returns 150,
        // not the 50 shown. The cases therefore depend on their order.
        EXPECT_EQ(progress.SetPercent(c.position), previous) << c.position;
        EXPECT_EQ(view.GetItemText(res::kPercentText), c.text) << c.position;
        EXPECT_EQ(view.ProgressPos(res::kProgressBar), c.position);
        // Exactly one pump per call: this is what lets a waiting Cancel click in while a
        // conversion keeps the thread busy.
        EXPECT_EQ(windows.PumpCount(), pumps + 1);
        previous = c.position;
    }
}

TEST_F(ProgressDlg, ASnapshotSetsTheBarTheTimesOfItsRunAndTheSourceItNames)
{
    CProgressDlg progress(windows);
    ASSERT_TRUE(progress.CreateModeless(&owner, res::kProgressMultipleDialog));
    CFakeDialogView& view = ViewOf(progress);
    const std::string templateTime = view.GetItemText(res::kElapsedText);

    // A source taken up before its run: the count and the path, and the times stay as they were.
    ProgressSnapshot named;
    named.source = 2;
    named.sourceCount = 3;
    named.sourcePath = "/v/b.avi";
    const int pumps = windows.PumpCount();
    progress.Show(named);
    EXPECT_EQ(windows.PumpCount(), pumps + 1);
    EXPECT_EQ(view.GetItemText(res::kCountText), "Converting 2/3");
    EXPECT_EQ(view.GetItemText(res::kSourcePathText), "/v/b.avi");
    EXPECT_EQ(view.GetItemText(res::kElapsedText), templateTime);

    // Its run: what is known of the times, the rest unknown.
    ProgressSnapshot running = named;
    running.timed = true;
    running.percent = 37;
    running.elapsed = 3723000;
    progress.Show(running);
    EXPECT_EQ(view.ProgressPos(res::kProgressBar), 37);
    EXPECT_EQ(view.GetItemText(res::kPercentText), "37%");
    EXPECT_EQ(view.GetItemText(res::kElapsedText), "01:02:03");
    EXPECT_EQ(view.GetItemText(res::kRemainingText), "--:--:--");
    EXPECT_EQ(view.GetItemText(res::kTotalText), "--:--:--");
}

TEST_F(ProgressDlg, EveryWayOfCancellingRecordsOneRequestAndLeavesTheWindowOpen)
{
    CProgressDlg progress(windows);
    ASSERT_TRUE(progress.CreateModeless(&owner, res::kProgressMultipleDialog));
    CFakeDialogView& view = ViewOf(progress);
    // Enter belongs here because Cancel is the dialog's default button.
    const std::function<bool()> ways[] = {
        [&] { return windows.Click(view, IDCANCEL); },
        [&] { return windows.PressEnter(view); },
        [&] { return windows.PressEscape(view); },
        [&] { return windows.CloseBox(view); },
    };
    for (size_t i = 0; i < std::size(ways); ++i) {
        SCOPED_TRACE(i);
        // Pending when the run polls: TakeCancel's own pump delivers it.
        windows.PostEvent([&, i] { EXPECT_TRUE(ways[i]()); });
        // The event is still queued at this point, so TakeCancel must pump before it reads the
        // request. The second call gives false because the first one cleared it.
        EXPECT_TRUE(progress.TakeCancel());
        EXPECT_FALSE(progress.TakeCancel());
        EXPECT_TRUE(progress.HasWindow());
        EXPECT_TRUE(view.IsVisible());
    }
    // Two presses before a poll are one request.
    EXPECT_TRUE(windows.Click(view, IDCANCEL));
    EXPECT_TRUE(windows.Click(view, IDCANCEL));
    EXPECT_TRUE(progress.TakeCancel());
    EXPECT_FALSE(progress.TakeCancel());
}

TEST_F(ProgressDlg, TheOwnerIsDisabledWhileTheWindowExists)
{
    {
        CProgressDlg progress(windows);
        ASSERT_TRUE(progress.CreateModeless(&owner, res::kProgressDialog));
        EXPECT_FALSE(owner.IsWindowEnabled());
        EXPECT_EQ(ViewOf(progress).Owner(), owner.View());
        // Closing explicitly must enable the owner at once, not only when the object goes out of
        // scope; the destructor then runs on a dialog without a window.
        progress.DestroyWindow();
        EXPECT_TRUE(owner.IsWindowEnabled());
        EXPECT_FALSE(progress.HasWindow());
    }
    {
        CProgressDlg progress(windows);
        ASSERT_TRUE(progress.CreateModeless(&owner, res::kProgressDialog));
        EXPECT_FALSE(owner.IsWindowEnabled());
    }  // the destructor closes the window
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_EQ(windows.Find(res::kProgressDialog), nullptr);

    // An owner that was disabled before stays disabled.
    owner.EnableWindow(false);
    {
        CProgressDlg progress(windows);
        ASSERT_TRUE(progress.CreateModeless(&owner, res::kProgressDialog));
    }
    // The dialog has to remember the owner's state from before it opened. Enabling the owner
    // unconditionally on closing would fail here.
    EXPECT_FALSE(owner.IsWindowEnabled());
}

}  // namespace
