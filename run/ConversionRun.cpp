// The conversion run. It runs on the thread that serves the user and returns when everything is done;
// the streaming thread reaches the user only through the locator, whose calls this thread serves.
#include "run/ConversionRun.h"

#include "job/TargetNaming.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <memory>
#include <unistd.h>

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
        // A single source was probed when it was selected, before the locator was in place.
        if (CConverterFilter* converter = m_engine.Converter()) converter->m_pLocator = locator;
        m_engine.Graph().SetStopWaitHook([&user] { user.ServePending(); });
    }
    ~CRunServices()
    {
        m_engine.Graph().SetStopWaitHook({});
        m_engine.SetReferenceLocator(nullptr);
        if (CConverterFilter* converter = m_engine.Converter()) converter->m_pLocator = nullptr;
    }
    CRunServices(const CRunServices&) = delete;
    CRunServices& operator=(const CRunServices&) = delete;

private:
    CConversionEngine& m_engine;
};

// The message of a result that ends a single conversion without success or question.
int FailureMessage(ConversionResult result, int32_t filterError)
{
    switch (result) {
    case FilterFailed:
        return filterError >= res::kStrFirstFilterError && filterError < res::kStrGraphError ? filterError
                                                                                              : res::kStrConvertFailed;
    case GraphFailed: return res::kStrGraphError;
    case Incomplete: return res::kStrIncomplete;
    default: return res::kStrConvertFailed;
    }
}

void Tell(IRunUser& user, int id) { user.Tell(id, LoadString(id)); }

void TellFailure(IRunUser& user, int id, const CConversionEngine& engine)
{
    user.Tell(id, LoadString(id), engine.failureCause.Line());
}

// What ended one source of a batch, in the words a single conversion would have used: the message of its
// failure, or the first line of the question a planning check would have asked.
std::string BatchReason(ConversionResult result, int32_t filterError)
{
    int id = res::kStrSourceNotConvertible;  // its probe failed, or it has no target name
    switch (result) {
    case InsufficientSpace: id = res::kStrSpaceQuestion; break;
    case FileSystemUnknown: id = res::kStrUnknownFsQuestion; break;
    case FileSystemLimit: id = res::kStrSplitQuestion; break;
    case Failed: break;
    default: id = FailureMessage(result, filterError); break;
    }
    const std::string text = LoadString(id);
    return text.substr(0, text.find("\r\n"));
}

// A batch's one message for every failure: the progress display that named the source is gone by then, so
// the line under it names the source and what ended it when the engine has no file and reason of its own.
void TellBatchFailure(IRunUser& user, const CConversionJob& job, int source, ConversionResult result)
{
    std::string line = job.Engine().failureCause.Line();
    const std::optional<std::string> path = job.GetSource(source);
    if (line.empty() && path) line = *path + ": " + BatchReason(result, job.Engine().filterError);
    user.Tell(res::kStrConvertFailed, LoadString(res::kStrConvertFailed), line);
}

// The part files a conversion into target wrote since the engine's list held `before` names; none when
// the target was written under its own name.
void AppendParts(std::vector<std::string>& parts, const std::string& target, const std::vector<std::string>& written,
                 size_t before)
{
    const auto from = written.begin() + static_cast<std::ptrdiff_t>(std::min(before, written.size()));
    const std::vector<std::string> added(from, written.end());
    for (int i = 0;; ++i) {
        const std::string part = CConversionEngine::PartFileName(target, i);
        if (std::find(added.begin(), added.end(), part) == added.end()) break;
        parts.push_back(part);
    }
}

}  // namespace

RunOutcome CConversionRun::ConvertSingle(const std::string& target, TargetFormat format, bool askBeforeReplacing)
{
    // A source over 1 GB goes to AVI 1 in parts, so the first part is what would be replaced.
    const bool split = m_job.Engine().sourceInfo.over1GB && (format == KdvAvi1 || format == MsdvAvi1);
    const bool exists = CConversionJob::CanOpenFile(target) ||
                        (split && CConversionJob::CanOpenFile(CConversionEngine::PartFileName(target, 0)));
    if (askBeforeReplacing && exists && !m_user.Ask(res::kStrReplaceQuestion, LoadString(res::kStrReplaceQuestion)))
        return RunOutcome::Declined;

    CRunServices services(m_job.Engine(), m_user);
    std::unique_ptr<IProgressWindow> progress = m_user.OpenProgress(false);
    bool skipChecks = false;
    for (;;) {
        const size_t written = m_job.Engine().writtenFiles.size();
        const ConversionResult result = m_job.ConvertTarget(target, format, skipChecks, progress.get());
        int question = 0;
        switch (result) {
        case Success: {
            progress.reset();
            RunCompletion completion{res::kStrConvertedOne, res::kStrDeleteSourceCheck, {}};
            AppendParts(completion.parts, target, m_job.Engine().writtenFiles, written);
            if (m_user.Complete(completion)) {
                std::vector<std::string> files;
                if (std::optional<std::string> source = m_job.GetSource(0)) files.push_back(*source);
                AppendDeletableReferences(files, m_job.Engine().referencedFiles);
                DeleteFiles(m_user, files);
            }
            return RunOutcome::Succeeded;
        }
        case Cancelled:
            progress.reset();
            Tell(m_user, res::kStrCancelled);
            return RunOutcome::Cancelled;
        case InsufficientSpace: question = res::kStrSpaceQuestion; break;
        case FileSystemUnknown: question = res::kStrUnknownFsQuestion; break;
        case FileSystemLimit: question = res::kStrSplitQuestion; break;
        default:
            progress.reset();
            TellFailure(m_user, FailureMessage(result, m_job.Engine().filterError), m_job.Engine());
            return RunOutcome::Failed;
        }
        // A refused plan is tried again only with the user's OK, and then with no check at all; the
        // progress display stays open between the tries.
        if (!m_user.Ask(question, LoadString(question))) return RunOutcome::Declined;
        skipChecks = true;
    }
}

RunOutcome CConversionRun::ConvertMultiple(TargetFormat format)
{
    CRunServices services(m_job.Engine(), m_user);
    std::unique_ptr<IProgressWindow> progress = m_user.OpenProgress(true);
    // Sources go to the front (the last converted first), their segment files to the back.
    std::deque<std::string> files;
    RunCompletion completion{res::kStrConvertedAll, res::kStrDeleteSourcesCheck, {}};
    for (int i = 0; i < m_job.SourceCount(); ++i) {
        const size_t written = m_job.Engine().writtenFiles.size();
        const ConversionResult result = m_job.ConvertSourceAt(i, format, false, progress.get());
        if (result != Success) {
            // No question in a batch: a plan refused for one source ends it like any failure.
            progress.reset();
            if (result == Cancelled) {
                Tell(m_user, res::kStrCancelled);
                return RunOutcome::Cancelled;
            }
            // A DV flavour the probe refused, or a DV source whose audio cannot be read, is named, as for a
            // single source.
            if (m_job.ProbeRefusal().empty() && m_job.DvAudioUnavailable().empty())
                TellBatchFailure(m_user, m_job, i, result);
            else
                TellNotConvertible(m_user, m_job, m_job.GetSource(i).value_or(std::string()));
            return RunOutcome::Failed;
        }
        if (const std::optional<std::string> target = m_job.TargetNameFor(i))
            AppendParts(completion.parts, *target, m_job.Engine().writtenFiles, written);
        files.push_front(*m_job.GetSource(i));
        std::vector<std::string> references;
        AppendDeletableReferences(references, m_job.Engine().referencedFiles);
        files.insert(files.end(), references.begin(), references.end());
    }
    progress.reset();
    if (m_user.Complete(completion))
        DeleteFiles(m_user, std::vector<std::string>(files.begin(), files.end()));
    return RunOutcome::Succeeded;
}

void TellNotConvertible(IRunUser& user, const CConversionJob& job, const std::string& source)
{
    const std::string& refused = job.ProbeRefusal();
    if (!job.DvAudioUnavailable().empty())
        user.Tell(res::kStrDvAudioUnavailable, FormatString(res::kStrDvAudioUnavailable, job.DvAudioUnavailable()),
                  source);
    else if (refused.empty())
        user.Tell(res::kStrSourceNotConvertible, LoadString(res::kStrSourceNotConvertible),
                  job.Engine().failureCause.Line());
    else
        user.Tell(res::kStrDvFlavourRefused, FormatString(res::kStrDvFlavourRefused, refused), source);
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

void DeleteFiles(IRunUser& user, const std::vector<std::string>& files)
{
    if (files.empty()) return;
    std::string list;
    for (const std::string& path : files) list += path + "\r\n";
    if (!user.Ask(res::kStrDeleteQuestion, FormatString(res::kStrDeleteQuestion, list))) return;
    // unlink, so a directory or a file in a write-protected directory fails like any file that will not go.
    for (const std::string& path : files)
        if (::unlink(path.c_str()) != 0) user.Tell(res::kStrNotDeleted, FormatString(res::kStrNotDeleted, path));
}
