// The batch run: start-up as the GUI's, then the conversion run with the terminal as its user. The
// tool's options are the standing answers; progress is a terminal line. This file decides how the
// terminal user answers, which format and names a run gets, and what the exit status is.
#include "app/BatchConverter.h"

#include "app/BatchOptions.h"
#include "app/ConverterApp.h"
#include "app/TapeInfo.h"
#include "job/FormatChoice.h"
#include "job/TargetNaming.h"
#include "platform/dvaudio/DvAudioModule.h"
#include "platform/system/Md5.h"
#include "platform/window/terminal/TerminalWindowSystem.h"
#include "resources/ProgressLabels.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "resources/SystemErrors.h"
#include "run/ConversionRun.h"
#include "ui/WindowReferenceLocator.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace {

constexpr const char* kLinePrefix = "zelmar-convert: ";

// Messages of start-up and of the selection that refuse the command line or a source.
constexpr int kRefusals[] = {res::kStrCommandLineErrors, res::kStrCommandLineParameter, res::kStrCommandLineValue,
                             res::kStrSourceFileNotConvertible, res::kStrSourceNotConvertible,
                             res::kStrDvFlavourRefused, res::kStrDvAudioUnavailable};

std::string NothingToConvert() { return LoadString(res::kStrNothingToConvert); }

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The progress window as one line: source count (several sources), percent, then the three times with
// their labels, in the user's language. An interrupt is the Cancel button.
class CBatchProgress final : public IProgressDisplay {
public:
    CBatchProgress(CTerminalWindowSystem& windows, CTerminalInterrupt* interrupt, bool several)
        : m_windows(windows), m_interrupt(interrupt), m_several(several)
    {
        Draw(false);
    }
    ~CBatchProgress() override { m_windows.EndProgress(); }
    CBatchProgress(const CBatchProgress&) = delete;
    CBatchProgress& operator=(const CBatchProgress&) = delete;

    void Show(const ProgressSnapshot& snapshot) override
    {
        Pump();
        const bool barMoved = snapshot.percent != m_percent;
        m_percent = snapshot.percent;
        if (snapshot.timed)
            m_times = {TimeText(snapshot.elapsed), TimeText(snapshot.remaining), TimeText(snapshot.total)};
        if (snapshot.sourceCount > 0)
            m_count = FormatNumbers(res::kStrConvertingCount, {snapshot.source, snapshot.sourceCount});
        const std::string line = Line();
        // The line is drawn again when the bar moved or a text changed.
        if (!barMoved && line == m_line) return;
        Draw(barMoved);
    }
    bool TakeCancel() override
    {
        Pump();
        return std::exchange(m_cancelRequested, false);
    }

private:
    void Pump()
    {
        m_windows.UiThreadCalls().ServePending();
        if (m_interrupt && m_interrupt->TakeRequest()) m_cancelRequested = true;
    }
    std::string Line() const
    {
        std::string line;
        auto add = [&line](const std::string& part) {
            if (part.empty()) return;
            if (!line.empty()) line += "  ";
            line += part;
        };
        if (m_several) add(m_count);
        add(std::to_string(std::clamp(m_percent, 0, 100)) + "%");
        // The times once the run began, each with its label.
        const int ids[] = {res::kElapsedText, res::kRemainingText, res::kTotalText};
        for (size_t i = 0; i < m_times.size(); ++i)
            add(CTerminalOutput::Trimmed(ProgressTimeLabel(ids[i], CurrentLanguage())) + " " + m_times[i]);
        return line;
    }
    void Draw(bool barMoved)
    {
        m_line = Line();
        m_windows.ShowProgress(m_line, m_several ? m_count : std::string(), std::clamp(m_percent, 0, 100), barMoved);
    }

    CTerminalWindowSystem& m_windows;
    CTerminalInterrupt* m_interrupt;
    bool m_several;
    bool m_cancelRequested = false;
    int m_percent = 0;
    std::string m_count;
    std::vector<std::string> m_times;  // elapsed, remaining, total; none before the run began
    std::string m_line;
};

// The terminal as the conversion run's user: messages and questions through the terminal back end,
// the completion as its result line with the deletion answered by --delete-sources.
class CBatchUser final : public IRunUser {
public:
    CBatchUser(CTerminalWindowSystem& windows, const BatchOptions& options, CTerminalInterrupt* interrupt)
        : m_windows(windows), m_options(options), m_interrupt(interrupt), m_locator(windows)
    {
    }

    using IRunUser::Tell;
    void Tell(int id, const std::string& text, const std::string& reason) override
    {
        m_windows.MessageBox(nullptr, id, text, MessageButtons::Ok);
        // Each line under the message on a line of its own.
        for (size_t from = 0; from < reason.size();) {
            const size_t end = std::min(reason.find("\r\n", from), reason.size());
            m_windows.Say(reason.substr(from, end - from));
            from = end + 2;
        }
    }
    void Tell(int id) { Tell(id, LoadString(id)); }
    bool Ask(int id, const std::string& text) override
    {
        return m_windows.MessageBox(nullptr, id, text, MessageButtons::OkCancel) == IDOK;
    }
    std::unique_ptr<IProgressDisplay> OpenProgress(bool several) override
    {
        return std::make_unique<CBatchProgress>(m_windows, m_interrupt, several);
    }
    bool Complete(const RunCompletion& completion) override
    {
        m_completed = true;
        m_windows.Say(LoadString(completion.resultTextId));
        return m_options.deleteSources;
    }
    IReferenceLocator& Locator() override { return m_locator; }
    void ServePending() override { m_windows.UiThreadCalls().ServePending(); }
    // The reports asked for, of the frames the conversion read; one that cannot be written is said, and
    // the conversion stands.
    void Converted(const std::string& source, const SourceInfo& info, const ConversionOutcome& outcome) override
    {
        if (m_options.reports.empty() || !outcome.tape) return;
        std::vector<LocalText> failures;
        if (!WriteTapeReports(m_options.reports, source, info, *outcome.tape, &m_reports, &failures))
            m_reportFailed = true;
        for (const LocalText& why : failures) m_windows.Say(Render(why));
    }
    // Whether a report asked for could not be written.
    bool ReportFailed() const { return m_reportFailed; }
    // The reports written, in order.
    const std::vector<std::string>& Reports() const { return m_reports; }

    bool Completed() const { return m_completed; }

private:
    CTerminalWindowSystem& m_windows;
    const BatchOptions& m_options;
    CTerminalInterrupt* m_interrupt;
    CWindowReferenceLocator m_locator;
    bool m_completed = false;
    std::vector<std::string> m_reports;
    bool m_reportFailed = false;
};

class CBatchRun {
public:
    CBatchRun(const BatchOptions& options, const BatchEnvironment& environment, CConversionEngine& engine)
        : m_options(options),
          m_environment(environment),
          m_engine(engine),
          m_windows(Settings(options, environment)),
          m_user(m_windows, options, environment.interrupt)
    {
        // A source that needed recovery is said once, however often the dialogs probe it, on a line of its
        // own (also while a progress line is shown).
        m_engine.onDamage = [this](const std::string& path, const std::string& damage) {
            if (m_damagedSources.insert(path).second) m_windows.Say(path + ": " + damage);
        };
    }
    ~CBatchRun() { m_engine.onDamage = nullptr; }
    CBatchRun(const CBatchRun&) = delete;
    CBatchRun& operator=(const CBatchRun&) = delete;

    int Run(const char* programName)
    {
        std::vector<const char*> argv = {programName};
        for (const std::string& a : m_options.arguments) argv.push_back(a.c_str());
        CConverterApp app(m_engine, m_windows, [this](CConversionJob& job) {
            return std::make_unique<CProcessOnce>(*this, job);
        });
        app.InitInstance(static_cast<int>(argv.size()), argv.data());
        ListWrittenFiles();
        return ExitStatus();
    }

private:
    // What start-up runs where the GUI runs its main dialog: Process once on what the command line gave.
    class CProcessOnce final : public IMainDialog {
    public:
        CProcessOnce(CBatchRun& run, CConversionJob& job) : m_run(run), m_job(job) {}
        int DoModal() override
        {
            m_run.Process(m_job);
            return 0;
        }

    private:
        CBatchRun& m_run;
        CConversionJob& m_job;
    };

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

    // The format and names the main dialog would show for the job, then one conversion run.
    void Process(CConversionJob& job)
    {
        if (m_windows.Interrupted()) {
            m_user.Tell(res::kStrCancelled);
            return;
        }
        CConversionRun run(job, m_user);
        if (m_options.splitScenes) job.sceneSplit = SceneSplit{m_options.scenePattern, m_options.sceneSelection};
        const bool formatGiven = FindTargetFormat(job.format) != nullptr;
        const int wanted = formatGiven ? job.format : KdvAvi1;
        if (job.SourceCount() == 1) {
            if (!job.ProbeSource(0)) {
                TellNotConvertible(m_user, job);
                return;
            }
            // A format asked for with -t is the one written: any of the six can be written from any DV
            // source, its own format too (a rewrite of its index). Without -t, the window's choice.
            const TargetFormat format =
                static_cast<TargetFormat>(formatGiven ? wanted : OfferedFormat(job.sourceFlags, wanted));
            job.suffix = kTargetSuffixes[format];
            job.extension = kTargetFormats[format].extension;
            const std::optional<std::string> target =
                job.targetPath.empty() ? job.AutoTargetName() : std::optional<std::string>(job.targetPath);
            if (!target) {
                m_user.Tell(res::kStrSourceNotConvertible);
                return;
            }
            // No save dialog confirmed anything here: an existing target is replaced only on an OK.
            m_allConverted = run.ConvertSingle(*target, format, true) == RunOutcome::Succeeded;
        } else if (job.SourceCount() >= 2) {
            const TargetFormat format = static_cast<TargetFormat>(wanted);
            job.suffix = kTargetSuffixes[format];
            job.extension = kTargetFormats[format].extension;
            const BatchRule rule = m_options.stopOnError ? BatchRule::StopAtFirstFailure : BatchRule::GoOn;
            m_allConverted = run.ConvertMultiple(format, rule) == RunOutcome::Succeeded;
            if (rule == BatchRule::GoOn) TellSummary(run.Results());
        } else {
            m_windows.Say(NothingToConvert());
            m_nothingToConvert = true;
        }
    }

    // After a batch that went on past a source: each source with what became of it, those converted first.
    void TellSummary(const std::vector<SourceResult>& results)
    {
        if (std::all_of(results.begin(), results.end(),
                        [](const SourceResult& r) { return r.outcome == SourceOutcome::Converted; }))
            return;
        const std::pair<SourceOutcome, int> lines[] = {{SourceOutcome::Converted, res::kStrSummaryConverted},
                                                       {SourceOutcome::Incomplete, res::kStrSummaryIncomplete},
                                                       {SourceOutcome::Failed, res::kStrSummaryFailed},
                                                       {SourceOutcome::NotConverted, res::kStrSummaryNotConverted}};
        for (const auto& [outcome, id] : lines)
            for (const SourceResult& r : results)
                if (r.outcome == outcome) m_windows.Say(FormatString(id, r.source));
    }

    bool Refused() const
    {
        for (int id : kRefusals)
            if (m_windows.Shown(id)) return true;
        return false;
    }

    // Every file the conversions put in place and that is still there, in creation order, each once; a
    // cancelled or failed conversion puts nothing in place. A list that does not reach its reader is said.
    void ListWrittenFiles()
    {
        std::set<std::string> listed;
        int error = 0;
        std::vector<std::string> written = m_engine.writtenFiles;
        written.insert(written.end(), m_user.Reports().begin(), m_user.Reports().end());
        for (const std::string& path : written)
            if (listed.insert(path).second && Exists(path)) {
                if (m_environment.outClosed) {
                    error = EBADF;
                    break;
                }
                if (std::fputs(path.c_str(), m_environment.out) == EOF ||
                    std::fputc(m_options.nullSeparated ? '\0' : '\n', m_environment.out) == EOF) {
                    error = errno;
                    break;
                }
            }
        if (error == 0 && std::fflush(m_environment.out) != 0) error = errno;
        if (error == 0 && std::ferror(m_environment.out)) error = EIO;
        if (error == 0) return;
        m_listFailed = true;
        m_windows.Say(FormatString(res::kStrListNotWritten, SystemErrorText(error)));
    }

    int ExitStatus() const
    {
        if (Refused() || m_nothingToConvert) return kBatchRefused;
        if (m_listFailed) return kBatchFailed;
        // A file that would not be deleted, or was kept, and a report that was not written, are requests of
        // the user's that were not carried out.
        if (m_allConverted && m_user.Completed() && !m_windows.Shown(res::kStrNotDeleted) &&
            !m_windows.Shown(res::kStrSourceKept) && !m_windows.Shown(res::kStrFrameMd5NotWritten) &&
            !m_windows.Shown(res::kStrSubtitlesNotWritten) && !m_user.ReportFailed())
            return kBatchSucceeded;
        return kBatchFailed;
    }

    const BatchOptions& m_options;
    const BatchEnvironment& m_environment;
    CConversionEngine& m_engine;
    CTerminalWindowSystem m_windows;
    CBatchUser m_user;
    std::set<std::string> m_damagedSources;
    bool m_nothingToConvert = false;
    bool m_allConverted = false;  // the one conversion, or every source of several, was a Success
    bool m_listFailed = false;    // the written files could not all be listed
};

// --info: every argument is a file to describe ("--" aside); nothing is converted.
int DescribeBatchSources(const BatchOptions& options, const BatchEnvironment& environment, CConversionEngine& engine)
{
    std::vector<std::string> files;
    bool ended = false;
    for (const std::string& a : options.arguments) {
        if (a == "--" && !ended) {
            ended = true;
            continue;
        }
        files.push_back(a);
    }
    if (environment.outClosed) {
        std::fprintf(environment.err, "%s%s\n", kLinePrefix,
                     FormatString(res::kStrInfoNotWritten, SystemErrorText(EBADF)).c_str());
        return kBatchFailed;
    }
    return DescribeSources(engine, files, options.json, environment.out, environment.err, options.reports);
}

}  // namespace

int RunBatchConverter(int argc, const char* const* argv, const BatchEnvironment& environment)
{
    BatchOptions options;
    LocalText refusal;
    if (!ParseBatchOptions(argc, argv, &options, &refusal)) {
        std::fprintf(environment.err, "%s%s\n", kLinePrefix, Render(refusal).c_str());
        return kBatchRefused;
    }
    if (options.help || options.version) {
        const std::string text = options.help ? BatchUsage() : std::string("zelmar-convert ") + ZELMAR_VERSION + "\n";
        int error = environment.outClosed ? EBADF : 0;
        if (error == 0 && (std::fputs(text.c_str(), environment.out) == EOF || std::fflush(environment.out) != 0))
            error = errno;
        if (error == 0) return kBatchSucceeded;
        std::fprintf(environment.err, "%s%s\n", kLinePrefix, SystemErrorText(error).c_str());
        return kBatchFailed;
    }
    if (options.arguments.empty()) {
        std::fprintf(environment.err, "%s%s\n", kLinePrefix, NothingToConvert().c_str());
        return kBatchRefused;
    }

    CConversionEngine engine(*environment.volumes, *environment.ticks);
    EnableDvSources(engine.Graph());
    engine.SetFixity({options.frameMd5, options.verify, &MakeMd5});
    engine.SetSubtitles(options.srt);
    if (environment.prepareEngine) environment.prepareEngine(engine);
    if (options.info) return DescribeBatchSources(options, environment, engine);
    CBatchRun run(options, environment, engine);
    return run.Run(argc > 0 && argv[0] ? argv[0] : "zelmar-convert");
}
