// The dialog that reports a successful Process and offers to delete the converted sources.
#pragma once

#include "platform/window/Dialog.h"

#include <string>
#include <vector>

class CCompletionDlg final : public CDialog {
public:
    // The window system outlives the dialog. listsParts: the layout with the list of part files.
    explicit CCompletionDlg(IWindowSystem& windows, bool listsParts = false);

    // True only when OK closed the dialog with the check box ticked; Escape and the close box leave it
    // false whatever the box shows.
    bool m_bDeleteSources = false;
    // Set before the dialog is shown: the result text and the check box caption, by string id.
    int m_nResultTextId = 0;
    int m_nCheckTextId = 0;
    // The part files of a split target, listed under the result text; none: the plain dialog.
    std::vector<std::string> m_parts;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};
