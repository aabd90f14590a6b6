// The main dialog start-up runs: CConverterDlg on the job, behind start-up's IMainDialog. Header-only,
// so the executables need nothing more than the ui library they already link.
#pragma once

#include "app/ConverterApp.h"
#include "ui/ConverterDlg.h"

#include <memory>
#include <utility>

class CConverterMainDialog final : public IMainDialog {
public:
    // The window system and the job outlive the dialog; pictures makes the scenes dialog's picture decoders.
    CConverterMainDialog(IWindowSystem& windows, CConversionJob& job, DvPictureDecoderFactory pictures = {})
        : m_dialog(windows, job)
    {
        m_dialog.SetPictureDecoders(std::move(pictures));
    }

    // With no parent window: the main dialog is the program's top-level window.
    int DoModal() override { return m_dialog.DoModal(); }
    CConverterDlg& Dialog() { return m_dialog; }

private:
    CConverterDlg m_dialog;
};

// The factory CConverterApp takes; windows outlives every dialog it makes. pictures (the DV module's, which
// only app/ may make) is handed to each main dialog for its scene pictures.
inline MainDialogFactory ConverterDlgFactory(IWindowSystem& windows, DvPictureDecoderFactory pictures = {})
{
    return [&windows, pictures](CConversionJob& job) -> std::unique_ptr<IMainDialog> {
        return std::make_unique<CConverterMainDialog>(windows, job, pictures);
    };
}
