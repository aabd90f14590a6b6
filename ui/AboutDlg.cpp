// The About box has no handlers of its own: OK and Escape end it through the dialog base.
#include "ui/AboutDlg.h"

#include "ui/templates/DialogTemplates.h"
#include "resources/ResourceIds.h"

CAboutDlg::CAboutDlg(IWindowSystem& windows) : CDialog(windows, DialogTemplateFor(res::kAboutDialog)) {}
