// The batch run: start-up as the GUI's, then the main dialog with Process pressed once and Exit, the
// completion dialog answered from the options. Everything that converts, asks or tells is the dialogs'
// and the engine's own; this file only decides how the terminal user answers and what the exit status is.
#include "app/BatchConverter.h"

#include "app/BatchOptions.h"
#include "app/ConverterApp.h"
#include "platform/dvaudio/FfmpegDvAudioDecoder.h"
#include "platform/window/terminal/TerminalWindowSystem.h"
#include "ui/ConverterDlg.h"
#include "ui/resources/ResourceIds.h"
#include "ui/resources/StringTable.h"

#include <cctype>
#include <set>
#include <sys/stat.h>

#ifndef ZELMAR_VERSION
#define ZELMAR_VERSION "0"
#endif

namespace {

constexpr const char* kLinePrefix = "zelmar-convert: ";

// Messages of start-up and of the main dialog's opening that refuse the command line or a source.
constexpr int kRefusals[] = {res::kStrCommandLineErrors, res::kStrCommandLineParameter, res::kStrCommandLineValue,
                             res::kStrSourceFileNotConvertible, res::kStrSourceNotConvertible,
                             res::kStrDvFlavourRefused};


std::string NothingToConvert()
{
    return CurrentLanguage() == Language::Japanese ? "変換するソースがありません (--help を参照)"
                                                   : "no source to convert (see --help)";
}

// The label a time text has beside it in the template: a static text on the same row, not the colon.
std::string RowLabel(const DialogTemplate& dialog, int id)
{
    const ControlTemplate* value = FindControl(dialog, id);
    if (!value) return {};
    for (const ControlTemplate& c : dialog.controls) {
        if (c.id != kNoControlId || c.kind != ControlKind::Static || c.y != value->y || c.x >= value->x) continue;
        const std::string text = CTerminalOutput::Trimmed(c.text);
        if (!text.empty() && text != ":") return text;
    }
    return {};
}

// The progress window as one line: source count (several sources), percent, then the three times with
// the template's own labels, so the line speaks the dialog's language.
std::string ProgressLine(const CTerminalDialogView& view, int percent)
{
    const DialogTemplate& dialog = view.Template();
    std::string line;
    auto add = [&line](const std::string& part) {
        if (part.empty()) return;
        if (!line.empty()) line += "  ";
        line += part;
    };
    if (FindControl(dialog, res::kCountText)) add(CTerminalOutput::Trimmed(view.GetItemText(res::kCountText)));
    add(std::to_string(percent) + "%");
    for (int id : {res::kElapsedText, res::kRemainingText, res::kTotalText}) {
        const std::string value = CTerminalOutput::Trimmed(view.GetItemText(id));
        if (value.empty()) continue;
        const std::string label = RowLabel(dialog, id);
        add(label.empty() ? value : label + " " + value);
    }
    return line;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The main dialog as start-up builds it.
class CBatchMainDialog final : public IMainDialog {
public:
    CBatchMainDialog(IWindowSystem& windows, CConversionJob& job) : m_job(job), m_dialog(windows, job) {}

    int DoModal() override { return m_dialog.DoModal(); }

    CConversionJob& Job() const { return m_job; }
    CConverterDlg& Dialog() { return m_dialog; }

private:
    CConversionJob& m_job;
    CConverterDlg m_dialog;
};

class CBatchRun {
public:
    CBatchRun(const BatchOptions& options, const BatchEnvironment& environment, CConversionEngine& engine)
        : m_options(options), m_environment(environment), m_engine(engine), m_windows(Settings(options, environment))
    {
        m_windows.SetProgressFormatter(ProgressLine);
        m_windows.SetProgressRunKey(
            [](const CTerminalDialogView& view) { return view.GetItemText(res::kCountText); });
        m_windows.SetModalDriver(res::kMainDialog, [this](CTerminalDialogView& view) { DriveMainDialog(view); });
        m_windows.SetModalDriver(res::kCompletionDialog, [this](CTerminalDialogView& view) { DriveCompletion(view); });
    }

    int Run(const char* programName)
    {
        std::vector<const char*> argv = {programName};
        for (const std::string& a : m_options.arguments) argv.push_back(a.c_str());
        CConverterApp app(m_engine, m_windows, [this](CConversionJob& job) {
            auto dialog = std::make_unique<CBatchMainDialog>(m_windows, job);
            m_mainDialog = dialog.get();
            return dialog;
        });
        app.InitInstance(static_cast<int>(argv.size()), argv.data());
        m_mainDialog = nullptr;
        ListWrittenFiles();
        return ExitStatus();
    }

private:
    static TerminalSettings Settings(const BatchOptions& options, const BatchEnvironment& environment)
    {
        TerminalSettings s;
        s.linePrefix = kLinePrefix;
        if (options.replace) s.acceptedQuestions.insert(res::kStrReplaceQuestion);
        if (options.proceed) s.acceptedQuestions.insert(res::kStrSpaceQuestion);
        if (options.split) {
            s.acceptedQuestions.insert(res::kStrSplitQuestion);
            s.acceptedQuestions.insert(res::kStrUnknownFsQuestion);
        }
        if (options.deleteSources) s.acceptedQuestions.insert(res::kStrDeleteQuestion);
        if (!options.locateDirectories.empty()) {
            s.acceptedQuestions.insert(res::kStrLocateQuestion);
            s.searchDirectories = options.locateDirectories;
        }
        s.showProgress = !options.quiet;
        s.inputFd = environment.inputFd;
        s.inputIsTerminal = environment.inputIsTerminal;
        s.messages = environment.err;
        s.messagesAreTerminal = environment.errorIsTerminal;
        s.interrupt = environment.interrupt;
        return s;
    }

    void DriveMainDialog(CTerminalDialogView& view)
    {
        if (m_windows.Interrupted()) {
            m_windows.MessageBox(&view, res::kStrCancelled, LoadString(res::kStrCancelled), MessageButtons::Ok);
            view.Press(IDCANCEL);
            return;
        }
        if (!m_mainDialog || !view.IsItemEnabled(IDOK)) {
            // The dialog has nothing to convert; when it said why, that message stands alone.
            if (!Refused()) m_windows.Say(NothingToConvert());
            m_nothingToConvert = true;
            view.Press(IDCANCEL);
            return;
        }
        // The GUI's save dialog confirms an existing target file before the first conversion; the
        // terminal has none, so the question it would have asked comes here.
        CConverterDlg& dialog = m_mainDialog->Dialog();
        if (!dialog.TargetIsRoot() && !m_mainDialog->Job().targetPath.empty() &&
            CConversionJob::CanOpenFile(view.GetItemText(res::kTargetLine)) &&
            m_windows.MessageBox(&view, res::kStrReplaceQuestion, LoadString(res::kStrReplaceQuestion),
                                 MessageButtons::OkCancel) != IDOK) {
            view.Press(IDCANCEL);
            return;
        }
        view.Press(IDOK);
        view.Press(IDCANCEL);
    }

    void DriveCompletion(CTerminalDialogView& view)
    {
        m_completed = true;
        m_windows.Say(view.GetItemText(res::kResultText));
        if (m_options.deleteSources && !view.IsChecked(res::kDeleteCheck)) view.Press(res::kDeleteCheck);
        view.Press(IDOK);
    }

    bool Refused() const
    {
        for (int id : kRefusals)
            if (m_windows.Shown(id)) return true;
        return false;
    }

    // Every file the runs created and that is still there, in creation order, each once: a cancelled or
    // failed target too, so a script can see what was left.
    void ListWrittenFiles()
    {
        std::set<std::string> listed;
        for (const std::string& path : m_engine.writtenFiles)
            if (listed.insert(path).second && Exists(path)) std::fprintf(m_environment.out, "%s\n", path.c_str());
        std::fflush(m_environment.out);
    }

    int ExitStatus() const
    {
        if (Refused() || m_nothingToConvert) return kBatchRefused;
        // A file that would not be deleted is a request of the user's that was not carried out.
        if (m_completed && !m_windows.Shown(res::kStrNotDeleted)) return kBatchSucceeded;
        return kBatchFailed;
    }

    const BatchOptions& m_options;
    const BatchEnvironment& m_environment;
    CConversionEngine& m_engine;
    CTerminalWindowSystem m_windows;
    CBatchMainDialog* m_mainDialog = nullptr;  // while start-up runs the main dialog
    bool m_completed = false;
    bool m_nothingToConvert = false;
};

}  // namespace

int RunBatchConverter(int argc, const char* const* argv, const BatchEnvironment& environment)
{
    BatchOptions options;
    std::string error;
    if (!ParseBatchOptions(argc, argv, &options, &error)) {
        std::fprintf(environment.err, "%s%s (see --help)\n", kLinePrefix, error.c_str());
        return kBatchRefused;
    }
    if (options.help) {
        std::fputs(BatchUsage().c_str(), environment.out);
        return kBatchSucceeded;
    }
    if (options.version) {
        std::fprintf(environment.out, "zelmar-convert %s\n", ZELMAR_VERSION);
        return kBatchSucceeded;
    }
    if (options.arguments.empty()) {
        std::fprintf(environment.err, "%s%s\n", kLinePrefix, NothingToConvert().c_str());
        return kBatchRefused;
    }

    CConversionEngine engine(*environment.volumes, *environment.ticks);
    EnableDvSources(engine.Graph());
    if (environment.prepareEngine) environment.prepareEngine(engine);
    CBatchRun run(options, environment, engine);
    return run.Run(argc > 0 && argv[0] ? argv[0] : "zelmar-convert");
}
