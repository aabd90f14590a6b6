// The test back end: windows are controls in memory, the user is a script. Modal loops take the
// scripted user actions one at a time; message boxes, file dialogs and the folder browser take their
// answers from queues; everything shown is recorded. Single-threaded except the cross-thread calls.
#pragma once

#include "platform/window/ControlStore.h"
#include "platform/window/ViewRegistry.h"
#include "platform/window/WindowSystem.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class CFakeWindowSystem;

class CFakeDialogView final : public IDialogView {
public:
    CFakeDialogView(CFakeWindowSystem& system, const DialogTemplate& dialog, IDialogEvents& events,
                    CFakeDialogView* owner);
    ~CFakeDialogView() override;
    CFakeDialogView(const CFakeDialogView&) = delete;
    CFakeDialogView& operator=(const CFakeDialogView&) = delete;

    const DialogTemplate& Template() const override { return m_template; }
    void SetItemText(int id, const std::string& text) override;
    std::string GetItemText(int id) const override;
    void EnableItem(int id, bool enable) override;
    bool IsItemEnabled(int id) const override;
    void SetCheck(int id, bool checked) override;
    bool IsChecked(int id) const override;
    void SetProgressRange(int id, int low, int high) override;
    void SetProgressStep(int id, int step) override;
    int SetProgressPos(int id, int pos) override;
    int ProgressPos(int id) const override;
    void SetTitle(const std::string& title) override { m_title = title; }
    std::string Title() const override { return m_title; }
    void EnableWindow(bool enable) override { m_enabled = enable; }
    bool IsWindowEnabled() const override { return m_enabled; }
    void SetIcon(int iconId) override { m_icon = iconId; }
    void AppendMenuSeparator() override { m_menu.emplace_back(0, std::string()); }
    void AppendMenuItem(int commandId, const std::string& text) override { m_menu.emplace_back(commandId, text); }
    void SetFocus(int id) override;
    void SetListRows(int id, const std::vector<ListRow>& rows, RowPictureRoom room) override;
    void SetListPicture(int id, size_t row, const RowPicture& picture) override;
    void SetListCheck(int id, size_t row, bool checked) override;
    bool IsListChecked(int id, size_t row) const override;
    size_t ListRowCount(int id) const override;
    void Show() override { m_visible = true; }
    int RunModal() override;
    void EndModal(int result) override;

    // For tests.
    bool IsVisible() const { return m_visible; }
    bool IsModal() const { return m_modal; }
    bool HasEnded() const { return m_ended; }
    CFakeDialogView* Owner() const { return m_owner; }
    int Icon() const { return m_icon; }
    // The control with the keyboard focus; kNoControlId when none has it.
    int Focus() const { return m_focus; }
    // The window menu; a separator is {0, ""}.
    const std::vector<std::pair<int, std::string>>& Menu() const { return m_menu; }
    struct Progress {
        int low = 0;
        int high = 100;
        int step = 10;
        int pos = 0;
    };
    Progress ProgressOf(int id) const;
    // A row list's rows as last set (their check states as they are now), each row's picture as last
    // set (blank: no size) and the room for them; empty for another control.
    std::vector<ListRow> ListRows(int id) const;
    RowPicture ListPicture(int id, size_t row) const;
    RowPictureRoom ListRoom(int id) const;
    IDialogEvents& Events() const { return m_events; }

private:
    // Records an unknown id as a fault.
    ControlState* Find(int id, const char* operation);
    const ControlState* Find(int id, const char* operation) const;
    // Where a toolkit moves the focus from a control that is disabled: the next enabled control in tab
    // order (Tab stops and radios), round to the first; none when there is no other.
    void MoveFocusOn();

    CFakeWindowSystem& m_system;
    const DialogTemplate& m_template;
    IDialogEvents& m_events;
    CFakeDialogView* m_owner;
    CControlStore m_controls;
    std::string m_title;
    bool m_enabled = true;
    bool m_visible = false;
    bool m_modal = false;
    bool m_ended = false;
    int m_result = 0;
    int m_icon = 0;
    int m_focus = kNoControlId;
    std::vector<std::pair<int, std::string>> m_menu;

    friend class CFakeWindowSystem;
};

class CFakeWindowSystem final : public IWindowSystem {
public:
    CFakeWindowSystem();
    // Views must be gone before the system.
    ~CFakeWindowSystem() override = default;

    std::unique_ptr<IDialogView> CreateView(const DialogTemplate& dialog, IDialogEvents& events,
                                            IDialogView* owner) override;
    void PumpPendingEvents() override;
    int MessageBox(IDialogView* owner, int id, const std::string& text, MessageButtons buttons) override;
    DialogResult OpenFile(IDialogView* owner, const OpenFileSettings& settings,
                          std::vector<std::string>* paths) override;
    DialogResult SaveFile(IDialogView* owner, const SaveFileSettings& settings, std::string* path) override;
    bool BrowseForFolder(IDialogView* owner, const FolderBrowserSettings& settings, std::string* path) override;
    CUiThreadCalls& UiThreadCalls() override { return m_calls; }

    // --- The script ---
    // A user step, taken by the innermost modal loop when it waits for input. A modal loop that finds
    // none left records a fault and closes its window as the close box would.
    void QueueAction(std::function<void()> action);
    // Steps on whatever window is active when the step is taken.
    void QueueClick(int id);
    void QueueDrop(std::vector<std::string> paths);
    void QueueEnter();
    void QueueEscape();
    void QueueCloseBox();
    void QueueMenu(int commandId);
    // An event already pending: PumpPendingEvents delivers it, and so does a modal loop before its next step.
    void PostEvent(std::function<void()> event);
    // Answers to OK/Cancel boxes (IDOK or IDCANCEL), in order. OK-only boxes need none. An unscripted
    // question is answered IDCANCEL and recorded as a fault.
    void QueueAnswer(int answer);
    // Answers to the open-file dialog; none left: Cancel.
    void QueueOpenFile(DialogResult result, std::vector<std::string> paths = {});
    void QueueSaveFile(DialogResult result, std::string path = {});
    // A chosen folder, or nullopt for a cancelled browser; none left: cancelled.
    void QueueFolder(std::optional<std::string> path);

    // --- The user, at once --- false when a toolkit would not deliver the input: the window is hidden
    // or disabled, the control is missing, disabled or not clickable, the window takes no drops. A click
    // gives its control the focus; Enter presses the push button that has the focus, else the default
    // button.
    bool Click(CFakeDialogView& view, int id);
    bool PressEnter(CFakeDialogView& view);
    bool PressEscape(CFakeDialogView& view);
    bool CloseBox(CFakeDialogView& view);
    bool DropFiles(CFakeDialogView& view, const std::vector<std::string>& paths);
    bool ChooseMenu(CFakeDialogView& view, int commandId);
    // A click on the check box of a row of a row list: the row changes and the list reports its id.
    bool ClickListRow(CFakeDialogView& view, int id, size_t row);

    // --- Windows ---
    // The newest visible window; nullptr when none.
    CFakeDialogView* Active() const { return m_views.Active(); }
    // The newest live window built from that template; nullptr when none.
    CFakeDialogView* Find(int templateId) const;
    const std::vector<CFakeDialogView*>& Views() const { return m_views.Views(); }

    // --- Records ---
    struct ShownMessage {
        int id;
        std::string text;
        MessageButtons buttons;
        int answer;
    };
    const std::vector<ShownMessage>& Messages() const { return m_messages; }
    const std::vector<OpenFileSettings>& OpenFileRequests() const { return m_openRequests; }
    const std::vector<SaveFileSettings>& SaveFileRequests() const { return m_saveRequests; }
    const std::vector<FolderBrowserSettings>& FolderRequests() const { return m_folderRequests; }
    // Template ids of every window created, in order.
    const std::vector<int>& CreatedTemplates() const { return m_created; }
    int PumpCount() const { return m_pumps; }
    // Called at the start of each PumpPendingEvents with its number (from 1): a place to press Cancel.
    std::function<void(int)> onPump;
    // Misuse a real toolkit would let pass silently: unknown control ids, unscripted questions, modal
    // loops left without steps. A clean run leaves it empty.
    std::vector<std::string> faults;

private:
    void DeliverPending();
    bool TakeAction();
    void Register(CFakeDialogView* view) { m_views.Register(view); }
    void Unregister(CFakeDialogView* view) { m_views.Unregister(view); }

    CUiThreadCalls m_calls;
    std::deque<std::function<void()>> m_actions;
    std::deque<std::function<void()>> m_pending;
    std::deque<int> m_answers;
    std::deque<std::pair<DialogResult, std::vector<std::string>>> m_openAnswers;
    std::deque<std::pair<DialogResult, std::string>> m_saveAnswers;
    std::deque<std::optional<std::string>> m_folderAnswers;
    CViewRegistry<CFakeDialogView> m_views;
    std::vector<ShownMessage> m_messages;
    std::vector<OpenFileSettings> m_openRequests;
    std::vector<SaveFileSettings> m_saveRequests;
    std::vector<FolderBrowserSettings> m_folderRequests;
    std::vector<int> m_created;
    int m_pumps = 0;

    friend class CFakeDialogView;
};
