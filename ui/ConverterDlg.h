// The main window: the user picks one source or several, a target file or root and a format; the dialog
// shows what the probe learned and the target names, and hands Process to the conversion and Exit to
// shut-down. All rules are logic over the job and the window boundary.
#pragma once

#include "platform/window/Dialog.h"
#include "ui/ConversionJob.h"
#include "ui/WindowReferenceLocator.h"

#include <cstdint>
#include <string>
#include <vector>

class CConverterDlg final : public CDialog {
public:
    // The window system and the job outlive the dialog; the dialog edits the job, never owns it.
    CConverterDlg(IWindowSystem& windows, CConversionJob& job);

    // After one confirmation deletes the files in order; each that will not go is named in a message.
    void DeleteFiles(const std::vector<std::string>& files);

    // The selected TargetFormat (the checked radio's id minus 1005).
    int32_t Format() const { return m_nFormat; }
    // Several sources: the target line holds a root directory.
    bool TargetIsRoot() const { return m_bTargetIsRoot; }
    // The target file name on the target line was made automatically.
    bool AutoName() const { return m_bAutoName; }
    // Process asks before replacing an existing target.
    bool OverwriteCheckArmed() const { return m_bOverwriteCheckArmed; }

protected:
    bool OnInitDialog() override;
    // Process: converts the selection, then enables Process and Exit again.
    void OnOK() override;
    // Exit, also Escape and the close box: clears the graph (releasing the source) and ends the dialog.
    void OnCancel() override;
    void OnCommand(int id) override;
    void OnDropFiles(const std::vector<std::string>& paths) override;
    void OnSysCommand(int commandId) override;

private:
    void OnBrowse();
    void OnSelect();
    void OnFormat(int format);

    // Back to the no-source state; the job is not touched.
    void Reset();
    void SetTargetIsRoot(bool root);
    // False when nothing changed or it stopped part-way.
    bool ShowSingleSource();
    bool ShowMultipleSources();
    // The end of showing a selection: the checked radio's format, its target name, Process enabled.
    bool ShowFormat(int checkedRadio);
    // Stores the format's suffix in the job and shows the target name or names; false without a source
    // or without a name.
    bool UpdateTarget();

    // The conversion of Process. ConvertSingle: false when the user declined a question. ConvertMultiple:
    // true when every source was converted.
    bool ConvertSingle();
    bool ConvertMultiple();
    // Shows the completion dialog; true when the user asked for the sources to be deleted.
    bool ShowCompletion(int resultTextId, int checkTextId);

    void Tell(int id);
    // After a failed probe: the DV flavour it refused by name, else the plain refusal.
    void TellNotConvertible();
    bool Ask(int id);

    CConversionJob& m_job;
    // Answers the converter's question about a moved segment file during a conversion.
    CWindowReferenceLocator m_locator;
    int m_nIcon;
    int32_t m_nFormat = 0;
    bool m_bOverwriteCheckArmed = false;
    bool m_bTargetIsRoot = false;
    bool m_bAutoName = true;
};
