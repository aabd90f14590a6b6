// The modeless progress window of a conversion: bar and percent text, the time texts and, for several
// sources, the count and the path, all from the run's progress snapshots; and a Cancel that only records a
// request. It disables its owner for as long as its window exists.
#pragma once

#include "engine/ProgressSnapshot.h"
#include "platform/window/Dialog.h"

#include <cstdint>
#include <string>

class CProgressDlg final : public CDialog, public IProgressDisplay {
public:
    // captionId 0: the caption is kStrConverting. The window system outlives the dialog.
    explicit CProgressDlg(IWindowSystem& windows, uint32_t captionId = 0);
    // Destroys a window that still exists, enabling the owner first.
    ~CProgressDlg() override;

    // Disables parent when it is enabled, then shows the window from the template (kProgressMultipleDialog or
    // kProgressDialog). False when the window cannot be made; parent is then as it was.
    bool CreateModeless(CDialog* parent, int templateId);
    // Enables the owner again (when this dialog disabled it), then closes the window.
    void DestroyWindow() override;

    // Each first dispatches every pending event, never waiting for one, so the window stays painted and a
    // Cancel reaches it while the conversion holds the thread. SetPercent returns the previous position.
    int SetPercent(int position);
    bool TakeCancel() override;
    // The bar, then each text of the snapshot that changed: the times of a timed one, and the count and
    // the path of one that names a source of several.
    void Show(const ProgressSnapshot& snapshot) override;

    // The percent text for a bar position: "42%"; rewritten only when it changes.
    void ShowPercentText(int position);

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    // The button, Enter (Cancel is the default button), Escape and the close box: a request, the window stays.
    void OnCancel() override { m_bCancelRequested = true; }

private:
    void ProcessPendingMessages();
    // Sets the control's text when it differs.
    void ShowText(int controlId, const std::string& text);
    void RestoreOwner();

    uint32_t m_nCaptionId;
    int32_t m_nRangeLow = 0;
    int32_t m_nRangeHigh = 100;
    int32_t m_nStep = 1;
    bool m_bCancelRequested = false;
    bool m_bOwnerDisabled = false;
    CDialog* m_owner = nullptr;
};
