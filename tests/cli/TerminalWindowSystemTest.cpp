// The terminal back ends alone: message lines, questions by standing answer, prompt or refusal, the
// progress line on and off a terminal, the interrupt as the active window's Cancel, the file chooser
// that searches directories, the signal watcher, and the console back end of a window program without Qt.
#include "platform/window/terminal/TerminalWindowSystem.h"
#include "platform/window/Dialog.h"
#include "platform/window/terminal/ConsoleWindowSystem.h"
#include "tests/ui/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Flushing first pushes text still in the stream's buffer into the file, and the rewind is needed
// because the position stands at the end after writing. The loop stops when fread returns 0 and
// leaves the position at the end.
std::string ReadStream(std::FILE* f)
{
    std::string text;
    std::fflush(f);
    std::rewind(f);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    return text;
}

// A terminal back end writing to a scratch stream and reading typed text from a pipe.
struct Terminal {
    std::FILE* err = std::tmpfile();
    int input[2] = {-1, -1};
    // Built with false, so tests raise it by calling Request(). The signal test passes true
    // instead and then expects Watching() to hold.
    CTerminalInterrupt interrupt{false};
    TerminalSettings settings;

    // The typed text is written whole and the write end closed before anything reads. A reader
    // therefore gets the text and then end of input, and an empty string means end of input at
    // once. The text must fit the pipe's buffer, since a blocked write here would have no reader
    // to release it.
    explicit Terminal(const std::string& typed = "", bool terminal = false)
    {
        if (::pipe2(input, O_CLOEXEC) == 0) {
            (void)!::write(input[1], typed.data(), typed.size());
            ::close(input[1]);
        }
        settings.linePrefix = "tool: ";
        settings.inputFd = input[0];
        settings.inputIsTerminal = terminal;
        settings.messages = err;
        settings.messagesAreTerminal = terminal;
        // The pointer refers to this object's own member, so the Terminal must outlive the window
        // system built from its settings. The tests ensure this by declaring the window system
        // after it.
        settings.interrupt = &interrupt;
    }
    ~Terminal()
    {
        if (err) std::fclose(err);
        if (input[0] >= 0) ::close(input[0]);
    }
    std::string Text() { return ReadStream(err); }
};

// The leading 7 is the number ModalRuns() later reports, and the tests address the bar as item 3
// and its caption as item 4. Visible makes the window shown on creation, without a ShowWindow
// call.
const DialogTemplate kProgressTemplate{
    7, "", "", 8, 100, 50, DialogStyle::Visible,
    {{2, ControlKind::DefPushButton, "Cancel", ControlStyle::TabStop, 0, 0, 10, 10},
     {3, ControlKind::ProgressBar, "", 0, 0, 20, 10, 10},
     {4, ControlKind::Static, "", 0, 0, 30, 10, 10}}};

// The 8 is the number the modal driver is registered under. Visible is not set, so a test that
// needs this window on screen must call ShowWindow.
const DialogTemplate kBoxTemplate{
    8, "", "", 8, 100, 50, 0,
    {{1, ControlKind::DefPushButton, "OK", ControlStyle::TabStop, 0, 0, 10, 10},
     {5, ControlKind::CheckBox, "Tick", ControlStyle::Auto, 0, 20, 10, 10}}};

// Records the handlers that run, in order, so that a test can compare the whole sequence of
// commands.
class CRecordingDialog final : public CDialog {
public:
    using CDialog::CDialog;
    std::vector<int> commands;

protected:
    // Records first and then hands on to the base class, which ends a modal run with IDOK.
    void OnOK() override
    {
        commands.push_back(IDOK);
        CDialog::OnOK();
    }
    // Does not call the base class, so a Cancel is noted but does not close the window. A second,
    // unwanted Cancel would thus show up as a second entry.
    void OnCancel() override { commands.push_back(IDCANCEL); }
    void OnCommand(int id) override { commands.push_back(id); }
};

TEST(TerminalOutput, AMessageBecomesOneLineAndAStatusLineFitsTheColumns)
{
    // A CR LF pair counts as one break and becomes one space, as does a lone CR or LF, while
    // breaks at the end are dropped. Two breaks in a row leave two spaces, as the next check
    // shows.
    EXPECT_EQ(CTerminalOutput::OneLine("a\r\nb\nc\rd\r\n\r\n"), "a b c d");
    EXPECT_EQ(CTerminalOutput::OneLine("Delete:\r\n\r\n/x.avi\r\n"), "Delete:  /x.avi");
    EXPECT_EQ(CTerminalOutput::FitColumns("abcdef", 4), "abcd");
    EXPECT_EQ(CTerminalOutput::FitColumns("ab", 4), "ab");
    // Wide characters take two columns and are never cut in the middle.
    EXPECT_EQ(CTerminalOutput::FitColumns("a\xe7\xb5\x8c\xe9\x81\x8e", 4), "a\xe7\xb5\x8c");
    // The wide character is cut after two of its three UTF-8 bytes. Although the column limit
    // leaves room, the incomplete sequence is dropped whole.
    EXPECT_EQ(CTerminalOutput::FitColumns("a\xe7\xb5", 4), "a");
}

TEST(TerminalWindowSystem, QuestionsAreAnsweredByStandingAnswerPromptOrRefusal)
{
    // The prompt suffix appears only in the rows that may ask. After a typed answer the output has
    // no newline, because the user's own Enter ends the line on a real terminal. Capitals and a
    // trailing blank do not spoil a yes, and a bare Enter counts as no.
    struct Case {
        bool accepted;
        bool terminal;
        const char* typed;
        int answer;
        const char* text;
    } cases[] = {
        {true, false, "", IDOK, "tool: Go on ? x\n"},
        {false, false, "y\n", IDCANCEL, "tool: Go on ? x\n"},  // no terminal: nothing is read
        {false, true, "y\n", IDOK, "tool: Go on ? x [y/N] "},
        {false, true, "Yes \n", IDOK, "tool: Go on ? x [y/N] "},
        {false, true, "n\n", IDCANCEL, "tool: Go on ? x [y/N] "},
        {false, true, "\n", IDCANCEL, "tool: Go on ? x [y/N] "},
        {false, true, "", IDCANCEL, "tool: Go on ? x [y/N] \n"},  // end of input ends the line
    };
    for (const Case& c : cases) {
        Terminal t(c.typed, c.terminal);
        // The standing answer is keyed by the message number 42 that MessageBox is given below,
        // not by the text.
        if (c.accepted) t.settings.acceptedQuestions = {42};
        CTerminalWindowSystem windows(t.settings);
        EXPECT_EQ(windows.MessageBox(nullptr, 42, "Go on ?\r\nx", MessageButtons::OkCancel), c.answer) << c.typed;
        EXPECT_EQ(t.Text(), c.text) << c.typed;
        // An assertion rather than an expectation, because the next line indexes the first entry.
        ASSERT_EQ(windows.Messages().size(), 1u);
        EXPECT_EQ(windows.Messages()[0].answer, c.answer);
    }
    // The typed y would accept a question, so the IDCANCEL below can only come from the interrupt.
    // The question is still printed, but without the [y/N] suffix.
    Terminal t("y\n", true);
    CTerminalWindowSystem windows(t.settings);
    EXPECT_EQ(windows.MessageBox(nullptr, 43, "Done.", MessageButtons::Ok), IDOK);
    t.interrupt.Request();
    // After an interrupt nothing more is asked.
    EXPECT_EQ(windows.MessageBox(nullptr, 42, "Go on ?", MessageButtons::OkCancel), IDCANCEL);
    EXPECT_EQ(t.Text(), "tool: Done.\ntool: Go on ?\n");
}

TEST(TerminalWindowSystem, OffATerminalProgressIsALineAtEveryTenPercentOfEachRun)
{
    Terminal t;
    CTerminalWindowSystem windows(t.settings);
    // The formatter gets the view and the percentage, so it can read the caption in item 4 at the
    // time a line is written.
    windows.SetProgressFormatter([](const CTerminalDialogView& view, int percent) {
        return view.GetItemText(4) + std::to_string(percent) + "%";
    });
    CRecordingDialog progress(windows, kProgressTemplate);
    ASSERT_TRUE(progress.Create());
    progress.SetDlgItemText(4, "first ");
    // Steps of 4 miss some tenths, and the line then comes at the first position past them: 8 is
    // too low for the first tenth, so 12 is printed, and 28 gives way to 32. Position 0 prints
    // nothing.
    for (int p = 0; p <= 100; p += 4) progress.View()->SetProgressPos(3, p);
    progress.SetDlgItemText(4, "second ");
    // Falling back from 100 to 0 starts a new run, so tenths already reported count again. The
    // jump to 35 passes three tenths but gives one line.
    for (int p : {0, 35, 100}) progress.View()->SetProgressPos(3, p);
    progress.DestroyWindow();
    std::string want;
    for (int p : {12, 20, 32, 40, 52, 60, 72, 80, 92, 100}) want += "tool: first " + std::to_string(p) + "%\n";
    want += "tool: second 35%\ntool: second 100%\n";
    EXPECT_EQ(t.Text(), want);
}

TEST(TerminalWindowSystem, OnATerminalTheProgressLineRewritesItselfAndGivesWayToMessages)
{
    Terminal t("", true);
    // Only the messages go to a terminal here, which shows that the rewriting line depends on the
    // output side and not on the input.
    t.settings.inputIsTerminal = false;
    CTerminalWindowSystem windows(t.settings);
    CRecordingDialog progress(windows, kProgressTemplate);
    ASSERT_TRUE(progress.Create());
    progress.View()->SetProgressPos(3, 50);
    // The same position again draws nothing, so 50% occurs once in the expected text.
    progress.View()->SetProgressPos(3, 50);
    windows.MessageBox(nullptr, 1, "Note", MessageButtons::Ok);
    progress.View()->SetProgressPos(3, 60);
    progress.DestroyWindow();
    // Each drawing returns to column one and erases to the end of the line. The message erases the
    // progress line before printing itself, the next position draws afresh beneath it, and
    // destroying the window adds the closing newline.
    EXPECT_EQ(t.Text(), "\r\033[K0%\r\033[K50%\r\033[Ktool: Note\n\r\033[K60%\n");

    Terminal quiet("", true);
    quiet.settings.showProgress = false;
    CTerminalWindowSystem silent(quiet.settings);
    CRecordingDialog other(silent, kProgressTemplate);
    ASSERT_TRUE(other.Create());
    other.View()->SetProgressPos(3, 50);
    other.DestroyWindow();
    // With progress switched off even the closing newline is left out.
    EXPECT_EQ(quiet.Text(), "");
}

TEST(TerminalWindowSystem, AnInterruptIsTheActiveWindowsCancelOnceWhenEventsArePumped)
{
    Terminal t;
    CTerminalWindowSystem windows(t.settings);
    CRecordingDialog owner(windows, kBoxTemplate);
    CRecordingDialog progress(windows, kProgressTemplate);
    ASSERT_TRUE(owner.Create());
    // The owner is shown too, so the Cancel has two windows to choose from and must go to the
    // later, active one.
    owner.ShowWindow();
    ASSERT_TRUE(progress.Create(&owner));
    windows.PumpPendingEvents();
    EXPECT_TRUE(progress.commands.empty());
    // Two requests before a pump merge into one Cancel, and the second pump finds nothing left to
    // deliver.
    t.interrupt.Request();
    t.interrupt.Request();
    windows.PumpPendingEvents();
    windows.PumpPendingEvents();
    EXPECT_EQ(progress.commands, std::vector<int>{IDCANCEL});
    EXPECT_TRUE(owner.commands.empty());
    // Delivering the Cancel does not clear this state, so callers can still learn that the run was
    // interrupted.
    EXPECT_TRUE(windows.Interrupted());
}

TEST(TerminalWindowSystem, AModalWindowIsRunByItsDriverAndClosedWhenTheDriverLeavesItOpen)
{
    Terminal t;
    CTerminalWindowSystem windows(t.settings);
    // Starts as true so that the check after the run fails if the driver was never called.
    bool ownerEnabledDuringRun = true;
    CRecordingDialog owner(windows, kBoxTemplate);
    ASSERT_TRUE(owner.Create());
    windows.SetModalDriver(8, [&](CTerminalDialogView& view) {
        ownerEnabledDuringRun = owner.IsWindowEnabled();
        EXPECT_TRUE(view.Press(5));  // an auto check box changes before its handler runs
        EXPECT_TRUE(view.IsChecked(5));
        view.EnableItem(1, false);
        // The refused press must also leave no command behind, which the exact list {5, IDOK}
        // checks after the run.
        EXPECT_FALSE(view.Press(1));  // disabled: not delivered
        view.EnableItem(1, true);
        EXPECT_TRUE(view.Press(1));
    });
    CRecordingDialog box(windows, kBoxTemplate);
    EXPECT_EQ(box.DoModal(&owner), IDOK);
    EXPECT_EQ(box.commands, (std::vector<int>{5, IDOK}));
    EXPECT_FALSE(ownerEnabledDuringRun);
    EXPECT_TRUE(owner.IsWindowEnabled());

    // Without a driver the run ends as the close box ends it.
    CRecordingDialog undriven(windows, kProgressTemplate);
    // The recorded Cancel does not reach the base class, so no handler sets a result and the run
    // returns -1.
    EXPECT_EQ(undriven.DoModal(&owner), -1);
    EXPECT_EQ(undriven.commands, std::vector<int>{IDCANCEL});
    // Modal runs are logged by template number in the order they began. The owner was made with
    // Create and adds no entry, though it shares template 8.
    EXPECT_EQ(windows.ModalRuns(), (std::vector<int>{8, 7}));
}

TEST(TerminalWindowSystem, TheFileChooserTakesTheFirstFileOfTheNameInTheSearchDirectories)
{
    CScratchDir dir;
    ASSERT_TRUE(dir.Ok());
    const std::string first = dir.Dir("first");
    const std::string second = dir.Dir("second");
    dir.File("second/clip.000");
    dir.File("first/both.000");
    dir.File("second/both.000");
    dir.Dir("first/dir.000");
    // Only the last component of the initial name is looked for, with both slash and backslash as
    // separators. The file both.000 exists in both directories and the first listed wins. A name
    // ending in a slash leaves nothing to look for.
    struct Case {
        const char* initialName;
        std::string found;  // "" : cancelled
    } cases[] = {
        {"/old/place/clip.000", second + "/clip.000"},
        {"E:\\old\\clip.000", second + "/clip.000"},
        {"both.000", first + "/both.000"},
        {"/old/dir.000", ""},  // a directory is no file
        {"/old/none.000", ""},
        {"/old/", ""},
    };
    for (const Case& c : cases) {
        Terminal t;
        // One directory ends in a slash and the other does not, yet the expected paths have a
        // single separator in either case.
        t.settings.searchDirectories = {first, second + "/"};
        CTerminalWindowSystem windows(t.settings);
        OpenFileSettings settings;
        settings.initialName = c.initialName;
        std::vector<std::string> paths;
        const DialogResult result = windows.OpenFile(nullptr, settings, &paths);
        EXPECT_EQ(result, c.found.empty() ? DialogResult::Cancel : DialogResult::Ok) << c.initialName;
        if (!c.found.empty()) {
            EXPECT_EQ(paths, std::vector<std::string>{c.found}) << c.initialName;
        }
    }
    // Without search directories a terminal user types the path.
    Terminal typed(second + "/clip.000\n", true);
    CTerminalWindowSystem windows(typed.settings);
    OpenFileSettings settings;
    settings.initialName = "clip.000";
    settings.fileMustExist = true;
    std::vector<std::string> paths;
    EXPECT_EQ(windows.OpenFile(nullptr, settings, &paths), DialogResult::Ok);
    EXPECT_EQ(paths, std::vector<std::string>{second + "/clip.000"});
}

// No input is given to this back end, so an OkCancel question is printed as a plain line and
// answered with IDCANCEL.
TEST(ConsoleWindowSystem, EachMessageIsOnePrefixedLineQuestionsAreCancelledAndNoWindowIsBuilt)
{
    struct Case {
        const char* text;
        MessageButtons buttons;
        int answer;
        const char* line;
    } cases[] = {
        {"Done.", MessageButtons::Ok, IDOK, "zelmar: Done.\n"},
        {"The file\r\n/a b.avi\r\ncannot be read.\r\n", MessageButtons::Ok, IDOK,
         "zelmar: The file /a b.avi cannot be read.\n"},
        {"Replace?\n\n/x.avi\n", MessageButtons::OkCancel, IDCANCEL, "zelmar: Replace?  /x.avi\n"},
    };
    for (const Case& c : cases) {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        CConsoleWindowSystem windows(out, "zelmar: ");
        EXPECT_EQ(windows.MessageBox(nullptr, 1, c.text, c.buttons), c.answer) << c.text;
        EXPECT_EQ(ReadStream(out), c.line) << c.text;
        std::fclose(out);
    }

    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    CConsoleWindowSystem windows(out, "zelmar: ");
    CRecordingDialog dialog(windows, kBoxTemplate);
    // Neither creating nor running a dialog works here, and callers must cope with false and -1.
    // The empty stream at the end shows that these refusals and those of the file choosers print
    // nothing.
    EXPECT_FALSE(dialog.Create());
    EXPECT_EQ(dialog.DoModal(), -1);
    std::vector<std::string> paths;
    EXPECT_EQ(windows.OpenFile(nullptr, {}, &paths), DialogResult::Cancel);
    std::string path;
    EXPECT_EQ(windows.SaveFile(nullptr, {}, &path), DialogResult::Cancel);
    EXPECT_FALSE(windows.BrowseForFolder(nullptr, {}, &path));
    EXPECT_TRUE(paths.empty());
    EXPECT_EQ(ReadStream(out), "");
    std::fclose(out);
}

TEST(TerminalInterrupt, ASignalBecomesOneRequestAndWakesAWaitingPrompt)
{
    CTerminalInterrupt interrupt(true);
    // Must hold before the signal is sent, because SIGTERM would by default end the whole test
    // process.
    ASSERT_TRUE(interrupt.Watching());
    EXPECT_FALSE(interrupt.Requested());
    ::kill(::getpid(), SIGTERM);
    pollfd ready{interrupt.ReadyFd(), POLLIN, 0};
    // Waits for the descriptor to become readable, as a prompt would, and gives up after 20
    // seconds instead of hanging the test run.
    ASSERT_EQ(::poll(&ready, 1, 20000), 1);
    EXPECT_TRUE(interrupt.Requested());
    // Taking the request consumes it, so the second call returns false.
    EXPECT_TRUE(interrupt.TakeRequest());
    EXPECT_FALSE(interrupt.TakeRequest());
}

}  // namespace
