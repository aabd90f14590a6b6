// The conversion request the program fills and reads: sources, target file or root, format, the
// format's suffix and what the probe learned of a single source. Probing goes through the engine.
#pragma once

#include "engine/ConversionEngine.h"
#include "engine/EngineTypes.h"
#include "engine/ProgressSnapshot.h"
#include "engine/ScenePlan.h"
#include "engine/SourceTape.h"
#include "job/TargetNaming.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Each source split by scene: a target of its own for every recording.
struct SceneSplit {
    std::string pattern;        // the targets' names (job/SceneNames.h); "": each scene's default
    std::vector<int> selected;  // the scenes to convert, from 0 as --info lists them; empty: every scene
};

class CConversionJob {
public:
    // The engine outlives the job.
    explicit CConversionJob(CConversionEngine& engine);
    // Clears the engine's graph, then the sources.
    ~CConversionJob();
    CConversionJob(const CConversionJob&) = delete;
    CConversionJob& operator=(const CConversionJob&) = delete;

    // Appends the path when CanOpenFile holds and its extension (ExtensionPart) is "avi", "dv" or "dif" in
    // any case; otherwise Outcome() says why (the system's error or the extension).
    bool AddSource(const std::string& path);
    // Empties the sources, the description and the flags, then the engine's graph.
    void ClearSources();
    // Whether source i is the file of a source before it, under any name (the same path, another
    // spelling of it, a hard or symbolic link): the same device and inode.
    bool RepeatsEarlierSource(int i) const;
    // Keeps the first name of every file among the sources and drops the later ones.
    void DropRepeatedSources();
    // Source i, or nothing when i is outside 0 .. count - 1.
    std::optional<std::string> GetSource(int i) const;
    int SourceCount() const { return static_cast<int>(sources.size()); }
    // Clears the graph, then probes source i into sourceDescription and sourceFlags; on failure both keep
    // what they held.
    bool ProbeSource(int i);
    // How the last AddSource, ProbeSource, ConvertTarget or ConvertSourceAt ended: a refused source with
    // its cause, the engine's outcome of a probe or a conversion, or a source of several that got no
    // target (Failed, with the plain refusal).
    const ConversionOutcome& Outcome() const { return m_outcome; }
    // Empties the description and flags once more than one source is listed.
    void ForgetSourceInfo();
    // Takes an existing directory as targetRoot, with "/" appended when missing; otherwise keeps it.
    bool SetTargetRoot(const std::string& directory);

    // A regular file that opens for reading and that no process holds open for writing.
    static bool CanOpenFile(const std::string& path);
    // A directory that can be entered; the current directory is never changed.
    static bool IsDirectory(const std::string& path);
    // Why IsDirectory refuses a path: 0 when it does not, else the system's error (ENOTDIR for a file).
    static int DirectoryError(const std::string& path);

    // Target names for source i: beside it, or under targetRoot with a "/" inserted when the root lacks
    // one; nothing for a bad index or, under a root, a source path without a file name.
    std::optional<std::string> TargetNameFor(int i) const;
    // The same with where it was meant to go, when naming had to put it in the temporary directory.
    std::optional<TargetName> TargetFor(int i) const;
    // How naming made path, when it put a target in the temporary directory in place of where it was
    // asked; nothing for any other path.
    std::optional<TargetName> FallbackFor(const std::string& path) const;
    // The name naming tried in vain in the temporary directory in place of path; "" when it tried none.
    std::string FallbackTriedFor(const std::string& path) const;
    std::optional<std::string> AutoTargetName() const { return TargetNameFor(0); }
    // The first source's directory, ending with "/"; nothing without sources or without a "/".
    std::optional<std::string> DefaultTargetRoot() const;

    // One target of the probed source: the engine's ConvertToFormat with these values.
    ConversionResult ConvertTarget(const std::string& targetPath, TargetFormat format, bool skipChecks,
                                   IProgressDisplay* progress);
    // Source i of several: names it in every progress snapshot, from before its probe on, probes it, names its target
    // and converts it. Failed when it does not probe or gets no name. beforeConverting, when given, sees
    // the target once it is named; false from it ends the source there with Failed and nothing written.
    ConversionResult ConvertSourceAt(int i, TargetFormat format, bool skipChecks, IProgressDisplay* progress,
                                     const std::function<bool(const std::string& target)>& beforeConverting = {});
    // The targets of the probed source split by scene, in the directory of target: one per scene chosen,
    // each named from its first frame by sceneSplit's pattern, with the format's suffix, repeated stems
    // numbered and every name numbered past the files that exist (as an automatic target's name is).
    // Reads the source's tape once per probe. Nothing without a split, or when the tape cannot be read or
    // the selection names no scene (Outcome() then says why).
    std::optional<std::vector<SceneFile>> SceneFilesFor(const std::string& target, TargetFormat format);
    // The same from a log of the probed source read elsewhere (the window's).
    std::optional<std::vector<SceneFile>> SceneFilesFor(const std::string& target, TargetFormat format,
                                                        const std::vector<DvScene>& scenes);
    // The tape of the probed source read elsewhere (the window's background read), taken as the one its
    // scenes are split by; a tape that did not read whole is read again when it is needed.
    void UseSourceTape(std::shared_ptr<const SourceTape> tape);
    // Every file a conversion into target writes, as the engine plans them: of each scene's target when
    // the sources are split by scene; nothing when they cannot be planned.
    std::vector<std::string> PlannedFiles(const std::string& target, TargetFormat format);
    // The target ConvertSourceAt last named; "" before any.
    const std::string& LastTarget() const { return m_lastTarget; }

    CConversionEngine& Engine() const { return m_engine; }

    std::string targetPath;  // "" : the name is made automatically
    std::string suffix;
    std::string extension = ".avi";  // the format's (TargetFormatRow::extension), set with the suffix
    std::string targetRoot;  // when set, ends with "/"
    int32_t format = -1;     // a TargetFormat from the command line; -1: none given
    std::vector<std::string> sources;
    // Set: each source is split by scene into the directory its target would go to.
    std::optional<SceneSplit> sceneSplit;
    std::string sourceDescription;
    uint32_t sourceFlags = 0;

private:
    // The tape of the probed source, read once for its scenes; null when it could not be read.
    std::shared_ptr<const CDvTapeLog> SourceTapeLog();
    // Into target, split by scene when asked.
    ConversionResult Convert(const std::string& target, TargetFormat format, bool skipChecks,
                             IProgressDisplay* progress);

    CConversionEngine& m_engine;
    struct ReadTape {
        std::string path;  // the source it is of; "" : none read
        std::shared_ptr<const CDvTapeLog> log;
        FailureCause failure;
    };
    ReadTape m_tape;
    std::string m_lastTarget;
    ConversionOutcome m_outcome;
    mutable std::map<std::string, TargetName> m_fallbacks;  // the names naming put in the temporary directory
    mutable std::map<std::string, std::string> m_triedFallbacks;  // a name kept, and the one tried in its place
};
