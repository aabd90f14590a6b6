// The dialog base over the abstract view: the group rule for radios and the routing of commands live
// here once, so every back end behaves alike.
#include "platform/window/Dialog.h"

CDialog::CDialog(IWindowSystem& windows, const DialogTemplate& dialog) : m_windows(windows), m_template(&dialog) {}

// Resetting here destroys the view while the handler count and the flag still exist; left to
// member destruction, it would go after them, and the view was given this object for its events.
CDialog::~CDialog() { m_view.reset(); }

int CDialog::DoModal(CDialog* owner)
{
    if (m_view) return -1;
    m_view = m_windows.CreateView(*m_template, *this, owner ? owner->View() : nullptr);
    if (!m_view) return -1;
    OnInitDialog();
    // OnInitDialog may have called DestroyWindow, so the view is tested again; the run then gives
    // -1 as well.
    const int result = m_view ? m_view->RunModal() : -1;
    m_view.reset();
    // Done after this dialog's view is gone. When the owner opened it from one of its own
    // handlers, the focus waits until that handler ends.
    if (owner) owner->WantDefaultButton();
    return result;
}

bool CDialog::Create(CDialog* owner)
{
    if (m_view) return false;
    m_view = m_windows.CreateView(*m_template, *this, owner ? owner->View() : nullptr);
    if (!m_view) return false;
    OnInitDialog();
    if (m_view && (m_template->style & DialogStyle::Visible) != 0) m_view->Show();
    return m_view != nullptr;
}

bool CDialog::Create(const DialogTemplate& dialog, CDialog* owner)
{
    // Tested before the template is switched, because the lookups on m_template must match the
    // controls the existing view was built from.
    if (m_view) return false;
    m_template = &dialog;
    return Create(owner);
}

void CDialog::ShowWindow()
{
    if (m_view) m_view->Show();
}

void CDialog::DestroyWindow() { m_view.reset(); }

void CDialog::EndDialog(int result)
{
    if (m_view) m_view->EndModal(result);
}

void CDialog::SetDlgItemText(int id, const std::string& text)
{
    if (m_view) m_view->SetItemText(id, text);
}

std::string CDialog::GetDlgItemText(int id) const { return m_view ? m_view->GetItemText(id) : std::string(); }

void CDialog::EnableDlgItem(int id, bool enable)
{
    if (!m_view) return;
    // Read before EnableItem changes the state: only a step from disabled to enabled moves the
    // focus, so enabling an already enabled default button leaves it where it is.
    const bool enablingDefault = enable && id == DefaultButtonId(*m_template) && !m_view->IsItemEnabled(id);
    m_view->EnableItem(id, enable);
    if (enablingDefault) WantDefaultButton();
}

bool CDialog::IsDlgItemEnabled(int id) const { return m_view && m_view->IsItemEnabled(id); }

void CDialog::SetCheck(int id, bool checked)
{
    if (!m_view) return;
    // The group is empty for anything but a radio, so a check box clears nothing. With radios 10,
    // 11 and 12 in one group, checking 11 clears 10 and 12 first; unchecking 11 checks no other.
    if (checked)
        for (int other : RadioGroupOf(*m_template, id))
            if (other != id) m_view->SetCheck(other, false);
    m_view->SetCheck(id, checked);
}

bool CDialog::IsChecked(int id) const { return m_view && m_view->IsChecked(id); }

void CDialog::GotoDlgCtrl(int id)
{
    if (m_view) m_view->SetFocus(id);
}

void CDialog::CheckRadioButton(int first, int last, int id)
{
    if (!m_view) return;
    // Goes by id range alone, not by group or kind, and id is checked even when it lies outside
    // the range.
    for (const ControlTemplate& c : m_template->controls)
        if (c.id >= first && c.id <= last && c.id != id) m_view->SetCheck(c.id, false);
    m_view->SetCheck(id, true);
}

void CDialog::SetListRows(int id, const std::vector<ListRow>& rows, RowPictureRoom room)
{
    if (m_view) m_view->SetListRows(id, rows, room);
}

void CDialog::SetListPicture(int id, size_t row, const RowPicture& picture)
{
    if (m_view) m_view->SetListPicture(id, row, picture);
}

void CDialog::SetListCheck(int id, size_t row, bool checked)
{
    if (m_view) m_view->SetListCheck(id, row, checked);
}

bool CDialog::IsListChecked(int id, size_t row) const { return m_view && m_view->IsListChecked(id, row); }

size_t CDialog::ListRowCount(int id) const { return m_view ? m_view->ListRowCount(id) : 0; }

int CDialog::GetCheckedRadioButton(int first, int last) const
{
    if (!m_view) return 0;
    int lowest = 0;
    // Controls come in template order, not id order: with 12 before 10 and both checked, lowest
    // goes from 0 to 12 to 10. Since 0 means none so far, it can't also stand for a checked
    // control.
    for (const ControlTemplate& c : m_template->controls)
        if (c.id >= first && c.id <= last && (lowest == 0 || c.id < lowest) && m_view->IsChecked(c.id)) lowest = c.id;
    return lowest;
}

void CDialog::SetWindowText(const std::string& title)
{
    if (m_view) m_view->SetTitle(title);
}

void CDialog::EnableWindow(bool enable)
{
    if (m_view) m_view->EnableWindow(enable);
}

bool CDialog::IsWindowEnabled() const { return m_view && m_view->IsWindowEnabled(); }

bool CDialog::HasSystemMenu() const { return m_view && (m_template->style & DialogStyle::SysMenu) != 0; }

int CDialog::MessageBox(int id, const std::string& text, MessageButtons buttons)
{
    const int answer = m_windows.MessageBox(m_view.get(), id, text, buttons);
    WantDefaultButton();
    return answer;
}

DialogResult CDialog::OpenFile(const OpenFileSettings& settings, std::vector<std::string>* paths)
{
    const DialogResult result = m_windows.OpenFile(m_view.get(), settings, paths);
    WantDefaultButton();
    return result;
}

DialogResult CDialog::SaveFile(const SaveFileSettings& settings, std::string* path)
{
    const DialogResult result = m_windows.SaveFile(m_view.get(), settings, path);
    WantDefaultButton();
    return result;
}

bool CDialog::BrowseForFolder(const FolderBrowserSettings& settings, std::string* path)
{
    const bool chosen = m_windows.BrowseForFolder(m_view.get(), settings, path);
    WantDefaultButton();
    return chosen;
}

// The count covers a handler entered while another is running, as a modal loop can cause: at depth
// 2 the inner return leaves 1, and only the outermost return, at 0, moves the focus. The dialog
// must outlive its handlers, since its members are read after they return.
template <typename Handler> void CDialog::Dispatch(Handler handler)
{
    ++m_handlerDepth;
    handler();
    if (--m_handlerDepth == 0 && m_defaultButtonWanted) FocusDefaultButton();
}

// Waiting lets the decision use the state the handler leaves behind, and several requests become
// one. A GotoDlgCtrl in the same handler is overridden if the default button ends up enabled.
void CDialog::WantDefaultButton()
{
    if (m_handlerDepth > 0)
        m_defaultButtonWanted = true;
    else
        FocusDefaultButton();
}

void CDialog::FocusDefaultButton()
{
    // Cleared even when no focus can be set, so an old request isn't carried into a later handler.
    m_defaultButtonWanted = false;
    const int id = DefaultButtonId(*m_template);
    // DefaultButtonId falls back to IDOK, which the template may not contain, hence the lookup.
    // The view may be gone if the handler closed the window.
    if (m_view && FindControl(*m_template, id) && m_view->IsItemEnabled(id)) m_view->SetFocus(id);
}

void CDialog::Command(int id)
{
    Dispatch([this, id] {
        if (id == IDOK)
            OnOK();
        else if (id == IDCANCEL)
            OnCancel();
        else
            OnCommand(id);
    });
}

void CDialog::FilesDropped(const std::vector<std::string>& paths)
{
    // Capturing paths by reference is enough because Dispatch runs the handler before it returns.
    Dispatch([this, &paths] { OnDropFiles(paths); });
}

void CDialog::MenuCommand(int commandId)
{
    Dispatch([this, commandId] { OnSysCommand(commandId); });
}
