// The completion dialog: two texts from the string table, and the check box read when OK closes it.
#include "ui/CompletionDlg.h"

#include "ui/templates/DialogTemplates.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

CCompletionDlg::CCompletionDlg(IWindowSystem& windows, bool listsParts)
    : CDialog(windows, DialogTemplateFor(listsParts ? res::kCompletionPartsDialog : res::kCompletionDialog))
{
}

bool CCompletionDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(res::kResultText, LoadString(m_nResultTextId));
    SetDlgItemText(res::kDeleteCheck, LoadString(m_nCheckTextId));
    std::string list;
    for (const std::string& part : m_parts) list += part + "\r\n";
    if (!list.empty()) SetDlgItemText(res::kPartList, list);
    return true;
}

void CCompletionDlg::OnOK()
{
    m_bDeleteSources = IsChecked(res::kDeleteCheck);
    CDialog::OnOK();
}
