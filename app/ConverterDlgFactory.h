// The main dialog start-up runs: CConverterDlg on the job, behind start-up's IMainDialog. Header-only,
// so the executables need nothing more than the ui library they already link.
#pragma once

#include "app/ConverterApp.h"
#include "ui/ConverterDlg.h"

#include <memory>

class CConverterMainDialog final : public IMainDialog {
public:
    // The window system and the job outlive the dialog.
    CConverterMainDialog(IWindowSystem& windows, CConversionJob& job) : m_dialog(windows, job) {}

    // With no parent window: the main dialog is the program's top-level window.
    int DoModal() override { return m_dialog.DoModal(); }
    CConverterDlg& Dialog() { return m_dialog; }

private:
    CConverterDlg m_dialog;
};

// The factory CConverterApp takes; windows outlives every dialog it makes.
inline MainDialogFactory ConverterDlgFactory(IWindowSystem& windows)
{
    return [&windows](CConversionJob& job) -> std::unique_ptr<IMainDialog> {
        return std::make_unique<CConverterMainDialog>(windows, job);
    };
}
