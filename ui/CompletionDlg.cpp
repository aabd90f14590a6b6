// The completion dialog: two texts from the string table, and the check box read when OK closes it.
#include "ui/CompletionDlg.h"

#include "ui/resources/DialogTemplates.h"
#include "ui/resources/ResourceIds.h"
#include "ui/resources/StringTable.h"

CCompletionDlg::CCompletionDlg(IWindowSystem& windows) : CDialog(windows, DialogTemplateFor(res::kCompletionDialog))
{
}

bool CCompletionDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetDlgItemText(res::kResultText, LoadString(m_nResultTextId));
    SetDlgItemText(res::kDeleteCheck, LoadString(m_nCheckTextId));
    return true;
}

void CCompletionDlg::OnOK()
{
    m_bDeleteSources = IsChecked(res::kDeleteCheck);
    CDialog::OnOK();
}
