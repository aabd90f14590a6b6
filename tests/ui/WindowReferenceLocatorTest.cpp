// The converter's question crosses to the user-interface thread: asked from another thread, answered
// by the fake back end while the user-interface thread serves calls.
#include "platform/window/fake/FakeWindowSystem.h"
#include "tests/ui/TestFiles.h"
#include "ui/WindowReferenceLocator.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Runs the question on a thread of its own and serves the user-interface side until it has its answer.
template <typename Ask>
void AskFromAnotherThread(CFakeWindowSystem& windows, Ask ask)
{
    // Set through a call that this thread serves, so only one thread touches the flag and it needs
    // no lock. The call is made after ask() returns, so the loop cannot end before the answers are
    // in.
    bool done = false;
    std::thread streaming([&] {
        ask();
        windows.UiThreadCalls().Call([&] { done = true; });
    });
    while (!done) windows.UiThreadCalls().WaitAndServe(std::chrono::seconds(10));
    // Joining before the loop would hang: the thread waits inside its question until this side
    // serves it.
    streaming.join();
}

TEST(WindowReferenceLocator, AsksQuestion144AndTakesOnlyOkAsYes)
{
    // The expected text below is the English one, so the machine's own language must not decide
    // what is loaded.
    CScopedEnv language("LANGUAGE", "en");
    CFakeWindowSystem windows;
    CWindowReferenceLocator locator(windows);
    windows.QueueAnswer(IDOK);
    windows.QueueAnswer(IDCANCEL);
    // Both flags start as the opposite of what is expected, so a question that never ran fails the
    // test.
    bool first = false;
    bool second = true;
    AskFromAnotherThread(windows, [&] {
        first = locator.ConfirmLocate();
        second = locator.ConfirmLocate();
    });
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    ASSERT_EQ(windows.Messages().size(), 2u);
    EXPECT_EQ(windows.Messages()[0].id, res::kStrLocateQuestion);
    EXPECT_EQ(windows.Messages()[0].text, LoadString(res::kStrLocateQuestion, Language::English));
    EXPECT_EQ(windows.Messages()[0].buttons, MessageButtons::OkCancel);
}

TEST(WindowReferenceLocator, TheChooserStartsAtTheMissingNameAndReturnsTheChosenFile)
{
    CFakeWindowSystem windows;
    CWindowReferenceLocator locator(windows);
    // Answers are taken in the order they are queued: the first ChooseFile gets the moved file,
    // the second the Cancel.
    windows.QueueOpenFile(DialogResult::Ok, {"/moved/clip.001"});
    windows.QueueOpenFile(DialogResult::Cancel);
    std::string path = "unchanged";
    bool chosen = false;
    bool cancelled = true;
    AskFromAnotherThread(windows, [&] {
        chosen = locator.ChooseFile("/old/clip.001", &path);
        std::string ignored;
        cancelled = locator.ChooseFile("/old/clip.002", &ignored);
    });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(path, "/moved/clip.001");
    EXPECT_FALSE(cancelled);
    ASSERT_EQ(windows.OpenFileRequests().size(), 2u);
    const OpenFileSettings& s = windows.OpenFileRequests()[0];
    EXPECT_EQ(s.initialName, "/old/clip.001");
    EXPECT_EQ(s.defaultExtension, "avi");
    EXPECT_TRUE(s.fileMustExist);
    EXPECT_FALSE(s.allowMultiSelect);
    EXPECT_EQ(ParseFileFilter(s.filter)[0].patterns, (std::vector<std::string>{"*.avi", "*.0??"}));
}

TEST(WindowReferenceLocator, ANoLongerServedUserInterfaceAnswersNo)
{
    CFakeWindowSystem windows;
    CWindowReferenceLocator locator(windows);
    // Closed before the thread starts, so its questions are turned down without being queued. That
    // is why a plain join is enough here, with no serving loop.
    windows.UiThreadCalls().Close();
    bool confirmed = true;
    bool chosen = true;
    std::thread streaming([&] {
        confirmed = locator.ConfirmLocate();
        std::string path;
        chosen = locator.ChooseFile("/old/clip.001", &path);
    });
    streaming.join();
    EXPECT_FALSE(confirmed);
    EXPECT_FALSE(chosen);
    EXPECT_TRUE(windows.Messages().empty());
}

}  // namespace
