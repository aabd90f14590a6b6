// The About box: the program's icon, name and version, and an OK button that closes it.
#pragma once

#include "platform/window/Dialog.h"

class CAboutDlg final : public CDialog {
public:
    // The window system outlives the dialog.
    explicit CAboutDlg(IWindowSystem& windows);
};
