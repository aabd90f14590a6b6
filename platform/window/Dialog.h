// The dialog base: a window from a template, addressed by control ids, with the services dialog
// logic calls (message boxes, file and folder dialogs) and modal and modeless runs. Handlers are
// virtual; the back end routes clicks, drops, menu entries and close to them.
#pragma once

#include "platform/window/WindowSystem.h"

#include <memory>
#include <string>
#include <vector>

class CDialog : public IDialogEvents {
public:
    // The template and the window system outlive the dialog.
    CDialog(IWindowSystem& windows, const DialogTemplate& dialog);
    ~CDialog() override;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Creates the window, runs OnInitDialog, then the modal loop. Returns EndDialog's result, or -1 when
    // the window could not be created (or already exists). The window is gone when it returns.
    int DoModal(CDialog* owner = nullptr);
    // Creates a modeless window and runs OnInitDialog; a template with the Visible style is shown at
    // once. False when the window could not be created (or already exists).
    bool Create(CDialog* owner = nullptr);
    // The same from another template, which the dialog keeps from then on (one dialog, several layouts).
    bool Create(const DialogTemplate& dialog, CDialog* owner);
    void ShowWindow();
    // Closes a modeless window. A modal run ends with EndDialog instead.
    virtual void DestroyWindow();
    bool HasWindow() const { return m_view != nullptr; }
    void EndDialog(int result);

    // Control operations; without a window they do nothing and read as empty.
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    void EnableDlgItem(int id, bool enable);
    bool IsDlgItemEnabled(int id) const;
    // Checking a radio unchecks the rest of its group; other controls change alone.
    void SetCheck(int id, bool checked);
    bool IsChecked(int id) const;
    // Gives the control the keyboard focus; a disabled one, or one that takes none, leaves it where it is.
    void GotoDlgCtrl(int id);
    // Checks id and unchecks every other control from first to last.
    void CheckRadioButton(int first, int last, int id);
    // The lowest checked id from first to last; 0 when none is checked.
    int GetCheckedRadioButton(int first, int last) const;
    // A row list's rows (IDialogView::SetListRows and the rest).
    void SetListRows(int id, const std::vector<ListRow>& rows, RowPictureRoom room);
    void SetListPicture(int id, size_t row, const RowPicture& picture);
    void SetListCheck(int id, size_t row, bool checked);
    bool IsListChecked(int id, size_t row) const;
    size_t ListRowCount(int id) const;

    void SetWindowText(const std::string& title);
    void EnableWindow(bool enable);
    bool IsWindowEnabled() const;
    bool HasSystemMenu() const;

    // Services, owned by this dialog's window.
    int MessageBox(int id, const std::string& text, MessageButtons buttons = MessageButtons::Ok);
    DialogResult OpenFile(const OpenFileSettings& settings, std::vector<std::string>* paths);
    DialogResult SaveFile(const SaveFileSettings& settings, std::string* path);
    bool BrowseForFolder(const FolderBrowserSettings& settings, std::string* path);

    IWindowSystem& Windows() const { return m_windows; }
    const DialogTemplate& Template() const { return *m_template; }
    IDialogView* View() const { return m_view.get(); }

protected:
    // Called once the window exists, before it is shown. The result says whether the platform sets the
    // focus; kept for the handlers' contract.
    virtual bool OnInitDialog() { return true; }
    // IDOK and IDCANCEL (Enter, Escape, the close box) come here; both end a modal run by default.
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // Every other command id.
    virtual void OnCommand(int /*id*/) {}
    virtual void OnDropFiles(const std::vector<std::string>& /*paths*/) {}
    virtual void OnSysCommand(int /*commandId*/) {}

private:
    void Command(int id) final;
    void FilesDropped(const std::vector<std::string>& paths) final;
    void MenuCommand(int commandId) final;

    // Enter is to mean the default button again once a handler has run a modal window, a message box or
    // a file dialog (the focus is then wherever the toolkit left it, often the button that opened it),
    // or has enabled the default button: when the handler is done the focus goes to that button, if it
    // is enabled. Outside a handler it goes there at once.
    template <typename Handler> void Dispatch(Handler handler);
    void WantDefaultButton();
    void FocusDefaultButton();

    IWindowSystem& m_windows;
    const DialogTemplate* m_template;
    std::unique_ptr<IDialogView> m_view;
    int m_handlerDepth = 0;
    bool m_defaultButtonWanted = false;
};
