// The conversion job: checks and lists sources, probes through the engine, names targets.
#include "job/ConversionJob.h"

#include "job/SceneNames.h"
#include "job/TargetNaming.h"
#include "platform/system/FileAccess.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

// The destructor still calls into the engine, so the engine must outlive the job.
CConversionJob::CConversionJob(CConversionEngine& engine) : m_engine(engine) {}

CConversionJob::~CConversionJob()
{
    m_engine.ClearGraph();
    sources.clear();
}

// Lists a source only after it proved readable and its extension fits; the content is first looked
// at by a probe. A refusal leaves the list as it was and puts the file and the reason into
// m_outcome.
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
    // Only the copy is lowered, so "Tape.AVI" passes as "avi" and is listed as written. The cast
    // matters for name bytes above 127: tolower is undefined for a negative char.
    if (ext) for (char& c : *ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // DV AVIs, and raw DV streams under their two usual extensions.
    if (!ext || (*ext != "avi" && *ext != "dv" && *ext != "dif"))
        return refuse({path, 0, LocalText(res::kStrWrongExtension)});
    sources.push_back(path);
    return true;
}

void CConversionJob::ClearSources()
{
    // The description, the flags, the tape log and the engine's graph all derive from a listed
    // source, so they go with the list.
    sources.clear();
    sourceDescription.clear();
    sourceFlags = 0;
    m_tape = {};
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
        // The snapshot comes in const and without this source's place in the list, so a copy gets
        // the three fields and the rest passes through unchanged.
        ProgressSnapshot named = snapshot;
        named.source = m_source.source;
        named.sourceCount = m_source.sourceCount;
        named.sourcePath = m_source.sourcePath;
        if (m_shown) m_shown->Show(named);
    }
    // With no display behind it, a cancel is never reported.
    bool TakeCancel() override { return m_shown && m_shown->TakeCancel(); }

private:
    IProgressDisplay* m_shown;
    ProgressSnapshot m_source;
};

// Links followed: a source is read through them.
bool SameFile(const std::string& a, const std::string& b)
{
    // Device and inode together identify a file, so hard links match as well. If either stat fails
    // the answer is false, which leaves a missing file to the comparison of path strings in
    // RepeatsEarlierSource.
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace

// Looks only at the sources before i, so the first mention of a file never counts as a repeat and
// is the one that DropRepeatedSources keeps. An index out of range repeats nothing.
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
    // Runs from the end so that an erase moves only entries already checked. With a, b, a, a the
    // entries 3 and 2 go and a, b remain in their order; entry 0 has nothing before it and is not
    // checked.
    for (int i = SourceCount() - 1; i > 0; --i)
        if (RepeatsEarlierSource(i)) sources.erase(sources.begin() + i);
}

std::optional<std::string> CConversionJob::GetSource(int i) const
{
    // Callers rely on this range check and pass any index on; they treat an empty result as no
    // such source.
    if (i < 0 || i >= SourceCount()) return std::nullopt;
    return sources[static_cast<size_t>(i)];
}

bool CConversionJob::ProbeSource(int i)
{
    // The old graph and tape log are dropped even when the index turns out to be invalid;
    // m_outcome changes only once the engine has been asked.
    m_engine.ClearGraph();
    m_tape = {};
    const std::optional<std::string> path = GetSource(i);
    if (!path) return false;
    std::string description;
    uint32_t flags = 0;
    // Only S_OK itself counts, not other success codes. The results go into locals first, so a
    // failed probe does not overwrite sourceDescription and sourceFlags.
    const bool probed = m_engine.ProbeAndDescribe(*path, &description, &flags) == S_OK;
    m_outcome = m_engine.Outcome();
    if (!probed) return false;
    sourceDescription = description;
    sourceFlags = flags;
    return true;
}

void CConversionJob::ForgetSourceInfo()
{
    // The two fields describe one probed source, so they are kept while the list holds no other
    // that they could be mistaken for.
    if (SourceCount() > 1) {
        sourceDescription.clear();
        sourceFlags = 0;
    }
}

bool CConversionJob::SetTargetRoot(const std::string& directory)
{
    // A refused directory leaves the former root in force.
    if (!IsDirectory(directory)) return false;
    targetRoot = directory;
    // TargetFor and the scene names append a file name directly to a directory, hence the closing
    // slash.
    if (targetRoot.back() != '/') targetRoot += '/';
    return true;
}

bool CConversionJob::CanOpenFile(const std::string& path) { return CanOpenForSharedRead(path); }

bool CConversionJob::IsDirectory(const std::string& path) { return IsEnterableDirectory(path); }

// Gives 0 for a directory that can be entered, else the errno value that says why not. Write
// permission is not tested here.
int CConversionJob::DirectoryError(const std::string& path)
{
    if (path.empty()) return ENOENT;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    // Search permission is what entering a directory takes, and AT_EACCESS asks for the effective
    // user, the one that later opens are judged by.
    if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) return errno;
    return 0;
}

std::optional<std::string> CConversionJob::TargetNameFor(int i) const
{
    const std::optional<TargetName> target = TargetFor(i);
    if (!target) return std::nullopt;
    return target->path;
}

// Names the target as if the source lay in the target root, or beside the source itself when no
// root is set. With the root "/out/" the source "/tapes/a.avi" is named from "/out/a.avi", to
// which NameTarget applies suffix and extension. Although const, it records fallbacks for
// FallbackFor and FallbackTriedFor.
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
    // The maps are keyed by the target path because later questions bring only that. Erasing here
    // keeps an earlier attempt from being reported for a path that was now chosen at once.
    if (target.triedPath.empty())
        m_triedFallbacks.erase(target.path);
    else
        m_triedFallbacks[target.path] = target.triedPath;
    return target;
}

// Answers from what TargetFor recorded, so the target must have been named first; an empty string
// means that no other path was tried for it.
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

// The first source decides for the whole list. A bare "a.avi" gives "./", so the result can have a
// file name appended.
std::optional<std::string> CConversionJob::DefaultTargetRoot() const
{
    if (sources.empty()) return std::nullopt;
    // A source named without a directory lies in the current one.
    const std::optional<std::string> directory = DirectoryPart(sources.front());
    return directory && !directory->empty() ? directory : std::optional<std::string>("./");
}

// No source is passed on: the engine converts the one it holds, so a probe must have come before.
ConversionResult CConversionJob::ConvertTarget(const std::string& target, TargetFormat targetFormat, bool skipChecks,
                                               IProgressDisplay* progress)
{
    return Convert(target, targetFormat, skipChecks, progress);
}

ConversionResult CConversionJob::Convert(const std::string& target, TargetFormat targetFormat, bool skipChecks,
                                         IProgressDisplay* progress)
{
    if (!sceneSplit) {
        const ConversionResult result = m_engine.ConvertToFormat(target, targetFormat, progress, skipChecks);
        m_outcome = m_engine.Outcome();
        return result;
    }
    // In a scene split only the directory of target is used, as each scene gets a name of its own.
    // On failure SceneFilesFor has already filled m_outcome.
    const std::optional<std::vector<SceneFile>> scenes = SceneFilesFor(target, targetFormat);
    if (!scenes) return Failed;
    // m_tape.log is set by the SceneFilesFor call above, so the engine gets the log that the
    // scenes were taken from.
    const ConversionResult result = m_engine.ConvertScenes(*scenes, targetFormat, progress, skipChecks, m_tape.log);
    m_outcome = m_engine.Outcome();
    return result;
}

// Reads the tape of the engine's source once and keeps the result under its path. Null means no
// source or an incomplete reading, whose cause stays in m_tape.failure.
std::shared_ptr<const CDvTapeLog> CConversionJob::SourceTapeLog()
{
    const std::string path = m_engine.SourcePath();
    if (path.empty()) return nullptr;
    if (m_tape.path != path) {
        // Reads of a quarter MiB keep the eight readers' buffers small beside the conversion that follows.
        DvTapeReadOptions options;
        options.readBytes = 256 << 10;
        const SourceTape tape = ReadSourceTape(m_engine.TapeSourceOf(), nullptr, options);
        // The path is stored for a failed reading too, so the same source is not read again until
        // a probe, ClearSources or ConvertSourceAt resets m_tape.
        m_tape.path = path;
        m_tape.log = tape.Complete() ? tape.log : nullptr;
        m_tape.failure = tape.failure;
    }
    return m_tape.log;
}

// Takes over a log read elsewhere and spares SourceTapeLog its own reading. It is filed under the
// engine's present source without comparison, so the caller must pass that source's tape. An
// incomplete one is ignored and m_tape stays as it is.
void CConversionJob::UseSourceTape(std::shared_ptr<const SourceTape> tape)
{
    const std::string path = m_engine.SourcePath();
    if (!tape || !tape->Complete() || path.empty()) return;
    m_tape = {path, tape->log, {}};
}

std::optional<std::vector<SceneFile>> CConversionJob::SceneFilesFor(const std::string& target, TargetFormat format)
{
    // The outcome starts as a failure so that each early return reports one; Convert replaces it
    // with the engine's once the scenes have been converted.
    m_outcome = {};
    m_outcome.result = Failed;
    m_outcome.message = LocalText(res::kStrSourceNotConvertible);
    if (!sceneSplit) return std::nullopt;
    const std::shared_ptr<const CDvTapeLog> log = SourceTapeLog();
    if (!log) {
        // A frame that cannot be read leaves the scenes after it unknown: nothing is split then.
        m_outcome.message = LocalText(res::kStrScenesUnread);
        m_outcome.cause = m_tape.failure;
        return std::nullopt;
    }
    return SceneFilesFor(target, format, log->Scenes());
}

// Plans the selected scenes, makes a stem for each from the pattern, and turns the stems into
// paths that differ from one another. The entries of planned, stems and files correspond by index
// throughout.
std::optional<std::vector<SceneFile>> CConversionJob::SceneFilesFor(const std::string& target, TargetFormat format,
                                                                    const std::vector<DvScene>& scenes)
{
    if (!sceneSplit) return std::nullopt;
    const std::string directory = DirectoryPart(target).value_or("./");
    const std::optional<std::vector<SceneTarget>> planned =
        m_engine.PlanScenesOf(scenes, sceneSplit->selected, format, directory);
    if (!planned || planned->empty()) {
        m_outcome.result = Failed;
        m_outcome.message = LocalText(res::kStrNoSuchScene, {std::to_string(scenes.size())});
        return std::nullopt;
    }
    const std::string source = m_engine.SourcePath();
    const std::string sourceName = SplitPath(FileNamePart(source).value_or(source)).fileName;
    std::vector<std::string> stems;
    for (const SceneTarget& scene : *planned) {
        // scene.scene counts from 0 and indexes the full list, while names count from 1: the entry
        // 0 is scene 1. The count given to the names is that of all scenes, not of the selected
        // ones.
        const DvScene& at = scenes[static_cast<size_t>(scene.scene)];
        SceneNameFacts facts;
        facts.sourceName = sourceName;
        facts.recorded = at.recorded;
        facts.timecode = at.timecode;
        facts.scene = scene.scene + 1;
        facts.sceneCount = static_cast<int>(scenes.size());
        // The default is picked scene by scene, since it depends on whether this scene has a
        // recording time.
        const std::string& pattern =
            sceneSplit->pattern.empty() ? DefaultScenePattern(at.recorded.has_value()) : sceneSplit->pattern;
        stems.push_back(SceneStem(pattern, facts));
    }
    // The loop below pairs stems[i] with the planned scene i, so the numbering has to keep order
    // and length.
    stems = NumberRepeatedStems(stems);
    std::vector<SceneFile> files;
    std::set<std::string> named;
    for (size_t i = 0; i < stems.size(); ++i) {
        // The ".avi" stands for the source's extension, which naming replaces: a stem may hold dots.
        std::string path = NameTarget(directory + stems[i] + ".avi", suffix, extension).path;
        // Different stems can still end in one path after naming. The insert both tests and
        // reserves it: when the path for "x" is taken, "x-2" is tried next, then "x-3".
        for (int n = 2; !named.insert(path).second && n < 1000; ++n)
            path = NameTarget(directory + stems[i] + "-" + std::to_string(n) + ".avi", suffix, extension).path;
        files.push_back({path, (*planned)[i]});
    }
    return files;
}

// With a scene split this may read the source's tape, which m_tape then holds for the conversion.
// No plan gives an empty list.
std::vector<std::string> CConversionJob::PlannedFiles(const std::string& target, TargetFormat format)
{
    if (!sceneSplit) return m_engine.PlannedFiles(target, format);
    const std::optional<std::vector<SceneFile>> scenes = SceneFilesFor(target, format);
    return scenes ? m_engine.PlannedFiles(*scenes, format) : std::vector<std::string>();
}

ConversionResult CConversionJob::ConvertSourceAt(int i, TargetFormat targetFormat, bool skipChecks,
                                                 IProgressDisplay* progress,
                                                 const std::function<bool(const std::string&)>& beforeConverting)
{
    const std::optional<std::string> source = GetSource(i);
    // The outcome names only what happens to this source.
    m_outcome = {};
    // Preset for the returns that never reach the engine's outcome: a bad index, no target name,
    // or a no from beforeConverting.
    m_outcome.result = Failed;
    m_outcome.message = LocalText(res::kStrSourceNotConvertible);
    m_lastTarget.clear();
    m_tape = {};
    if (!source) return Failed;
    // Built before the probe so that the source is shown at once, numbered from 1: index 0 of
    // three appears as 1 of 3.
    CSourceProgress shown(progress, i + 1, SourceCount(), *source);
    m_engine.ClearGraph();
    // Both stay local: converting a list does not change the description and flags set by
    // ProbeSource.
    std::string description;
    uint32_t flags = 0;
    if (m_engine.ProbeAndDescribe(*source, &description, &flags) != S_OK) {
        m_outcome = m_engine.Outcome();
        return Failed;
    }
    const std::optional<std::string> target = TargetNameFor(i);
    if (!target) return Failed;
    // Set before the callback, so the target is known even when beforeConverting refuses it.
    m_lastTarget = *target;
    if (beforeConverting && !beforeConverting(*target)) return Failed;
    // Without a display the engine gets null rather than a wrapper around nothing.
    return Convert(*target, targetFormat, skipChecks, progress ? &shown : nullptr);
}
