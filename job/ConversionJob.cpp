// The conversion job: checks and lists sources, probes through the engine, names targets.
#include "job/ConversionJob.h"

#include "platform/system/FileAccess.h"
#include "job/TargetNaming.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CConversionJob::CConversionJob(CConversionEngine& engine) : m_engine(engine) {}

CConversionJob::~CConversionJob()
{
    m_engine.ClearGraph();
    sources.clear();
}

bool CConversionJob::AddSource(const std::string& path)
{
    // What refused an earlier source no longer applies.
    m_outcome = {};
    const auto refuse = [this](FailureCause cause) {
        m_outcome.result = Failed;
        m_outcome.message = LocalText(res::kStrSourceNotConvertible);
        m_outcome.cause = std::move(cause);
        return false;
    };
    if (const int error = SharedReadError(path); error != 0) return refuse({path, error, {}});
    std::optional<std::string> ext = ExtensionPart(path);
    if (ext) for (char& c : *ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // DV AVIs, and raw DV streams under their two usual extensions.
    if (!ext || (*ext != "avi" && *ext != "dv" && *ext != "dif"))
        return refuse({path, 0, LocalText(res::kStrWrongExtension)});
    sources.push_back(path);
    return true;
}

void CConversionJob::ClearSources()
{
    sources.clear();
    sourceDescription.clear();
    sourceFlags = 0;
    m_engine.ClearGraph();
}

namespace {

// The progress of one source of several: every snapshot names the source, and the first one does as soon
// as it is taken up, before its probe.
class CSourceProgress final : public IProgressDisplay {
public:
    CSourceProgress(IProgressDisplay* shown, int source, int count, const std::string& path) : m_shown(shown)
    {
        m_source.source = source;
        m_source.sourceCount = count;
        m_source.sourcePath = path;
        if (m_shown) m_shown->Show(m_source);
    }
    void Show(const ProgressSnapshot& snapshot) override
    {
        ProgressSnapshot named = snapshot;
        named.source = m_source.source;
        named.sourceCount = m_source.sourceCount;
        named.sourcePath = m_source.sourcePath;
        if (m_shown) m_shown->Show(named);
    }
    bool TakeCancel() override { return m_shown && m_shown->TakeCancel(); }

private:
    IProgressDisplay* m_shown;
    ProgressSnapshot m_source;
};

// Links followed: a source is read through them.
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace

bool CConversionJob::RepeatsEarlierSource(int i) const
{
    const std::optional<std::string> path = GetSource(i);
    if (!path) return false;
    for (int j = 0; j < i; ++j)
        if (sources[static_cast<size_t>(j)] == *path || SameFile(sources[static_cast<size_t>(j)], *path)) return true;
    return false;
}

void CConversionJob::DropRepeatedSources()
{
    for (int i = SourceCount() - 1; i > 0; --i)
        if (RepeatsEarlierSource(i)) sources.erase(sources.begin() + i);
}

std::optional<std::string> CConversionJob::GetSource(int i) const
{
    if (i < 0 || i >= SourceCount()) return std::nullopt;
    return sources[static_cast<size_t>(i)];
}

bool CConversionJob::ProbeSource(int i)
{
    m_engine.ClearGraph();
    const std::optional<std::string> path = GetSource(i);
    if (!path) return false;
    std::string description;
    uint32_t flags = 0;
    const bool probed = m_engine.ProbeAndDescribe(*path, &description, &flags) == S_OK;
    m_outcome = m_engine.Outcome();
    if (!probed) return false;
    sourceDescription = description;
    sourceFlags = flags;
    return true;
}

void CConversionJob::ForgetSourceInfo()
{
    if (SourceCount() > 1) {
        sourceDescription.clear();
        sourceFlags = 0;
    }
}

bool CConversionJob::SetTargetRoot(const std::string& directory)
{
    if (!IsDirectory(directory)) return false;
    targetRoot = directory;
    if (targetRoot.back() != '/') targetRoot += '/';
    return true;
}

bool CConversionJob::CanOpenFile(const std::string& path) { return CanOpenForSharedRead(path); }

bool CConversionJob::IsDirectory(const std::string& path) { return IsEnterableDirectory(path); }

int CConversionJob::DirectoryError(const std::string& path)
{
    if (path.empty()) return ENOENT;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) return errno;
    return 0;
}

std::optional<std::string> CConversionJob::TargetNameFor(int i) const
{
    const std::optional<TargetName> target = TargetFor(i);
    if (!target) return std::nullopt;
    return target->path;
}

std::optional<TargetName> CConversionJob::TargetFor(int i) const
{
    const std::optional<std::string> source = GetSource(i);
    if (!source) return std::nullopt;
    std::string beside = *source;
    if (!targetRoot.empty()) {
        // A source named without a directory lies in the working directory; its whole name is its file name.
        const std::optional<std::string> name =
            source->find('/') == std::string::npos ? std::optional<std::string>(*source) : FileNamePart(*source);
        if (!name || name->empty()) return std::nullopt;
        beside = targetRoot;
        if (beside.back() != '/') beside += '/';
        beside += *name;
    }
    TargetName target = NameTarget(beside, suffix, extension);
    if (target.InTemporaryDirectory()) m_fallbacks[target.path] = target;
    if (target.triedPath.empty())
        m_triedFallbacks.erase(target.path);
    else
        m_triedFallbacks[target.path] = target.triedPath;
    return target;
}

std::string CConversionJob::FallbackTriedFor(const std::string& path) const
{
    const auto it = m_triedFallbacks.find(path);
    return it == m_triedFallbacks.end() ? std::string() : it->second;
}

std::optional<TargetName> CConversionJob::FallbackFor(const std::string& path) const
{
    const auto it = m_fallbacks.find(path);
    if (it == m_fallbacks.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> CConversionJob::DefaultTargetRoot() const
{
    if (sources.empty()) return std::nullopt;
    // A source named without a directory lies in the current one.
    const std::optional<std::string> directory = DirectoryPart(sources.front());
    return directory && !directory->empty() ? directory : std::optional<std::string>("./");
}

ConversionResult CConversionJob::ConvertTarget(const std::string& target, TargetFormat targetFormat, bool skipChecks,
                                               IProgressDisplay* progress)
{
    const ConversionResult result = m_engine.ConvertToFormat(target, targetFormat, progress, skipChecks);
    m_outcome = m_engine.Outcome();
    return result;
}

ConversionResult CConversionJob::ConvertSourceAt(int i, TargetFormat targetFormat, bool skipChecks,
                                                 IProgressDisplay* progress,
                                                 const std::function<bool(const std::string&)>& beforeConverting)
{
    const std::optional<std::string> source = GetSource(i);
    // The outcome names only what happens to this source.
    m_outcome = {};
    m_outcome.result = Failed;
    m_outcome.message = LocalText(res::kStrSourceNotConvertible);
    m_lastTarget.clear();
    if (!source) return Failed;
    CSourceProgress shown(progress, i + 1, SourceCount(), *source);
    m_engine.ClearGraph();
    std::string description;
    uint32_t flags = 0;
    if (m_engine.ProbeAndDescribe(*source, &description, &flags) != S_OK) {
        m_outcome = m_engine.Outcome();
        return Failed;
    }
    const std::optional<std::string> target = TargetNameFor(i);
    if (!target) return Failed;
    m_lastTarget = *target;
    if (beforeConverting && !beforeConverting(*target)) return Failed;
    const ConversionResult result =
        m_engine.ConvertToFormat(*target, targetFormat, progress ? &shown : nullptr, skipChecks);
    m_outcome = m_engine.Outcome();
    return result;
}
