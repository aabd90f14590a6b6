// The modeless progress window of a conversion: bar and percent text, the time texts the engine writes,
// and a Cancel that only records a request. It disables its owner for as long as its window exists.
#pragma once

#include "engine/ProgressWindow.h"
#include "platform/window/Dialog.h"

#include <cstdint>
#include <string>

class CProgressDlg final : public CDialog, public IProgressWindow {
public:
    // captionId 0: the caption is string 104. The window system outlives the dialog.
    explicit CProgressDlg(IWindowSystem& windows, uint32_t captionId = 0);
    // Destroys a window that still exists, enabling the owner first.
    ~CProgressDlg() override;

    // Disables parent when it is enabled, then shows the window from the template (103 or 104). False when
    // the window cannot be made; parent is then as it was.
    bool CreateModeless(CDialog* parent, int templateId);
    // Enables the owner again (when this dialog disabled it), then closes the window.
    void DestroyWindow() override;

    // IProgressWindow. Both first dispatch every pending event, never waiting for one, so the window
    // stays painted and a Cancel reaches it while the conversion holds the thread.
    int SetPercent(int position) override;
    bool TakeCancel() override;
    void SetItemText(int controlId, const std::string& text) override { SetDlgItemText(controlId, text); }

    // The percent text for a bar position: "42%"; rewritten only when it changes.
    void ShowPercentText(int position);

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    // The button, Enter (Cancel is the default button), Escape and the close box: a request, the window stays.
    void OnCancel() override { m_bCancelRequested = true; }

private:
    void ProcessPendingMessages();
    void RestoreOwner();

    uint32_t m_nCaptionId;
    int32_t m_nRangeLow = 0;
    int32_t m_nRangeHigh = 100;
    int32_t m_nStep = 1;
    bool m_bCancelRequested = false;
    bool m_bOwnerDisabled = false;
    CDialog* m_pOwner = nullptr;
};
