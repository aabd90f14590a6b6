// The progress window. Its pump is the window system's non-blocking drain, which also serves the calls
// that streaming threads queue for this thread (the converter's question).
#include "ui/ProgressDlg.h"

#include "ui/templates/DialogTemplates.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

#include <cstdio>

CProgressDlg::CProgressDlg(IWindowSystem& windows, uint32_t captionId)
    : CDialog(windows, DialogTemplateFor(res::kProgressDialog)),
      m_nCaptionId(captionId != 0 ? captionId : static_cast<uint32_t>(res::kStrConverting))
{
}

CProgressDlg::~CProgressDlg()
{
    if (HasWindow()) DestroyWindow();
}

bool CProgressDlg::CreateModeless(CDialog* parent, int templateId)
{
    m_owner = parent;
    if (m_owner && m_owner->IsWindowEnabled()) {
        m_owner->EnableWindow(false);
        m_bOwnerDisabled = true;
    }
    if (!Create(DialogTemplateFor(templateId), parent)) {
        RestoreOwner();
        return false;
    }
    return true;
}

void CProgressDlg::DestroyWindow()
{
    // The owner first, so it becomes the active window again when this one goes.
    RestoreOwner();
    CDialog::DestroyWindow();
}

void CProgressDlg::RestoreOwner()
{
    if (m_bOwnerDisabled && m_owner) m_owner->EnableWindow(true);
    m_bOwnerDisabled = false;
}

bool CProgressDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (IDialogView* view = View()) {
        view->SetProgressRange(res::kProgressBar, m_nRangeLow, m_nRangeHigh);
        view->SetProgressStep(res::kProgressBar, m_nStep);
        view->SetProgressPos(res::kProgressBar, m_nRangeLow);
    }
    SetWindowText(LoadString(static_cast<int>(m_nCaptionId)));
    return true;
}

void CProgressDlg::ProcessPendingMessages() { Windows().PumpPendingEvents(); }

int CProgressDlg::SetPercent(int position)
{
    ProcessPendingMessages();
    // The pump may have run anything; the window is looked up afresh.
    IDialogView* view = View();
    if (!view) return 0;
    const int previous = view->SetProgressPos(res::kProgressBar, position);
    ShowPercentText(position);
    return previous;
}

void CProgressDlg::ShowPercentText(int position)
{
    const int64_t span = int64_t{m_nRangeHigh} - m_nRangeLow;
    if (span == 0) return;
    // 64-bit so that no position overflows; within 32 bits the result is the 32-bit one.
    int32_t percent = static_cast<int32_t>((int64_t{position} - m_nRangeLow) * 100 / span);
    // A position out of the range shows its remainder, keeping the text within its room; 100 stays 100%.
    if (percent != 100) percent %= 100;
    char text[16];
    std::snprintf(text, sizeof text, "%d%c", static_cast<int>(percent), '%');
    if (GetDlgItemText(res::kPercentText) != text) SetDlgItemText(res::kPercentText, text);
}

void CProgressDlg::Show(const ProgressSnapshot& snapshot)
{
    // The texts first, so that the events the bar dispatches find them.
    if (snapshot.timed) {
        ShowText(res::kElapsedText, TimeText(snapshot.elapsed));
        ShowText(res::kRemainingText, TimeText(snapshot.remaining));
        ShowText(res::kTotalText, TimeText(snapshot.total));
    }
    if (snapshot.sourceCount > 0) {
        ShowText(res::kCountText, FormatNumbers(res::kStrConvertingCount, {snapshot.source, snapshot.sourceCount}));
        ShowText(res::kSourcePathText, snapshot.sourcePath);
    }
    SetPercent(snapshot.percent);
}

void CProgressDlg::ShowText(int controlId, const std::string& text)
{
    if (GetDlgItemText(controlId) != text) SetDlgItemText(controlId, text);
}

bool CProgressDlg::TakeCancel()
{
    ProcessPendingMessages();
    const bool requested = m_bCancelRequested;
    m_bCancelRequested = false;
    return requested;
}
