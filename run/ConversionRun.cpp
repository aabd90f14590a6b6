// The conversion run. It runs on the thread that serves the user and returns when everything is done;
// the streaming thread reaches the user only through the locator, whose calls this thread serves.
#include "run/ConversionRun.h"

#include "filter/ConverterFilter.h"
#include "filter/ReferenceRecord.h"
#include "job/TargetNaming.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "resources/SystemErrors.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <deque>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// For the length of one Process, the converter's question about a moved segment file reaches the user:
// the converter asks through the locator from its streaming thread, and the user's thread serves the
// question whenever the progress display pumps and while a stop waits for the streaming thread, so a
// Cancel given while the question is pending cannot deadlock.
class CRunServices {
public:
    CRunServices(CConversionEngine& engine, IRunUser& user) : m_engine(engine)
    {
        IReferenceLocator* locator = &user.Locator();
        m_engine.SetReferenceLocator(locator);
        m_engine.Graph().SetStopWaitHook([&user] { user.ServePending(); });
    }
    ~CRunServices()
    {
        m_engine.Graph().SetStopWaitHook({});
        m_engine.SetReferenceLocator(nullptr);
    }
    CRunServices(const CRunServices&) = delete;
    CRunServices& operator=(const CRunServices&) = delete;

private:
    CConversionEngine& m_engine;
};

// The progress display as one conversion drives it: the bar's end is passed on only once the conversion
// is known to have finished, so a run that failed or was cancelled never shows 100 %.
class CFinishingProgress final : public IProgressDisplay {
public:
    explicit CFinishingProgress(IProgressDisplay* shown) : m_shown(shown) {}
    void Show(const ProgressSnapshot& snapshot) override
    {
        m_last = snapshot;
        if (!m_shown) return;
        if (snapshot.percent < 100) {
            m_shownPercent = snapshot.percent;
            m_shown->Show(snapshot);
            return;
        }
        // The rest of it is shown, with the bar where it was.
        ProgressSnapshot held = snapshot;
        held.percent = m_shownPercent;
        m_shown->Show(held);
    }
    bool TakeCancel() override { return m_shown && m_shown->TakeCancel(); }
    // After a conversion that reached its end with its files in place.
    void Finished()
    {
        if (m_shown && m_last.percent >= 100) m_shown->Show(m_last);
    }

private:
    IProgressDisplay* m_shown;
    ProgressSnapshot m_last;
    int m_shownPercent = 0;
};

// Lines under a message, each given one of its own; empty ones are left out.
std::string Lines(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const std::string& line : lines)
        if (!line.empty()) text += (text.empty() ? "" : "\r\n") + line;
    return text;
}

// What the work after a conversion found, when there was any: each framemd5 report and subtitle file
// that could not be put in place with why, once the target files that had no date for subtitles, and that
// the targets read back equal.
void TellFixity(IRunUser& user, const ConversionOutcome& outcome)
{
    for (const FailureCause& unwritten : outcome.fixity.unwritten)
        user.Tell(res::kStrFrameMd5NotWritten, LoadString(res::kStrFrameMd5NotWritten), unwritten.Line());
    for (const FailureCause& unwritten : outcome.subtitles.unwritten)
        user.Tell(res::kStrSubtitlesNotWritten, LoadString(res::kStrSubtitlesNotWritten), unwritten.Line());
    if (!outcome.subtitles.undated.empty()) {
        std::string files;
        for (const std::string& file : outcome.subtitles.undated) files += (files.empty() ? "" : ", ") + file;
        user.Tell(res::kStrSubtitlesUndated, FormatString(res::kStrSubtitlesUndated, files));
    }
    if (outcome.fixity.verified)
        user.Tell(res::kStrVerified, FormatStrings(res::kStrVerified, {std::to_string(outcome.fixity.frames),
                                                                       std::to_string(outcome.fixity.audioBytes)}));
}

// Under the message of a conversion that kept nothing: that it kept nothing.
std::string NothingWritten(const ConversionOutcome& outcome)
{
    return outcome.written.empty() ? LoadString(res::kStrNothingWritten) : std::string();
}

// Every message of a conversion that ended without success or question is told here: its message, then
// that nothing was written when nothing was, the file and reason behind it (not for a cancel, which has
// none), and more, further lines such as the sources a batch did not convert.
void TellOutcome(IRunUser& user, const ConversionOutcome& outcome, const std::string& more = {})
{
    const std::string cause = outcome.result == Cancelled ? std::string() : outcome.cause.Line();
    user.Tell(outcome.message.id, Render(outcome.message), Lines({NothingWritten(outcome), cause, more}));
}

// While a Process converts, the engine replaces only the existing files the user agreed to give up.
class CReplaceScope {
public:
    CReplaceScope(CConversionEngine& engine, std::vector<FileIdentity> files)
        : m_engine(engine), m_files(std::move(files))
    {
        m_engine.SetReplaceable(m_files);
    }
    ~CReplaceScope() { m_engine.SetReplaceable(std::nullopt); }
    CReplaceScope(const CReplaceScope&) = delete;
    CReplaceScope& operator=(const CReplaceScope&) = delete;
    void Add(const std::vector<FileIdentity>& files)
    {
        m_files.insert(m_files.end(), files.begin(), files.end());
        m_engine.SetReplaceable(m_files);
    }

private:
    CConversionEngine& m_engine;
    std::vector<FileIdentity> m_files;
};

// One question (kStrReplaceQuestion) for every planned file that exists, naming them: the target or its parts and the
// segment files alike. confirmed: a name the user agreed to replace already (in the save dialog), which
// is not asked about again. False when the user declined; replaceable receives the files as they stand.
bool AskToReplace(IRunUser& user, const std::vector<std::string>& planned, const std::string& confirmed,
                  std::vector<FileIdentity>* replaceable)
{
    std::vector<std::string> asked;
    for (const std::string& path : planned) {
        FileIdentity file;
        // What cannot be replaced at all (a directory, a device, a file being written) is refused by the
        // conversion with its reason, not asked about.
        if (!CConversionJob::CanOpenFile(path) || !IdentityOf(path, &file)) continue;
        replaceable->push_back(file);
        if (path != confirmed) asked.push_back(path);
    }
    if (asked.empty()) return true;
    std::string text = LoadString(res::kStrReplaceQuestion);
    for (const std::string& path : asked) text += "\r\n" + path;
    return user.Ask(res::kStrReplaceQuestion, text);
}

// Why a conversion into target may not begin at all, found before anything is asked or written: the
// message and, in cause, the file and the reason; 0 when nothing stands in its way.
int RefusalBeforeConverting(CConversionJob& job, const std::string& target, TargetFormat format,
                            CConversionEngine::FailureCause* cause)
{
    // Writing over a file the conversion reads would destroy it, under whatever name it is reached.
    std::set<std::pair<dev_t, ino_t>> reads;
    for (const std::string& path : job.Engine().SourceFiles())
        if (struct stat st{}; ::stat(path.c_str(), &st) == 0) reads.insert({st.st_dev, st.st_ino});
    std::vector<std::string> planned = job.PlannedFiles(target, format);
    std::vector<std::string> written = planned;
    written.insert(written.begin(), target);
    for (const std::string& path : written)
        if (struct stat st{}; ::stat(path.c_str(), &st) == 0 && reads.count({st.st_dev, st.st_ino}) > 0) {
            *cause = {path, 0, LocalText(res::kStrTargetIsSource)};
            return res::kStrConvertFailed;
        }
    // A reference record holds the name of its segment file, with its terminator, in a field of fixed size.
    if (format == KdvReference) {
        std::vector<std::string> targets{target};
        if (job.sceneSplit) {
            targets.clear();
            for (const SceneFile& scene : job.SceneFilesFor(target, format).value_or(std::vector<SceneFile>()))
                targets.push_back(scene.path);
        }
        const std::set<std::string> names(planned.begin(), planned.end());
        for (const std::string& each : targets) {
            const std::string base = CConversionEngine::SegmentBaseName(each);
            for (int64_t n = 0; names.count(SegmentFileName(base, n)) > 0; ++n)
                if (SegmentFileName(base, n).size() + 1 > ReferenceRecord::kNameSize) {
                    *cause = {SegmentFileName(base, n), 0, LocalText(res::kStrSegmentPathTooLong)};
                    return kErrReferenceCreate;
                }
        }
    }
    return 0;
}

// Under a failure whose target naming tried the temporary directory in vain: that it did.
std::string FallbackTriedLine(const CConversionJob& job, const std::string& target)
{
    const std::string tried = job.FallbackTriedFor(target);
    if (tried.empty()) return {};
    return FormatString(res::kStrFallbackTried, DirectoryPart(tried).value_or(tried));
}

// Before a target goes to the temporary directory in place of the one asked for, the user hears where and why.
void TellFallback(IRunUser& user, const CConversionJob& job, const std::string& target)
{
    const std::optional<TargetName> fallback = job.FallbackFor(target);
    if (!fallback) return;
    user.Tell(res::kStrTargetFallback,
              FormatStrings(res::kStrTargetFallback, {fallback->wantedDirectory, SystemErrorText(fallback->error),
                                                      DirectoryPart(target).value_or(std::string())}));
}

// A source whose target lies in the temporary directory is not given up: that directory may be emptied.
void TellSourceKept(IRunUser& user, const std::string& source, const std::string& target)
{
    user.Tell(res::kStrSourceKept,
              FormatStrings(res::kStrSourceKept, {source, DirectoryPart(target).value_or(std::string())}));
}

// What ended one source of a batch, in the words a single conversion would have used: the message of its
// failure, or the first line of the question a planning check would have asked.
std::string BatchReason(const ConversionOutcome& outcome)
{
    // A source that failed is one its probe refused or that got no target name.
    const std::string text =
        outcome.result == Failed ? std::string(LoadString(res::kStrSourceNotConvertible)) : Render(outcome.message);
    return text.substr(0, text.find("\r\n"));
}

// A batch's one message for every failure: the progress display that named the source is gone by then, so
// the line under it names the source and what ended it when the engine has no file and reason of its own.
// refusedId: the message of a refusal found before the conversion began, refusal its file and reason.
void TellBatchFailure(IRunUser& user, const CConversionJob& job, int source, const std::string& more, int refusedId = 0,
                      const FailureCause& refusal = {})
{
    const ConversionOutcome& outcome = job.Outcome();
    std::string line = refusedId != 0 ? refusal.Line() : outcome.cause.Line();
    const std::optional<std::string> path = job.GetSource(source);
    if (line.empty() && path) line = *path + ": " + BatchReason(outcome);
    // Only a source that got as far as its target can have had anything of it written.
    const std::string nothing = job.LastTarget().empty() ? std::string() : NothingWritten(outcome);
    // A target kept without everything the source holds is the incomplete one a single conversion reports.
    int id = outcome.result == Incomplete && !outcome.written.empty() ? res::kStrIncomplete : res::kStrConvertFailed;
    if (outcome.message.id == res::kStrVerifyFailed) id = res::kStrVerifyFailed;
    if (refusedId != 0) id = refusedId;
    const std::string tried = job.LastTarget().empty() ? std::string() : FallbackTriedLine(job, job.LastTarget());
    user.Tell(id, LoadString(id), Lines({nothing, line, tried, more}));
}

// The lines that name the sources a batch ended without converting: the one it ended at and every later
// one, each file once.
std::string NotConvertedLines(const CConversionJob& job, int from)
{
    std::string lines = LoadString(res::kStrNotConvertedList);
    for (int i = from; i < job.SourceCount(); ++i)
        if (!job.RepeatsEarlierSource(i)) lines += "\r\n" + *job.GetSource(i);
    return lines;
}

// The files a conversion put in place, in the order it wrote them: its target or the parts of a split
// target, and the segment files of a reference target.
void AppendWritten(std::vector<std::string>& files, const std::vector<FileIdentity>& written)
{
    for (const FileIdentity& file : written) files.push_back(file.path);
}

}  // namespace

RunOutcome CConversionRun::ConvertSingle(const std::string& target, TargetFormat format, bool askBeforeReplacing)
{
    CConversionEngine& engine = m_job.Engine();
    FailureCause refusal;
    if (const int id = RefusalBeforeConverting(m_job, target, format, &refusal); id != 0) {
        m_user.Tell(id, LoadString(id), Lines({LoadString(res::kStrNothingWritten), refusal.Line()}));
        return RunOutcome::Failed;
    }
    std::vector<FileIdentity> replaceable;
    if (!AskToReplace(m_user, m_job.PlannedFiles(target, format), askBeforeReplacing ? std::string() : target,
                      &replaceable))
        return RunOutcome::Declined;
    CReplaceScope replacing(engine, std::move(replaceable));
    TellFallback(m_user, m_job, target);

    CRunServices services(engine, m_user);
    std::unique_ptr<IProgressDisplay> progress = m_user.OpenProgress(false);
    bool skipChecks = false;
    for (;;) {
        CFinishingProgress shown(progress.get());
        const ConversionResult result = m_job.ConvertTarget(target, format, skipChecks, &shown);
        const ConversionOutcome outcome = m_job.Outcome();
        if (outcome.Finished()) {
            shown.Finished();
            if (const std::optional<std::string> source = m_job.GetSource(0))
                m_user.Converted(*source, engine.sourceInfo, outcome);
        }
        switch (result) {
        case Success: {
            progress.reset();
            TellFixity(m_user, outcome);
            RunCompletion completion{res::kStrConvertedOne, res::kStrDeleteSourceCheck, {}};
            AppendWritten(completion.parts, outcome.written);
            const std::vector<FileIdentity>& kept = outcome.written;
            if (m_user.Complete(completion)) {
                const std::optional<std::string> source = m_job.GetSource(0);
                if (source && m_job.FallbackFor(target)) {
                    TellSourceKept(m_user, *source, target);
                } else {
                    std::vector<std::string> files;
                    if (source) files.push_back(*source);
                    AppendDeletableReferences(files, outcome.referenced);
                    DeleteFiles(m_user, files, kept);
                }
            }
            return RunOutcome::Succeeded;
        }
        case Cancelled:
            progress.reset();
            TellOutcome(m_user, outcome);
            return RunOutcome::Cancelled;
        case InsufficientSpace:
        case FileSystemUnknown:
        case FileSystemLimit:
            break;
        default:
            progress.reset();
            TellFixity(m_user, outcome);
            TellOutcome(m_user, outcome, FallbackTriedLine(m_job, target));
            return RunOutcome::Failed;
        }
        // A refused plan is tried again only with the user's OK, and then with no check at all; the
        // progress display stays open between the tries.
        if (!m_user.Ask(outcome.message.id, Render(outcome.message))) return RunOutcome::Declined;
        skipChecks = true;
    }
}

RunOutcome CConversionRun::ConvertMultiple(TargetFormat format, BatchRule rule)
{
    CConversionEngine& engine = m_job.Engine();
    m_results.clear();
    CReplaceScope replacing(engine, {});
    CRunServices services(engine, m_user);
    std::unique_ptr<IProgressDisplay> progress = m_user.OpenProgress(true);
    // Sources go to the front (the last converted first), their segment files to the back.
    std::deque<std::string> files;
    std::vector<FileIdentity> kept;
    std::vector<std::pair<std::string, std::string>> keptSources;  // source, its target in the temporary directory
    RunCompletion completion{res::kStrConvertedAll, res::kStrDeleteSourcesCheck, {}};
    bool declined = false;
    int refusedId = 0;  // a refusal found before the source's conversion began, with its file and reason
    FailureCause refusal;
    // Each target's existing files are asked about once it is named, before anything of it is written.
    const auto beforeConverting = [&](const std::string& target) {
        if ((refusedId = RefusalBeforeConverting(m_job, target, format, &refusal)) != 0) return false;
        std::vector<FileIdentity> replaceable;
        if (!AskToReplace(m_user, m_job.PlannedFiles(target, format), {}, &replaceable)) {
            declined = true;
            return false;
        }
        replacing.Add(replaceable);
        TellFallback(m_user, m_job, target);
        return true;
    };
    const bool goOn = rule == BatchRule::GoOn;
    // The sources from first on, each file once, as not converted.
    const auto notConvertedFrom = [this](int first) {
        for (int i = first; i < m_job.SourceCount(); ++i)
            if (!m_job.RepeatsEarlierSource(i)) m_results.push_back({*m_job.GetSource(i), SourceOutcome::NotConverted});
    };
    for (int i = 0; i < m_job.SourceCount(); ++i) {
        if (m_job.RepeatsEarlierSource(i)) continue;
        const std::string source = *m_job.GetSource(i);
        if (!progress) progress = m_user.OpenProgress(true);
        declined = false;
        refusedId = 0;
        refusal = {};
        CFinishingProgress shown(progress.get());
        const ConversionResult result = m_job.ConvertSourceAt(i, format, false, &shown, beforeConverting);
        const ConversionOutcome& outcome = m_job.Outcome();
        if (outcome.Finished()) {
            shown.Finished();
            m_user.Converted(source, engine.sourceInfo, outcome);
        }
        TellFixity(m_user, outcome);
        if (declined) {
            // The user kept what stands at the target's name: nothing of this source was written.
            if (!goOn) return RunOutcome::Declined;
            m_results.push_back({source, SourceOutcome::NotConverted});
            continue;
        }
        if (result != Success) {
            // No question in a batch: a plan refused for one source fails it like any failure. The
            // progress display that named the source is closed first, so the message stands alone.
            progress.reset();
            if (result == Cancelled) {
                TellOutcome(m_user, outcome, NotConvertedLines(m_job, i));
                notConvertedFrom(i);
                return RunOutcome::Cancelled;
            }
            // Where the batch ends here, its message names what it leaves unconverted.
            const std::string more = goOn ? std::string() : NotConvertedLines(m_job, i);
            // A DV flavour the probe refused, or a DV source whose audio cannot be read, is named, as for a
            // single source.
            if (outcome.refusal.empty() && outcome.dvAudioUnavailable.empty())
                TellBatchFailure(m_user, m_job, i, more, refusedId, refusal);
            else
                TellNotConvertible(m_user, m_job, source, more);
            const bool keptSome = result == Incomplete && !outcome.written.empty();
            m_results.push_back({source, keptSome ? SourceOutcome::Incomplete : SourceOutcome::Failed});
            if (!goOn) {
                notConvertedFrom(i + 1);
                return RunOutcome::Failed;
            }
            continue;
        }
        m_results.push_back({source, SourceOutcome::Converted});
        const std::string& target = m_job.LastTarget();
        AppendWritten(completion.parts, outcome.written);
        kept.insert(kept.end(), outcome.written.begin(), outcome.written.end());
        if (m_job.FallbackFor(target)) {
            keptSources.emplace_back(source, target);
            continue;
        }
        files.push_front(source);
        std::vector<std::string> references;
        AppendDeletableReferences(references, outcome.referenced);
        files.insert(files.end(), references.begin(), references.end());
    }
    progress.reset();
    const auto converted = std::count_if(m_results.begin(), m_results.end(),
                                         [](const SourceResult& r) { return r.outcome == SourceOutcome::Converted; });
    const bool all = converted == static_cast<std::ptrdiff_t>(m_results.size());
    // Only sources whose conversion was a Success are offered for deletion, whatever became of the others.
    if (converted == 0) return all ? RunOutcome::Succeeded : RunOutcome::Failed;
    if (!all) completion.resultTextId = res::kStrConvertedSome;
    if (m_user.Complete(completion)) {
        for (const auto& [source, target] : keptSources) TellSourceKept(m_user, source, target);
        DeleteFiles(m_user, std::vector<std::string>(files.begin(), files.end()), kept);
    }
    return all ? RunOutcome::Succeeded : RunOutcome::Failed;
}

void TellNotConvertible(IRunUser& user, const CConversionJob& job, const std::string& source,
                        const std::string& notConverted)
{
    const ConversionOutcome& outcome = job.Outcome();
    const LocalText message = ProbeMessage(outcome.refusal, outcome.dvAudioUnavailable);
    // A refusal by name names the source; the plain one says what the check or the probe found.
    const std::string first = message.id == res::kStrSourceNotConvertible ? outcome.cause.Line() : source;
    user.Tell(message.id, Render(message), Lines({first, notConverted}));
}

bool IsDeletableReference(const std::string& name)
{
    std::optional<std::string> ext = ExtensionPart(name);
    if (!ext) return true;
    for (char& c : *ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return *ext != "avi";
}

void AppendDeletableReferences(std::vector<std::string>& files, const std::vector<std::string>& referenced)
{
    for (const std::string& name : referenced)
        if (IsDeletableReference(name)) files.push_back(name);
}

void DeleteFiles(IRunUser& user, const std::vector<std::string>& files, const std::vector<FileIdentity>& written)
{
    if (files.empty()) return;
    std::string list;
    for (const std::string& path : files) list += path + "\r\n";
    if (!user.Ask(res::kStrDeleteQuestion, FormatString(res::kStrDeleteQuestion, list))) return;
    // The sources go only while every converted file is still the one written, and on the disk: otherwise
    // none goes, and the first file that is not is named.
    for (const FileIdentity& file : written) {
        int error = 0;
        if (SyncIfSame(file, &error)) continue;
        const std::string reason = error != 0 ? SystemErrorText(error) : LoadString(res::kStrWrittenFileChanged);
        for (const std::string& path : files)
            user.Tell(res::kStrNotDeleted, FormatString(res::kStrNotDeleted, path), file.path + ": " + reason);
        return;
    }
    // unlink, so a directory or a file in a write-protected directory fails like any file that will not go.
    for (const std::string& path : files)
        if (::unlink(path.c_str()) != 0)
            user.Tell(res::kStrNotDeleted, FormatString(res::kStrNotDeleted, path),
                      path + ": " + SystemErrorText(errno));
}
