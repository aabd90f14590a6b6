// The windows on a real X server with a window manager, which frames them with title bars the offscreen
// platform does not have: Xvfb and openbox, started here (the tests skip when either is not installed),
// on the 1280 x 800 screen at a scale factor of 1.5 where the main window's title bar was once placed
// above the top of the screen. Every window, its frame and title bar included, lies inside the screen.
#include "platform/window/qt/QtDialogView.h"
#include "platform/window/qt/QtWindowSystem.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "tests/gui/QtTestSupport.h"
#include "ui/templates/DialogTemplates.h"

#include <QDeadlineTimer>
#include <QScreen>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Whether name is a program on PATH.
bool Installed(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        const size_t colon = dirs.find(':', start);
        const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return false;
}

// Starts a program with its output thrown away; keepFd stays open in it. -1 when it could not start.
pid_t Start(const std::vector<std::string>& args, int keepFd = -1)
{
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

void Stop(pid_t& pid)
{
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
    pid = -1;
}

// Runs the event loop until done() holds, for at most ten seconds.
bool Until(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// The window manager has framed the window: Qt knows a frame around it.
bool Framed(const QWidget& window) { return window.frameGeometry().top() < window.geometry().top(); }

class CDesktop final : public testing::Environment {
public:
    void SetUp() override
    {
        if (!Installed("Xvfb") || !Installed("openbox")) {
            unavailable = "Xvfb and openbox are not installed (scripts/setup installs them)";
            return;
        }
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0) {
            unavailable = "no pipe for Xvfb's display number";
            return;
        }
        // Xvfb picks a free display and writes its number, so parallel runs do not meet.
        m_server =
            Start({"Xvfb", "-displayfd", std::to_string(pipe[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                  pipe[1]);
        ::close(pipe[1]);
        std::string number;
        pollfd ready{pipe[0], POLLIN, 0};
        while (number.find('\n') == std::string::npos && ::poll(&ready, 1, 20000) > 0) {
            char c;
            if (::read(pipe[0], &c, 1) != 1) break;
            number += c;
        }
        ::close(pipe[0]);
        if (number.find('\n') == std::string::npos) {
            unavailable = "Xvfb did not start";
            return;
        }
        number.pop_back();
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("QT_SCALE_FACTOR", "1.5", 1);
        ::setenv("LANGUAGE", "en", 1);
        m_manager = Start({"openbox"});
        static int argc = 1;
        static char name[] = "test_gui_desktop";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<QApplication>(argc, argv);
        // Windows are framed once the window manager runs.
        QWidget probe;
        probe.resize(50, 50);
        probe.show();
        if (!Until([&probe] { return Framed(probe); })) unavailable = "openbox framed no window";
    }
    void TearDown() override
    {
        m_app.reset();
        Stop(m_manager);
        Stop(m_server);
    }

    std::string unavailable;

private:
    pid_t m_server = -1;
    pid_t m_manager = -1;
    std::unique_ptr<QApplication> m_app;
};

CDesktop* const kDesktop = static_cast<CDesktop*>(testing::AddGlobalTestEnvironment(new CDesktop));

std::unique_ptr<CQtDialogView> Build(CQtWindowSystem& windows, int id, Language language, IDialogEvents& events,
                                     IDialogView* owner)
{
    auto view = windows.CreateView(*FindDialogTemplate(id, language), events, owner);
    return std::unique_ptr<CQtDialogView>(static_cast<CQtDialogView*>(view.release()));
}

TEST(Desktop, EveryWindowLiesInsideTheScaledScreenWithItsTitleBar)
{
    if (!kDesktop->unavailable.empty()) GTEST_SKIP() << kDesktop->unavailable;
    CQtWindowSystem windows;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(available.size(), QSize(853, 533));  // 1280 x 800 at 1.5
    for (Language language : {Language::English, Language::Japanese}) {
        CRecordingEvents events;
        auto main = Build(windows, res::kMainDialog, language, events, nullptr);
        main->Show();
        ASSERT_TRUE(Until([&] { return Framed(*main->Window()); }));
        EXPECT_TRUE(available.contains(main->Window()->frameGeometry())) << "main dialog";
        // The others over the main window, as the program shows them.
        for (int id : DialogTemplateIds()) {
            if (id == res::kMainDialog) continue;
            SCOPED_TRACE(testing::Message() << "template " << id);
            auto view = Build(windows, id, language, events, main.get());
            view->Show();
            ASSERT_TRUE(Until([&] { return Framed(*view->Window()); }));
            EXPECT_TRUE(available.contains(view->Window()->frameGeometry()));
        }
        // And a message box, with a long path in it.
        CModalAnswers answers(windows);
        QRect box;
        answers.Queue([&](QDialog& dialog) {
            if (Until([&] { return Framed(dialog); })) box = dialog.frameGeometry();
            dialog.accept();
        });
        windows.MessageBox(main.get(), res::kStrReplaceQuestion,
                           std::string(LoadString(res::kStrReplaceQuestion, language)) +
                               "\r\n/home/user/Videos/Summer holiday in the mountains, tapes 1 to 3/tape 1-KDV.avi",
                           MessageButtons::OkCancel);
        EXPECT_FALSE(box.isNull());
        EXPECT_TRUE(available.contains(box)) << "message box";
    }
}

}  // namespace
