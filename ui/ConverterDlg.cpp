// The main dialog's handlers and display states: Empty (no source), Single (one probed source, the
// formats it allows) and Multiple (several sources, every format, a target root).
#include "ui/ConverterDlg.h"

#include "ui/AboutDlg.h"
#include "ui/DeleteFiles.h"
#include "ui/TargetNaming.h"
#include "ui/resources/DialogTemplates.h"
#include "ui/resources/ResourceIds.h"
#include "ui/resources/StringTable.h"

namespace {

constexpr const char* kAviFilter = "AVI Files (*.avi)|*.avi||";
// Sources: DV AVIs and raw DV streams.
constexpr const char* kSourceFilter = "DV Files (*.avi;*.dv;*.dif)|*.avi;*.dv;*.dif|AVI Files (*.avi)|*.avi||";
// Room for the names the open-file dialog returns.
constexpr size_t kOpenResultCapacity = 32000;
// Window-menu commands carry toolkit bits in their low four bits.
constexpr int kMenuCommandMask = ~0xF;

constexpr int RadioOf(int format) { return res::kFirstFormatRadio + format; }

}  // namespace

CConverterDlg::CConverterDlg(IWindowSystem& windows, CConversionJob& job)
    : CDialog(windows, DialogTemplateFor(res::kMainDialog)), m_job(job), m_locator(windows), m_nIcon(res::kAppIcon)
{
}

void CConverterDlg::Tell(int id) { MessageBox(id, LoadString(id), MessageButtons::Ok); }

void CConverterDlg::TellNotConvertible()
{
    const std::string refused = m_job.ProbeRefusal();
    if (refused.empty())
        Tell(res::kStrSourceNotConvertible);
    else
        MessageBox(res::kStrDvFlavourRefused, FormatString(res::kStrDvFlavourRefused, refused), MessageButtons::Ok);
}

bool CConverterDlg::Ask(int id) { return MessageBox(id, LoadString(id), MessageButtons::OkCancel) == IDOK; }

void CConverterDlg::DeleteFiles(const std::vector<std::string>& files) { ::DeleteFiles(*this, files); }

bool CConverterDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    if (HasSystemMenu()) {
        const std::string about = LoadString(res::kStrAboutMenu);
        if (!about.empty()) {
            View()->AppendMenuSeparator();
            View()->AppendMenuItem(res::kAboutCommand, about);
        }
    }
    if (View()) View()->SetIcon(m_nIcon);
    Reset();
    m_bOverwriteCheckArmed = false;

    // What start-up put in the job.
    if (m_job.SourceCount() == 1) {
        if (!m_job.ProbeSource(0) || !ShowSingleSource()) {
            m_job.ClearSources();
            TellNotConvertible();
            Reset();
        }
    } else if (m_job.SourceCount() >= 2) {
        if (!ShowMultipleSources()) {
            m_job.ClearSources();
            Reset();
        }
    }
    return true;
}

void CConverterDlg::OnSysCommand(int commandId)
{
    if ((commandId & kMenuCommandMask) == res::kAboutCommand) {
        CAboutDlg about(Windows());
        about.DoModal(this);
    }
}

void CConverterDlg::OnCommand(int id)
{
    if (id == res::kBrowseButton)
        OnBrowse();
    else if (id == res::kSelectButton)
        OnSelect();
    else if (id >= res::kFirstFormatRadio && id <= res::kLastFormatRadio)
        OnFormat(id - res::kFirstFormatRadio);
}

void CConverterDlg::OnCancel()
{
    m_job.Engine().ClearGraph();
    CDialog::OnCancel();
}

void CConverterDlg::Reset()
{
    EnableDlgItem(IDOK, false);
    m_nFormat = m_job.format >= KdvAvi1 && m_job.format <= MsdvAvi2 ? m_job.format : KdvAvi1;
    CheckRadioButton(res::kFirstFormatRadio, res::kLastFormatRadio, RadioOf(m_nFormat));
    for (int id = res::kFirstFormatRadio; id <= res::kLastFormatRadio; ++id) EnableDlgItem(id, false);
    SetDlgItemText(RadioOf(KdvAvi1), LoadString(res::kStrKdvAvi1Radio));
    SetDlgItemText(RadioOf(MsdvAvi1), LoadString(res::kStrMsdvAvi1Radio));
    m_bOverwriteCheckArmed = false;
    SetTargetIsRoot(false);
    m_bAutoName = true;
    SetDlgItemText(res::kTargetBox, "");
    SetDlgItemText(res::kTargetLine, "");
    SetDlgItemText(res::kSourceBox, "");
    SetDlgItemText(res::kSourceLine, "");
}

void CConverterDlg::SetTargetIsRoot(bool root)
{
    m_bTargetIsRoot = root;
    SetDlgItemText(res::kTargetLabel, LoadString(root ? res::kStrTargetRootLabel : res::kStrTargetAviLabel));
}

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
    SetDlgItemText(res::kSourceBox, m_job.sourceDescription);

    const uint32_t f = m_job.sourceFlags;
    // Over 1 GB an AVI 1 target is written as several files, and the radios say so.
    const bool severalAvi1 = (f & SourceFlags::SizeMask) != 0;
    SetDlgItemText(RadioOf(KdvAvi1), LoadString(severalAvi1 ? res::kStrKdvAvi1MultipleRadio : res::kStrKdvAvi1Radio));
    SetDlgItemText(RadioOf(MsdvAvi1), LoadString(severalAvi1 ? res::kStrMsdvAvi1MultipleRadio : res::kStrMsdvAvi1Radio));

    // A small source already in a format's form is not offered that format again.
    EnableDlgItem(RadioOf(KdvAvi1), (f & (SourceFlags::Msdv | SourceFlags::SizeMask | SourceFlags::Reference)) != 0);
    EnableDlgItem(RadioOf(MsdvAvi1), !(!severalAvi1 && (f & SourceFlags::Msdv) != 0));
    EnableDlgItem(RadioOf(KdvReference), true);
    EnableDlgItem(RadioOf(KdvAvi2), true);
    EnableDlgItem(RadioOf(MsdvAvi2), true);

    int checked = GetCheckedRadioButton(res::kFirstFormatRadio, res::kLastFormatRadio);
    if (checked != 0 && !IsDlgItemEnabled(checked)) SetCheck(checked, false);
    if (checked == 0 || !IsDlgItemEnabled(checked)) {
        // A Korvast source is offered the Microsoft formats first.
        const int first = (f & SourceFlags::Kdv) != 0 ? RadioOf(MsdvAvi1) : RadioOf(KdvAvi1);
        checked = 0;
        for (int id = first; id <= res::kLastFormatRadio && checked == 0; ++id)
            if (IsDlgItemEnabled(id)) {
                CheckRadioButton(res::kFirstFormatRadio, res::kLastFormatRadio, id);
                checked = id;
            }
    }
    return ShowFormat(checked);
}

bool CConverterDlg::ShowMultipleSources()
{
    m_job.ForgetSourceInfo();
    const int n = m_job.SourceCount();
    if (n < 2) return false;
    SetTargetIsRoot(true);
    SetDlgItemText(res::kSourceLine, LoadString(res::kStrMultipleSelected));
    std::string list;
    for (const std::string& source : m_job.sources) list += source + "\r\n";
    SetDlgItemText(res::kSourceBox, list);
    // Sources are not probed here, so every format is offered; the radio texts stay as they are.
    for (int id = res::kFirstFormatRadio; id <= res::kLastFormatRadio; ++id) EnableDlgItem(id, true);
    return ShowFormat(GetCheckedRadioButton(res::kFirstFormatRadio, res::kLastFormatRadio));
}

bool CConverterDlg::ShowFormat(int checkedRadio)
{
    if (checkedRadio == 0) return false;
    m_nFormat = checkedRadio - res::kFirstFormatRadio;
    if (!UpdateTarget()) return false;
    EnableDlgItem(IDOK, true);
    m_bOverwriteCheckArmed = false;
    return true;
}

bool CConverterDlg::UpdateTarget()
{
    m_job.suffix = kTargetSuffixes[m_nFormat];
    const int n = m_job.SourceCount();
    if (n == 0) return false;
    auto noName = [this] {
        SetDlgItemText(res::kTargetBox, "");
        SetDlgItemText(res::kTargetLine, "");
        return false;
    };

    if (m_bTargetIsRoot) {
        const std::optional<std::string> root =
            m_job.targetRoot.empty() ? m_job.DefaultTargetRoot() : std::optional<std::string>(m_job.targetRoot);
        if (!root) return noName();
        std::string names;
        for (int i = 0; i < n; ++i) names += m_job.TargetNameFor(i).value_or("") + "\r\n";
        SetDlgItemText(res::kTargetBox, names);
        SetDlgItemText(res::kTargetLine, *root);
        return true;
    }

    SetDlgItemText(res::kTargetBox, LoadString(res::kStrFirstFormatDescription + m_nFormat));
    // An automatic name is shown, not stored: every later update makes it afresh for its format.
    std::string name = m_job.targetPath;
    if (name.empty()) {
        const std::optional<std::string> automatic = m_job.AutoTargetName();
        if (!automatic) return noName();
        name = *automatic;
        m_bAutoName = true;
    }
    SetDlgItemText(res::kTargetLine, name);
    return true;
}

void CConverterDlg::OnFormat(int format)
{
    SetDlgItemText(res::kTargetBox, LoadString(res::kStrFirstFormatDescription + format));
    m_nFormat = format;
    UpdateTarget();
}

void CConverterDlg::OnBrowse()
{
    OpenFileSettings settings;
    settings.defaultExtension = "avi";
    settings.filter = kSourceFilter;
    settings.allowMultiSelect = true;
    settings.fileMustExist = true;
    settings.pathMustExist = true;
    settings.hideReadOnly = true;
    settings.keepCurrentDirectory = true;
    settings.resizable = true;
    settings.resultCapacity = kOpenResultCapacity;

    std::vector<std::string> paths;
    switch (OpenFile(settings, &paths)) {
    case DialogResult::Cancel: return;
    case DialogResult::Failed:
        m_job.ClearSources();
        Reset();
        Tell(res::kStrSelectionError);
        return;
    case DialogResult::Ok: break;
    }

    m_job.ClearSources();
    if (paths.empty()) {
        ShowMultipleSources();
        return;
    }
    if (paths.size() == 1) {
        const bool added = m_job.AddSource(paths.front());
        if (added && m_job.ProbeSource(0) && ShowSingleSource()) return;
        m_job.ClearSources();
        Reset();
        if (added)
            TellNotConvertible();
        else
            Tell(res::kStrSourceNotConvertible);
        return;
    }
    for (const std::string& path : paths)
        if (!m_job.AddSource(path)) {
            m_job.ClearSources();
            Reset();
            Tell(res::kStrSourceNotConvertible);
            return;
        }
    ShowMultipleSources();
}

void CConverterDlg::OnSelect()
{
    if (m_bTargetIsRoot) {
        FolderBrowserSettings settings;
        settings.title = LoadString(res::kStrSelectTargetDirectory);
        settings.startAtTop = true;
        settings.newStyle = true;
        settings.editBox = false;
        settings.fileSystemOnly = true;
        std::string folder;
        if (BrowseForFolder(settings, &folder)) {
            m_job.SetTargetRoot(folder);
            SetDlgItemText(res::kTargetLine, m_job.targetRoot);
        }
    } else {
        const std::string old = GetDlgItemText(res::kTargetLine);
        SaveFileSettings settings;
        settings.defaultExtension = "avi";
        settings.initialName = old;
        settings.filter = kAviFilter;
        settings.confirmOverwrite = true;
        settings.hideReadOnly = true;
        settings.keepCurrentDirectory = true;
        settings.pathMustExist = true;
        settings.refuseReadOnly = true;
        std::string chosen;
        if (SaveFile(settings, &chosen) == DialogResult::Ok) {
            SetDlgItemText(res::kTargetLine, chosen);
            // Picking the automatic name itself keeps it automatic: it goes on following the format.
            if (m_bAutoName && !old.empty()) {
                m_bAutoName = false;
                if (!chosen.empty() && chosen == old)
                    m_bAutoName = true;
                else
                    m_job.targetPath = chosen;
            } else {
                m_bAutoName = false;
                m_job.targetPath = chosen;
            }
        }
    }
    UpdateTarget();
}

void CConverterDlg::OnDropFiles(const std::vector<std::string>& paths)
{
    if (paths.empty()) return;
    m_job.ClearSources();
    for (const std::string& path : paths)
        if (!m_job.AddSource(path)) {
            m_job.ClearSources();
            Tell(res::kStrSourceNotConvertible);
            Reset();
            return;
        }
    if (paths.size() == 1) {
        if (!m_job.ProbeSource(0)) {
            m_job.ClearSources();
            TellNotConvertible();
            Reset();
            return;
        }
        ShowSingleSource();
    } else {
        ShowMultipleSources();
    }
}
