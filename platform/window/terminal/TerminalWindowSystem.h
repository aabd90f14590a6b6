// The terminal back end: windows are controls in memory, the user is a set of standing answers, a
// prompt and a modal driver per template. Message boxes become lines on the message stream; a shown
// window with a progress bar becomes a progress line; an interrupt becomes the active window's Cancel.
#pragma once

#include "platform/window/ControlStore.h"
#include "platform/window/ViewRegistry.h"
#include "platform/window/WindowSystem.h"
#include "platform/window/terminal/TerminalInterrupt.h"
#include "platform/window/terminal/TerminalOutput.h"
#include "platform/window/terminal/TerminalProgressLine.h"

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

struct TerminalSettings {
    std::string linePrefix;              // before every line written, e.g. "zelmar-convert: "; not before
                                         // the self-rewriting progress line of a terminal
    std::set<int> acceptedQuestions;     // string ids of OK/Cancel boxes answered OK without asking
    // An open-file dialog is answered with the first file of the initial name's name (the text after its
    // last "/" or "\") found in these directories, in order; Cancel when none has it. Empty: asked.
    std::vector<std::string> searchDirectories;
    bool showProgress = true;
    int inputFd = 0;                     // where typed answers come from
    bool inputIsTerminal = false;        // questions are asked only then; otherwise declined
    std::FILE* messages = stderr;
    bool messagesAreTerminal = false;    // the progress line rewrites itself; otherwise a line per 10 %
    CTerminalInterrupt* interrupt = nullptr;  // outlives the window system; nullptr: none
};

class CTerminalWindowSystem;

class CTerminalDialogView final : public IDialogView {
public:
    CTerminalDialogView(CTerminalWindowSystem& system, const DialogTemplate& dialog, IDialogEvents& events,
                        CTerminalDialogView* owner);
    ~CTerminalDialogView() override;
    CTerminalDialogView(const CTerminalDialogView&) = delete;
    CTerminalDialogView& operator=(const CTerminalDialogView&) = delete;

    const DialogTemplate& Template() const override { return m_template; }
    void SetItemText(int id, const std::string& text) override;
    std::string GetItemText(int id) const override;
    void EnableItem(int id, bool enable) override;
    bool IsItemEnabled(int id) const override;
    void SetCheck(int id, bool checked) override;
    bool IsChecked(int id) const override;
    void SetProgressRange(int id, int low, int high) override;
    void SetProgressStep(int, int) override {}
    int SetProgressPos(int id, int pos) override;
    int ProgressPos(int id) const override;
    void SetTitle(const std::string& title) override { m_title = title; }
    std::string Title() const override { return m_title; }
    void EnableWindow(bool enable) override { m_enabled = enable; }
    bool IsWindowEnabled() const override { return m_enabled; }
    void SetIcon(int) override {}
    void AppendMenuSeparator() override {}
    void AppendMenuItem(int, const std::string&) override {}
    void Show() override;
    // Shows the window, disables its owner, runs the template's driver; a window the driver leaves open
    // is closed as the close box would close it.
    int RunModal() override;
    void EndModal(int result) override;

    // What a driver does, as a user would: a click on a control that takes one (an auto check box or
    // radio changes first), Escape for IDCANCEL. False when a toolkit would not deliver it: the window or
    // the control is disabled, or the control is missing.
    bool Press(int id);
    // Escape (and the close box): IDCANCEL to an enabled window, whatever its buttons.
    void PressEscape();
    bool IsVisible() const { return m_visible; }
    bool HasEnded() const { return m_ended; }

private:
    ControlState* Find(int id) { return m_controls.Find(id); }
    const ControlState* Find(int id) const { return m_controls.Find(id); }
    bool HasProgressBar() const;
    // barMoved: the bar was set (to any position), not only a text.
    void Changed(bool barMoved);

    CTerminalWindowSystem& m_system;
    const DialogTemplate& m_template;
    IDialogEvents& m_events;
    CTerminalDialogView* m_owner;
    CControlStore m_controls;
    std::string m_title;
    bool m_enabled = true;
    bool m_visible = false;
    bool m_ended = false;
    int m_result = 0;

    friend class CTerminalWindowSystem;
};

class CTerminalWindowSystem final : public IWindowSystem {
public:
    // Acts on a modal window of one template, e.g. presses its buttons.
    using ModalDriver = std::function<void(CTerminalDialogView&)>;
    // The progress line of a shown window with a progress bar, given the bar's position in percent of
    // its range (its percent text may not have caught up yet).
    using ProgressFormatter = std::function<std::string(const CTerminalDialogView&, int percent)>;
    // What tells one run of a progress window from the next (e.g. its count of sources): when it
    // changes, the 10 % steps count afresh. A bar that moves back starts a new run as well.
    using ProgressRunKey = std::function<std::string(const CTerminalDialogView&)>;

    explicit CTerminalWindowSystem(TerminalSettings settings);
    // Views must be gone before the system.
    ~CTerminalWindowSystem() override = default;

    void SetModalDriver(int templateId, ModalDriver driver) { m_drivers[templateId] = std::move(driver); }
    // Without one the line is the bar's position as a percentage.
    void SetProgressFormatter(ProgressFormatter formatter) { m_formatter = std::move(formatter); }
    void SetProgressRunKey(ProgressRunKey runKey) { m_runKey = std::move(runKey); }
    // A line of the program's own, written as messages are.
    void Say(const std::string& text);
    // A progress display of the program's own, not a window: drawn as a progress window's line is (run
    // and percent as a ProgressRunKey and a ProgressFormatter see them). EndProgress closes it.
    void ShowProgress(const std::string& text, const std::string& run, int percent, bool barMoved);
    void EndProgress();
    // An interrupt came at some point; every later question is declined.
    bool Interrupted() const { return m_settings.interrupt != nullptr && m_settings.interrupt->Requested(); }

    std::unique_ptr<IDialogView> CreateView(const DialogTemplate& dialog, IDialogEvents& events,
                                            IDialogView* owner) override;
    // Serves the cross-thread calls, then turns a pending interrupt into Cancel on the active window.
    void PumpPendingEvents() override;
    int MessageBox(IDialogView* owner, int id, const std::string& text, MessageButtons buttons) override;
    DialogResult OpenFile(IDialogView* owner, const OpenFileSettings& settings,
                          std::vector<std::string>* paths) override;
    // No save dialog and no folder browser on a terminal: both are cancelled.
    DialogResult SaveFile(IDialogView*, const SaveFileSettings&, std::string*) override { return DialogResult::Cancel; }
    bool BrowseForFolder(IDialogView*, const FolderBrowserSettings&, std::string*) override { return false; }
    CUiThreadCalls& UiThreadCalls() override { return m_calls; }

    // --- Records ---
    struct ShownMessage {
        int id;
        MessageButtons buttons;
        int answer;
    };
    const std::vector<ShownMessage>& Messages() const { return m_messages; }
    bool Shown(int id) const;
    // Template ids of the modal runs, in order.
    const std::vector<int>& ModalRuns() const { return m_modalRuns; }
    // The newest visible, enabled window; nullptr when none.
    CTerminalDialogView* Active() const { return m_views.Active(); }

private:
    // A typed line; false at the end of input or on an interrupt.
    bool ReadAnswer(std::string* answer);
    void ProgressChanged(const CTerminalDialogView& view, bool barMoved);
    void ProgressClosed(const CTerminalDialogView& view);
    void Register(CTerminalDialogView* view) { m_views.Register(view); }
    void Unregister(CTerminalDialogView* view) { m_views.Unregister(view); }
    void RunDriver(CTerminalDialogView& view);

    TerminalSettings m_settings;
    CTerminalOutput m_output;
    CUiThreadCalls m_calls;
    std::map<int, ModalDriver> m_drivers;
    ProgressFormatter m_formatter;
    ProgressRunKey m_runKey;
    CViewRegistry<CTerminalDialogView> m_views;
    std::vector<ShownMessage> m_messages;
    std::vector<int> m_modalRuns;
    // The progress window whose line is on show; or the program's own display.
    const CTerminalDialogView* m_progressView = nullptr;
    bool m_ownProgress = false;
    CTerminalProgressLine m_progressLine;

    friend class CTerminalDialogView;
};
