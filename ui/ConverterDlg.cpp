// The main dialog's handlers and display states: Empty (no source), Single (one probed source, the
// formats it allows) and Multiple (several sources, every format, a target root).
#include "ui/ConverterDlg.h"

#include "engine/TargetFormats.h"
#include "job/FormatChoice.h"
#include "job/SceneNames.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "ui/AboutDlg.h"
#include "ui/CompletionDlg.h"
#include "ui/ProgressDlg.h"
#include "ui/templates/DialogTemplates.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

// Room for the names the open-file dialog returns.
constexpr size_t kOpenResultCapacity = 32000;
// Window-menu commands carry toolkit bits in their low four bits.
constexpr int kMenuCommandMask = ~0xF;

// The format value is itself the index, so row i of kTargetFormats has to describe format i.
// Nothing here checks the range: callers pass a format that came from the table, or test it first
// as Reset does.
constexpr int RadioOf(int format) { return kTargetFormats[format].radioId; }
// The format of a radio of the group; -1 for any other id, such as 0 when none is checked.
constexpr int FormatOfRadio(int radioId)
{
    const TargetFormatRow* row = TargetFormatOfRadio(radioId);
    return row ? row->format : -1;
}

// The format radios stand in two groups (the AVI formats, the DV stream): the dialog keeps one checked
// among all of them.
void CheckFormatRadio(CDialog& dialog, int radioId)
{
    // The stale checks have to go because CheckedFormatRadio stops at the first checked row: one
    // left on an earlier row would win over the radio just chosen.
    for (const TargetFormatRow& row : kTargetFormats)
        if (row.radioId != radioId) dialog.SetCheck(row.radioId, false);
    dialog.SetCheck(radioId, true);
}
// The checked format radio; 0 when none is.
int CheckedFormatRadio(const CDialog& dialog)
{
    for (const TargetFormatRow& row : kTargetFormats)
        if (dialog.IsChecked(row.radioId)) return row.radioId;
    return 0;
}

// No longer there under its name: deleted, or its folder is gone.
bool Gone(const std::string& path)
{
    struct stat status;
    // lstat looks at the name itself, so a symbolic link whose target is missing still counts as
    // present. Any other error, such as a folder that may not be searched, also means "not gone",
    // and the source is kept.
    return ::lstat(path.c_str(), &status) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

CConverterDlg::CConverterDlg(IWindowSystem& windows, CConversionJob& job)
    : CDialog(windows, DialogTemplateFor(res::kMainDialog)), m_job(job), m_locator(windows),
      m_tapeLine(windows.UiThreadCalls()), m_scenes(windows), m_icon(res::kAppIcon)
{
}

// One id serves twice: it picks the text and identifies the message box.
void CConverterDlg::Tell(int id) { Tell(id, LoadString(id)); }

void CConverterDlg::Tell(int id, const std::string& text, const std::string& reason)
{
    MessageBox(id, reason.empty() ? text : text + "\r\n" + reason, MessageButtons::Ok);
}

bool CConverterDlg::Ask(int id, const std::string& text)
{
    // Only OK counts as a yes; any other way of leaving the box is a no.
    return MessageBox(id, text, MessageButtons::OkCancel) == IDOK;
}

// The progress dialog is modeless, so this returns while it is still open and the conversion can
// go on. The caller owns it through the returned pointer.
std::unique_ptr<IProgressDisplay> CConverterDlg::OpenProgress(bool several)
{
    auto progress = std::make_unique<CProgressDlg>(Windows());
    progress->CreateModeless(this, several ? res::kProgressMultipleDialog : res::kProgressDialog);
    return progress;
}

// The fields have to be filled before DoModal, since the dialog's OnInitDialog turns them into
// control texts. DoModal returns once the dialog has closed, and only then does m_bDeleteSources
// hold the answer passed back to the run.
bool CConverterDlg::Complete(const RunCompletion& completion)
{
    CCompletionDlg dialog(Windows(), !completion.parts.empty());
    dialog.m_nResultTextId = completion.resultTextId;
    dialog.m_nCheckTextId = completion.checkTextId;
    dialog.m_parts = completion.parts;
    dialog.DoModal(this);
    return dialog.m_bDeleteSources;
}

void CConverterDlg::ServePending() { Windows().UiThreadCalls().ServePending(); }

void CConverterDlg::OnOK()
{
    // Both buttons stay disabled while the run uses the job: a second Process would work on the
    // same job, and Cancel would clear the graph through OnCancel.
    EnableDlgItem(IDOK, false);
    EnableDlgItem(IDCANCEL, false);
    CConversionRun run(m_job, *this);
    // The check box and the scene choice are read again here, so the job splits by what the dialog
    // shows at this moment.
    TakeSceneSplit();
    // m_scenes holds the tape of one source, so it is handed over only for a single source that is
    // to be split.
    if (m_job.sceneSplit && !m_targetIsRoot) m_job.UseSourceTape(m_scenes.Tape());
    const TargetFormat format = static_cast<TargetFormat>(m_format);
    if (m_targetIsRoot) {
        run.ConvertMultiple(format);
    } else {
        // The save dialog's confirmation stands for the one Process that follows it.
        if (run.ConvertSingle(GetDlgItemText(res::kTargetLine), format, OverwriteCheckArmed()) != RunOutcome::Declined)
            m_confirmedTarget.clear();
    }
    EnableDlgItem(IDCANCEL, true);
    // When sources have vanished, ForgetDeletedSources has already set the Process button for what
    // is left, and it must not be enabled over that. After the only source is deleted it stays
    // disabled; with two of three left, ShowFormat has enabled it again.
    if (!ForgetDeletedSources()) EnableDlgItem(IDOK, true);
}

// Returns true when at least one source has vanished and the display was rebuilt, false when
// nothing was touched. Three sources with one deleted stay Multiple; with two deleted the last is
// probed again and shown as Single; with none left the dialog ends up Empty.
bool CConverterDlg::ForgetDeletedSources()
{
    std::vector<std::string> kept;
    for (const std::string& source : m_job.sources)
        if (!Gone(source)) kept.push_back(source);
    // kept is the source list minus the vanished files, so equal sizes mean that nothing is
    // missing.
    if (kept.size() == m_job.sources.size()) return false;
    // The graph still holds the deleted source open, and with it the space it took; and Process must not
    // convert it again.
    m_job.ClearSources();
    Reset();
    m_job.sources = kept;
    if (m_job.SourceCount() == 1 && m_job.ProbeSource(0) && ShowSingleSource()) return true;
    if (m_job.SourceCount() >= 2 && ShowMultipleSources()) return true;
    // Reached when no source is left, or when those left could not be probed or shown.
    m_job.ClearSources();
    Reset();
    return true;
}

// Stops at the first source that cannot be probed and puts its path in *refused, which must not be
// null and is left alone on success. Clearing the job after a refusal is up to the caller.
bool CConverterDlg::ProbeEachSource(std::string* refused)
{
    for (int i = 0; i < m_job.SourceCount(); ++i)
        if (!m_job.ProbeSource(i)) {
            *refused = m_job.sources[static_cast<size_t>(i)];
            return false;
        }
    // Several sources are probed again one by one as they are converted; none is held open meanwhile.
    m_job.Engine().ClearGraph();
    return true;
}

bool CConverterDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (HasSystemMenu()) {
        const std::string about = LoadString(res::kStrAboutMenu);
        // Without a caption neither the separator nor the item is added, so the menu does not end
        // in a bare line.
        if (!about.empty()) {
            View()->AppendMenuSeparator();
            View()->AppendMenuItem(res::kAboutCommand, about);
        }
    }
    if (View()) View()->SetIcon(m_icon);
    Reset();
    m_confirmedTarget.clear();

    // What start-up put in the job.
    if (m_job.SourceCount() == 1) {
        // The probe has to come first, as ShowSingleSource displays what is known of the source;
        // if either fails, the job is emptied and the dialog goes back to Empty.
        if (!m_job.ProbeSource(0) || !ShowSingleSource()) {
            m_job.ClearSources();
            TellNotConvertible(*this, m_job);
            Reset();
        }
    } else if (m_job.SourceCount() >= 2) {
        std::string refused;
        if (!ProbeEachSource(&refused)) {
            m_job.ClearSources();
            Reset();
            TellNotConvertible(*this, m_job, refused);
        } else if (!ShowMultipleSources()) {
            m_job.ClearSources();
            Reset();
        }
    }
    return true;
}

void CConverterDlg::ShowAbout()
{
    CAboutDlg about(Windows());
    about.DoModal(this);
}

void CConverterDlg::OnSysCommand(int commandId)
{
    // With the low four bits masked off, a command 0x0123 compares as 0x0120. The id of the About
    // item must therefore have those bits clear, or it would never match.
    if ((commandId & kMenuCommandMask) == res::kAboutCommand) ShowAbout();
}

// The format radios are looked up in the table after the fixed ids; an id that matches nothing is
// ignored.
void CConverterDlg::OnCommand(int id)
{
    if (id == res::kAboutButton)
        ShowAbout();
    else if (id == res::kBrowseButton)
        OnBrowse();
    else if (id == res::kSelectButton)
        OnSelect();
    else if (id == res::kScenesButton)
        OnScenes();
    else if (id == res::kSplitScenesCheck)
        UpdateTarget();
    else if (const TargetFormatRow* row = TargetFormatOfRadio(id)) {
        CheckFormatRadio(*this, row->radioId);
        OnFormat(row->format);
    }
}

void CConverterDlg::OnCancel()
{
    // The handler given to m_tapeLine writes to this dialog's controls, so the reading is stopped
    // before the dialog closes.
    m_tapeLine.Stop();
    m_job.Engine().ClearGraph();
    CDialog::OnCancel();
}

// Brings the controls and the dialog's own state back to Empty. It does not touch the job's source
// list, so callers clear that themselves.
void CConverterDlg::Reset()
{
    m_tapeLine.Stop();
    m_scenes.Reset();
    EnableDlgItem(res::kScenesButton, false);
    // The check box keeps what the user set, from one selection to the next.
    EnableDlgItem(res::kSplitScenesCheck, false);
    EnableDlgItem(IDOK, false);
    // The job's format is taken over only if the table has it. m_format is used as an index into
    // kTargetFormats, so it must always name a row.
    m_format = FindTargetFormat(m_job.format) ? m_job.format : KdvAvi1;
    CheckFormatRadio(*this, RadioOf(m_format));
    // The labels are restored too, because ShowSingleSource may have switched them to the
    // several-files wording.
    for (const TargetFormatRow& row : kTargetFormats) {
        EnableDlgItem(row.radioId, false);
        SetDlgItemText(row.radioId, LoadString(row.radioLabelId));
    }
    m_confirmedTarget.clear();
    SetTargetIsRoot(false);
    m_autoName = true;
    SetDlgItemText(res::kTargetBox, "");
    SetDlgItemText(res::kTargetLine, "");
    SetDlgItemText(res::kSourceBox, "");
    SetDlgItemText(res::kSourceLine, "");
}

// This flag decides what the target line means: a folder for several sources, a file path for one.
// OnOK, OnSelect, UpdateTarget and SceneNames branch on it, so flag and label are changed
// together.
void CConverterDlg::SetTargetIsRoot(bool root)
{
    m_targetIsRoot = root;
    SetDlgItemText(res::kTargetLabel, LoadString(root ? res::kStrTargetRootLabel : res::kStrTargetAviLabel));
}

// Expects the one source to have been probed already. On false the display may be half filled, and
// callers follow up by clearing the job and calling Reset.
bool CConverterDlg::ShowSingleSource()
{
    m_job.ForgetSourceInfo();
    if (m_job.SourceCount() != 1) return false;
    const std::optional<std::string> source = m_job.GetSource(0);
    if (!source) {
        Tell(res::kStrSourceNotConvertible);
        return false;
    }
    SetTargetIsRoot(false);
    SetDlgItemText(res::kSourceLine, *source);
    StartTapeLine();

    const uint32_t f = m_job.sourceFlags;
    // Over 1 GB an AVI 1 target is written as several files, and the radios say so.
    const bool severalAvi1 = (f & SourceFlags::SizeMask) != 0;
    for (const TargetFormatRow& row : kTargetFormats) {
        SetDlgItemText(row.radioId, LoadString(severalAvi1 ? row.severalFilesLabelId : row.radioLabelId));
        EnableDlgItem(row.radioId, IsFormatOffered(f, row.format));
    }

    const int checked = CheckedFormatRadio(*this);
    // The checked radio is turned into its format, OfferedFormat settles that against the source's
    // flags, and the result is turned back into a radio. The check moves only if the answer
    // differs.
    const int offered = RadioOf(OfferedFormat(f, FormatOfRadio(checked)));
    if (offered != checked) CheckFormatRadio(*this, offered);
    return ShowFormat(offered);
}

void CConverterDlg::StartTapeLine()
{
    const std::string description = m_job.sourceDescription;
    // The scene chooser and the tape reader both get this one object; shared ownership keeps it
    // alive for whichever needs it longer.
    auto source = std::make_shared<const TapeSource>(m_job.Engine().TapeSourceOf());
    m_scenes.Reset();
    // Without frames there is no tape to read: the description stands alone and scenes cannot be
    // chosen.
    if (source->frames.empty()) {
        m_tapeLine.Stop();
        EnableDlgItem(res::kScenesButton, false);
        SetDlgItemText(res::kSourceBox, description);
        return;
    }
    m_scenes.SetSource(source);
    EnableDlgItem(res::kScenesButton, true);
    SetDlgItemText(res::kSourceBox, description + LoadString(res::kStrTapeReading));
    // The description is captured by value because the handler runs after this function has
    // returned. Each call writes the description plus the line afresh, which replaces the
    // "reading" text instead of adding to it.
    m_tapeLine.Start(source, [this, description](const LocalText& line, std::shared_ptr<const SourceTape> tape) {
        SetDlgItemText(res::kSourceBox, description + Render(line));
        // The tape is stored before UpdateTarget, since SceneNames looks it up in m_scenes and
        // would otherwise go on showing the waiting text.
        m_scenes.SetTape(std::move(tape));
        if (IsChecked(res::kSplitScenesCheck)) UpdateTarget();
    });
}

bool CConverterDlg::ShowMultipleSources()
{
    // A reading still under way for an earlier single source would overwrite the list of sources
    // in the same box.
    m_tapeLine.Stop();
    m_scenes.Reset();
    EnableDlgItem(res::kScenesButton, false);
    m_job.ForgetSourceInfo();
    const int n = m_job.SourceCount();
    if (n < 2) return false;
    SetTargetIsRoot(true);
    SetDlgItemText(res::kSourceLine, LoadString(res::kStrMultipleSelected));
    std::string list;
    for (const std::string& source : m_job.sources) list += source + "\r\n";
    SetDlgItemText(res::kSourceBox, list);
    // Sources are not probed here, so every format is offered; the radio texts stay as they are.
    for (const TargetFormatRow& row : kTargetFormats) EnableDlgItem(row.radioId, true);
    return ShowFormat(CheckedFormatRadio(*this));
}

// The last step of showing a selection. Process is enabled only after UpdateTarget has found a
// target name, and a confirmation given for an earlier selection is dropped.
bool CConverterDlg::ShowFormat(int checkedRadio)
{
    const int format = FormatOfRadio(checkedRadio);
    // Leaving before the assignment keeps -1 out of m_format, which is used as a table index.
    if (format < 0) return false;
    m_format = format;
    if (!UpdateTarget()) return false;
    EnableDlgItem(IDOK, true);
    m_confirmedTarget.clear();
    return true;
}

// Rebuilds the target line and box from the job, the format and the scene choice; handlers call it
// after changing any of these. Returns false when there is no source or no name can be made.
bool CConverterDlg::UpdateTarget()
{
    // The suffix and extension go into the job before it is asked for names, so that the names fit
    // the current format.
    m_job.suffix = kTargetFormats[m_format].suffix;
    m_job.extension = kTargetFormats[m_format].extension;
    const int n = m_job.SourceCount();
    EnableDlgItem(res::kSplitScenesCheck, n > 0);
    if (n == 0) return false;
    // Has to precede both branches below, which test m_job.sceneSplit to decide whether scene
    // names are shown.
    TakeSceneSplit();
    auto noName = [this] {
        SetDlgItemText(res::kTargetBox, "");
        SetDlgItemText(res::kTargetLine, "");
        return false;
    };

    if (m_targetIsRoot) {
        // A root the user picked wins; the default is worked out on each update and not stored.
        const std::optional<std::string> root =
            m_job.targetRoot.empty() ? m_job.DefaultTargetRoot() : std::optional<std::string>(m_job.targetRoot);
        if (!root) return noName();
        std::string names;
        // A source without a name still gets its line, so the lines stay in step with the sources:
        // if the second of three has none, the second line is blank.
        for (int i = 0; i < n; ++i) names += m_job.TargetNameFor(i).value_or("") + "\r\n";
        if (m_job.sceneSplit) names += SceneNames(*root);
        SetDlgItemText(res::kTargetBox, names);
        SetDlgItemText(res::kTargetLine, *root);
        return true;
    }

    SetDlgItemText(res::kTargetBox, LoadString(kTargetFormats[m_format].descriptionId));
    // An automatic name is shown, not stored: every later update makes it afresh for its format.
    std::string name = m_job.targetPath;
    if (name.empty()) {
        const std::optional<std::string> automatic = m_job.AutoTargetName();
        if (!automatic) return noName();
        name = *automatic;
        m_autoName = true;
    }
    SetDlgItemText(res::kTargetLine, name);
    // The scene names take the place of the format description set above.
    if (m_job.sceneSplit) SetDlgItemText(res::kTargetBox, SceneNames(name));
    return true;
}

// Unlike ShowFormat, this leaves the Process button and the overwrite confirmation as they are.
void CConverterDlg::OnFormat(int format)
{
    SetDlgItemText(res::kTargetBox, LoadString(kTargetFormats[format].descriptionId));
    m_format = format;
    UpdateTarget();
}

void CConverterDlg::OnScenes()
{
    if (!m_scenes.Choose(*this)) return;
    // Choosing scenes ticks the split box for the user; an empty choice does not untick it.
    if (!ChosenScenes().empty()) SetCheck(res::kSplitScenesCheck, true);
    UpdateTarget();
}

void CConverterDlg::TakeSceneSplit()
{
    if (!IsChecked(res::kSplitScenesCheck)) {
        // No SceneSplit at all means no splitting, whereas one with an empty scene list splits the
        // whole source.
        m_job.sceneSplit.reset();
        return;
    }
    // Several sources are each split whole: a choice of scenes is one source's.
    m_job.sceneSplit = SceneSplit{{}, m_targetIsRoot ? std::vector<int>() : ChosenScenes()};
}

// Returns the text for the target box, from least to most known: a name pattern for several
// sources, a waiting text while there is no tape, a notice if the tape is incomplete, and
// otherwise the file names.
std::string CConverterDlg::SceneNames(const std::string& target)
{
    if (m_targetIsRoot) return FormatString(res::kStrSceneNamesSeveral, "\"" + DefaultScenePattern(true) + "\"");
    const std::shared_ptr<const SourceTape>& tape = m_scenes.Tape();
    if (!tape) return LoadString(res::kStrSceneNamesWaiting);
    if (!tape->Complete()) return LoadString(res::kStrScenesUnread);
    const std::optional<std::vector<SceneFile>> files =
        m_job.SceneFilesFor(target, static_cast<TargetFormat>(m_format), tape->log->Scenes());
    // If the names cannot be made, the job's own message is shown in their place.
    if (!files) return Render(m_job.Outcome().message);
    std::string names;
    for (const SceneFile& file : *files) names += "\r\n" + FileNamePart(file.path).value_or(file.path);
    return FormatString(res::kStrSceneNamesLine, names);
}

void CConverterDlg::OnBrowse()
{
    OpenFileSettings settings;
    settings.defaultExtension = "avi";
    settings.filter = LoadString(res::kStrSourceFilter);
    // Where the current source is, as the next one is likely to be there too.
    settings.initialDirectory = m_job.DefaultTargetRoot().value_or(std::string());
    settings.allowMultiSelect = true;
    settings.fileMustExist = true;
    settings.pathMustExist = true;
    settings.hideReadOnly = true;
    settings.keepCurrentDirectory = true;
    settings.resizable = true;
    settings.resultCapacity = kOpenResultCapacity;

    std::vector<std::string> paths;
    switch (OpenFile(settings, &paths)) {
    // Cancelling keeps the current selection, whereas a failed dialog empties it.
    case DialogResult::Cancel: return;
    case DialogResult::Failed:
        m_job.ClearSources();
        Reset();
        Tell(res::kStrSelectionError);
        return;
    case DialogResult::Ok: break;
    }

    if (paths.empty()) {
        m_job.ClearSources();
        ShowMultipleSources();
        return;
    }
    SelectSources(paths);
}

// Replaces the whole selection, for both browsing and dropping. It is all or nothing: one refused
// file empties the job and resets the dialog.
void CConverterDlg::SelectSources(const std::vector<std::string>& paths)
{
    m_job.ClearSources();
    std::string refused;
    // refused is captured by reference because ProbeEachSource fills it in only after this lambda
    // is made.
    auto refuse = [this, &refused] {
        m_job.ClearSources();
        Reset();
        TellNotConvertible(*this, m_job, refused);
    };
    for (const std::string& path : paths)
        if (!m_job.AddSource(path)) return refuse();
    if (paths.size() == 1) {
        if (!m_job.ProbeSource(0) || !ShowSingleSource()) refuse();
        return;
    }
    if (!ProbeEachSource(&refused)) return refuse();
    ShowMultipleSources();
}

void CConverterDlg::OnSelect()
{
    if (m_targetIsRoot) {
        FolderBrowserSettings settings;
        settings.title = LoadString(res::kStrSelectTargetDirectory);
        // The root the targets go to now, which the user is most likely to keep or change a little.
        settings.initialFolder = GetDlgItemText(res::kTargetLine);
        settings.startAtTop = settings.initialFolder.empty();
        settings.newStyle = true;
        settings.editBox = false;
        settings.fileSystemOnly = true;
        std::string folder;
        if (BrowseForFolder(settings, &folder)) {
            m_job.SetTargetRoot(folder);
            // The line shows the root as the job holds it, not the raw answer of the folder
            // dialog.
            SetDlgItemText(res::kTargetLine, m_job.targetRoot);
        }
    } else {
        const std::string old = GetDlgItemText(res::kTargetLine);
        SaveFileSettings settings;
        settings.defaultExtension = "avi";
        settings.initialName = old;
        settings.filter = LoadString(res::kStrAviFilter);
        settings.confirmOverwrite = true;
        settings.hideReadOnly = true;
        settings.keepCurrentDirectory = true;
        settings.pathMustExist = true;
        settings.refuseReadOnly = true;
        std::string chosen;
        if (SaveFile(settings, &chosen) == DialogResult::Ok) {
            SetDlgItemText(res::kTargetLine, chosen);
            m_confirmedTarget = chosen;
            // Picking the automatic name itself keeps it automatic: it goes on following the format.
            if (m_autoName && !old.empty()) {
                // With "a.avi" shown as the automatic name, picking "a.avi" leaves
                // m_job.targetPath alone and the name is still made afresh for each format.
                // Picking "b.avi" stores it, and UpdateTarget then shows that path whatever the
                // format.
                m_autoName = false;
                if (!chosen.empty() && chosen == old)
                    m_autoName = true;
                else
                    m_job.targetPath = chosen;
            } else {
                // The name was already the user's own, or none was shown, so there is no automatic
                // name to keep and the choice is stored as it is.
                m_autoName = false;
                m_job.targetPath = chosen;
            }
        }
    }
    UpdateTarget();
}

void CConverterDlg::OnDropFiles(const std::vector<std::string>& paths)
{
    // SelectSources clears the job before it looks at the paths, so an empty drop must not reach
    // it or the current selection would be lost.
    if (!paths.empty()) SelectSources(paths);
}
