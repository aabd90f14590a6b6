// The main window: the user picks one source or several, a target file or root and a format; the dialog
// shows what the probe learned and the target names, and hands Process to the conversion and Exit to
// shut-down. All rules are logic over the job and the window boundary.
#pragma once

#include "job/ConversionJob.h"
#include "platform/window/Dialog.h"
#include "resources/ResourceIds.h"
#include "run/ConversionRun.h"
#include "ui/SceneChoice.h"
#include "ui/TapeLineReader.h"
#include "ui/WindowReferenceLocator.h"

#include <cstdint>
#include <string>
#include <vector>

class CConverterDlg final : public CDialog, private IRunUser {
public:
    // The window system and the job outlive the dialog; the dialog edits the job, never owns it.
    CConverterDlg(IWindowSystem& windows, CConversionJob& job);

    // The selected TargetFormat (the checked radio's id minus 1005).
    int32_t Format() const { return m_format; }
    // Several sources: the target line holds a root directory.
    bool TargetIsRoot() const { return m_targetIsRoot; }
    // The target file name on the target line was made automatically.
    bool AutoName() const { return m_autoName; }
    // Process asks before replacing an existing target: always, unless the target line holds the name
    // the user confirmed in the save dialog since the last Process.
    bool OverwriteCheckArmed() const
    {
        return m_confirmedTarget.empty() || GetDlgItemText(res::kTargetLine) != m_confirmedTarget;
    }
    // The scenes of the single source the user chose with "Scenes...", by index from 0 as zelmar-convert
    // --info lists them, ascending; empty: every scene (also before the source's frames are read, and
    // always for several sources). Back to every scene whenever the sources change.
    const std::vector<int>& ChosenScenes() const { return m_scenes.Chosen(); }
    // Where the scenes dialog's pictures come from (the DV module, made by the program); without it the
    // rows have no pictures.
    void SetPictureDecoders(DvPictureDecoderFactory decoders) { m_scenes.SetPictureDecoders(std::move(decoders)); }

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
    // "Scenes...": the scenes dialog over the single source; a new choice updates the target, and a
    // choice of some scenes only asks for one file per scene.
    void OnScenes();
    // The job's split by scene as the check box and the chosen scenes say.
    void TakeSceneSplit();
    // With one file per scene, the target box's list of the names written (or why there is none yet).
    std::string SceneNames(const std::string& target);
    void ShowAbout();

    // Takes paths as the selection: each must be a file the job accepts and one the probe reads (among
    // several too, so that a file that is no DV is refused before the others are converted). Otherwise
    // the message names what was refused and the dialog is Empty.
    void SelectSources(const std::vector<std::string>& paths);
    // Probes every source of the job in turn; false with the first one that does not probe.
    bool ProbeEachSource(std::string* refused);
    // After a Process that deleted sources: they leave the job and the window (and the graph lets go of
    // the file, so its space is freed); the rest is shown as a new selection. False when every source is
    // still there.
    bool ForgetDeletedSources();

    // Back to the no-source state; the job is not touched.
    void Reset();
    void SetTargetIsRoot(bool root);
    // False when nothing changed or it stopped part-way.
    bool ShowSingleSource();
    bool ShowMultipleSources();
    // Reads the frames of the probed source in the background and adds their line to the source box
    // (kStrTapeReading until then).
    void StartTapeLine();
    // The end of showing a selection: the checked radio's format, its target name, Process enabled.
    bool ShowFormat(int checkedRadio);
    // Stores the format's suffix in the job and shows the target name or names; false without a source
    // or without a name.
    bool UpdateTarget();

    // The user of Process: message boxes, the progress and completion dialogs, the locator.
    using IRunUser::Tell;
    void Tell(int id, const std::string& text, const std::string& reason) override;
    bool Ask(int id, const std::string& text) override;
    std::unique_ptr<IProgressDisplay> OpenProgress(bool several) override;
    bool Complete(const RunCompletion& completion) override;
    IReferenceLocator& Locator() override { return m_locator; }
    void ServePending() override;
    void Tell(int id);

    CConversionJob& m_job;
    // Answers the converter's question about a moved segment file during a conversion.
    CWindowReferenceLocator m_locator;
    // The source box's line about the frames of the one source shown.
    CTapeLineReader m_tapeLine;
    // The scenes of that source the user chose, and the tape they are chosen from.
    CSceneChoice m_scenes;
    int m_icon;
    int32_t m_format = 0;
    std::string m_confirmedTarget;
    bool m_targetIsRoot = false;
    bool m_autoName = true;
};
