// The conversion engine: owns the one media graph of the process and drives its three parts. The probe
// (engine/SourceProbe.h) takes a file and gives the probed graph and its SourceInfo; the plan
// (engine/ConversionPlan.h) is a pure function of the source, the volume and the format that gives the
// parts and the question to ask; a run (engine/GraphRun.h) takes one part and gives its GraphRunOutcome,
// with a ProgressSnapshot on the way. Each probe and conversion ends in a ConversionOutcome
// (engine/ConversionOutcome.h), which is all the run needs to tell the user.
#pragma once

#include "engine/ConversionOutcome.h"
#include "engine/ConversionPlan.h"
#include "engine/EngineTypes.h"
#include "engine/GraphRun.h"
#include "engine/GraphServices.h"
#include "engine/ProgressSnapshot.h"
#include "engine/ScenePlan.h"
#include "engine/SourceTape.h"
#include "filter/ConverterFilter.h"
#include "platform/media/AviMux.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/Interfaces.h"
#include "platform/system/StagedFiles.h"
#include "platform/system/Tick.h"
#include "platform/system/Volume.h"
#include "resources/LocalText.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What a conversion proves of its targets besides writing them.
struct FixitySettings {
    // A framemd5 report beside each target file (each part; a reference target's AVI), put in place after
    // the targets: FILE.framemd5 (engine/FrameMd5Report.h).
    bool frameMd5 = false;
    // After a Success every target file is read back and compared with what the conversion read
    // (engine/TargetVerifier.h); a difference fails the conversion with kStrVerifyFailed.
    bool verify = false;
    // Makes the digests of both; without it no digest can be taken, and both fail.
    Md5Maker md5 = nullptr;
};

// The largest volume the "FAT" rule takes for FAT (FAT16); a larger one is FAT32.
constexpr uint64_t kFatVolumeLimit = 2147483648u;

class CConversionEngine {
public:
    // The services outlive the engine.
    CConversionEngine(IVolumeServices& volumes, ITickSource& ticks);
    ~CConversionEngine();
    CConversionEngine(const CConversionEngine&) = delete;
    CConversionEngine& operator=(const CConversionEngine&) = delete;

    // 0, or E_FAIL on any failure (the graph is then cleared, unless rendering itself failed).
    HRESULT Probe(const std::string& path);
    // Valid after a successful probe: the description text and the SourceFlags word.
    HRESULT Describe(std::string* text, uint32_t* flags) const;
    HRESULT ProbeAndDescribe(const std::string& path, std::string* text, uint32_t* flags);
    void ClearGraph();

    // Every file a conversion writes goes under a temporary name beside its final name first, and the set is
    // renamed into place only when the conversion succeeded, or ended incomplete with every frame the
    // source still holds written, and every file is still the one written. Otherwise the temporaries go,
    // and every older file of those names stays as it was. After SetReplaceable, an existing file is
    // replaced only when it is one that named, and any other existing final name fails the conversion
    // before it begins; without it, the files that stand at the final names as the conversion begins are
    // replaced (the caller asked), and a file put there meanwhile is not.
    // ConvertToFormat writes the subtype, AVI type and kind of the format's row (engine/TargetFormats.h).
    ConversionResult ConvertToFormat(const std::string& targetPath, TargetFormat format, IProgressDisplay* progress,
                                     bool skipChecks);
    ConversionResult PlanAndConvert(const std::string& targetPath, const Guid& outputSubtype, int32_t aviType,
                                    bool writeReference, IProgressDisplay* progress, bool skipChecks);
    // The final names of every file a conversion of the probed source into targetPath writes, in the order
    // they are written: the target, or its part files when it is split, and for a reference target its
    // segment files. Empty without a probed source or for a format that is none.
    std::vector<std::string> PlannedFiles(const std::string& targetPath, TargetFormat format);
    // The probed source split by scene: each scene into its own target (its own parts, its own segment
    // files), staged and put in place as a whole target is, one scene after another, so a scene that fails
    // ends the conversion and keeps the scenes before it. One question for all of them (SceneQuestion).
    // tape: the source's log the scenes were read from, the outcome's tape (the runs gather none).
    ConversionResult ConvertScenes(const std::vector<SceneFile>& scenes, TargetFormat format,
                                   IProgressDisplay* progress, bool skipChecks, std::shared_ptr<const CDvTapeLog> tape);
    // The targets of the selected scenes of the probed source (PlanScenes) for the format, on the volume of
    // the directory they go to; nothing without a probed source or for a selection that names no scene.
    std::optional<std::vector<SceneTarget>> PlanScenesOf(const std::vector<DvScene>& scenes,
                                                         const std::vector<int>& selected, TargetFormat format,
                                                         const std::string& targetDirectory);
    // PlannedFiles of every scene's target, in the order they are written.
    std::vector<std::string> PlannedFiles(const std::vector<SceneFile>& scenes, TargetFormat format);
    // The existing files the user agreed to replace, as they are now (a file put in their place afterwards
    // is not replaced), for the conversions until the next call; nothing: the files found as each begins.
    void SetReplaceable(std::optional<std::vector<FileIdentity>> files) { m_replaceable = std::move(files); }
    FileSystemKind DetectFileSystem(const std::string& directory);
    // For the conversions from the next on; their findings are in Outcome().fixity.
    void SetFixity(const FixitySettings& settings) { m_fixity = settings; }
    // Called with the files put in place before they are read back (tests change a target there).
    void SetBeforeVerifying(std::function<void(const std::vector<FileIdentity>& written)> hook)
    {
        m_beforeVerifying = std::move(hook);
    }
    // The name of the framemd5 report of a target file.
    static std::string FrameMd5Name(const std::string& targetFile) { return targetFile + ".framemd5"; }
    // From the next conversion on: beside each target file (each part; a reference target's AVI), put in
    // place after the targets, TARGET.srt with the recording date and time of its frames as subtitles
    // (engine/RecordingSubtitles.h); none for a target file none of whose frames has a date. What came of
    // them is in Outcome().subtitles.
    void SetSubtitles(bool on) { m_subtitles = on; }
    static std::string SubtitleName(const std::string& targetFile) { return targetFile + ".srt"; }
    ConversionResult RunConversion(const RunRequest& request);

    // The name of part index of a split target: the target path with an extension as long as the format's
    // (".avi"; ".dv" for a raw DV stream) replaced by "_NN" and the format's; a name without such an
    // extension gets them appended.
    static std::string PartFileName(const std::string& targetPath, int index, const std::string& extension = ".avi");
    // The directory whose volume a target goes to.
    static std::string TargetDirectory(const std::string& targetPath);
    // The path the segment files of a reference target are named from: the target's, made absolute.
    static std::string SegmentBaseName(const std::string& targetPath);
    // The files a conversion of the probed source reads: the source and every segment file its records
    // name (those that exist, where the converter looks for them: filter/SegmentResolver.h).
    std::vector<std::string> SourceFiles();
    // Whether writing the target (its part files, its segment files) would replace a file it reads.
    bool WouldOverwriteSource(const std::string& targetPath, int32_t aviType, bool writeReference);

    CFilterGraph& Graph() { return *m_graph; }
    CConverterFilter* Converter() const { return m_converter.get(); }
    // Part durations of split targets (275 s for AVI 1, 1100 s for AVI 2): a source longer than one part
    // is split. Tests shorten them to split small sources.
    void SetPartDurations(int64_t avi1, int64_t avi2)
    {
        m_avi1PartDuration = avi1;
        m_avi2PartDuration = avi2;
    }
    // The path the probed source was opened by; "" when there is none.
    std::string SourcePath();
    // Where the frames of the probed source lie and what the probe measured, for reading its tape without
    // converting (ReadSourceTape, engine/SourceTape.h); empty frames without a probed source.
    TapeSource TapeSourceOf();
    // Whether conversions gather the tape log of their source (ConversionOutcome::tape); on unless turned
    // off, which only the benchmark that measures its cost does.
    void SetTapeLogging(bool on) { m_tapeLogging = on; }
    // Handed to each converter the probe creates, for relocating moved segment files.
    // Also reaches the converter of the source probed now.
    void SetReferenceLocator(IReferenceLocator* locator)
    {
        m_locator = locator;
        if (m_converter) m_converter->SetLocator(locator);
    }

    std::vector<std::string> referencedFiles;
    // How the last probe or conversion ended (a probe fills the result, its message, the cause, the
    // refusal and the decoder's absence); emptied as each begins.
    using FailureCause = ::FailureCause;
    const ConversionOutcome& Outcome() const { return m_outcome; }
    // Every file the conversions put in place, in creation order: targets, part files, segment files.
    // Grows across conversions until the caller empties it; the batch tool lists it.
    std::vector<std::string> writtenFiles;
    // Called once per successful probe of a damaged source, with its path and sourceInfo.damage rendered.
    std::function<void(const std::string& path, const std::string& damage)> onDamage;
    int32_t filterError = 0;
    // How the chunks of the last run reached the target: read in place or copied.
    MuxCopyCounts copies;
    // How the frames of the last run reached its segment files (a reference target).
    SegmentCopyCounts segmentCopies;
    uint32_t startTick = 0;
    SourceInfo sourceInfo;

private:
    // One target and what goes into it: the whole source or a range of it, cut into parts or not.
    struct TargetRuns {
        std::string path;
        std::optional<PartRange> range;  // nothing: the whole source
        std::vector<PartRange> parts;    // empty: one file under path
        int64_t frames = 0;
        std::string extension;  // of its part files
    };
    std::vector<TargetRuns> WholeTarget(const std::string& targetPath, int32_t aviType, bool writeReference,
                                        FileSystemKind kind) const;
    std::vector<TargetRuns> SceneTargets(const std::vector<SceneFile>& scenes, int32_t aviType) const;
    std::vector<std::string> PlannedFiles(const std::vector<TargetRuns>& targets, bool writeReference) const;
    // The framemd5 reports' and subtitles' names beside the target files of planned (a reference target: its AVI
    // alone).
    std::vector<std::string> WithReports(std::vector<std::string> planned, const std::vector<TargetRuns>& targets,
                                         bool writeReference) const;
    bool OverwritesSource(const std::vector<std::string>& paths);
    // The facts of the probed source for planning a conversion of it (the volume's left unread).
    PlanFacts FactsFor(int32_t aviType, bool writeReference, FileSystemKind kind, bool skipChecks) const;
    std::vector<std::string> PlannedFiles(const std::string& targetPath, int32_t aviType, bool writeReference,
                                          FileSystemKind kind);
    // Into targetPath, or each of scenes when given.
    ConversionResult Convert(const std::string& targetPath, const std::vector<SceneFile>* scenes,
                             const Guid& outputSubtype, int32_t aviType, bool writeReference, IProgressDisplay& window,
                             bool skipChecks);
    // The runs of one target, over its staged files.
    ConversionResult ConvertParts(const TargetRuns& target, RunRequest& request);
    // Every conversion: its outcome emptied as it begins, its tape log (gathered by the runs, or the one
    // given), its message as it ends.
    ConversionResult Conversion(const std::string& targetPath, const std::vector<SceneFile>* scenes,
                                const Guid& outputSubtype, int32_t aviType, bool writeReference,
                                IProgressDisplay* progress, bool skipChecks, std::shared_ptr<const CDvTapeLog> tape);
    // Commits or discards the staged files of a conversion that ended with result; the result stands
    // unless the files could not be put in place.
    ConversionResult Settle(ConversionResult result, CStagedFiles& staged);
    // After the targets were put in place: the reports, then (after a Success) the read-back, which fails
    // the conversion when a target differs.
    ConversionResult ProveTargets(ConversionResult result, CHashPool& pool, IProgressDisplay& window);
    void WriteFrameMd5(const std::string& targetFile, const FileDigests& digests);
    // The subtitle file of each target file the conversion put in place, from the frames its run passed.
    void WriteSubtitles();
    // A small text file put in place at path through a staging of its own; what kept it from there.
    std::optional<FailureCause> PutTextFile(const std::string& path, const std::string& text);
    bool MayReplace(const std::string& path) const;
    CGraphServices Services() const { return CGraphServices(*m_graph); }
    // Names the source as the cause of an incomplete run: a chunk that contradicted its table, else what
    // the probe found lost.
    void NoteSourceCause();
    bool SourceLostData() const;

    IVolumeServices& m_volumes;
    ITickSource& m_ticks;
    IReferenceLocator* m_locator = nullptr;
    int64_t m_avi1PartDuration = kAvi1PartDuration;
    int64_t m_avi2PartDuration = kAvi2PartDuration;
    std::optional<std::vector<FileIdentity>> m_replaceable;
    std::vector<FileIdentity> m_mayReplace;  // of the conversion under way
    CStagedFiles* m_staging = nullptr;       // the files of the conversion under way, while PlanAndConvert runs
    bool m_runShort = false;                 // a run of it delivered less than the source's tables hold
    bool m_tapeLogging = true;
    std::shared_ptr<CDvTapeLog> m_tape;      // of the conversion under way
    ProgressSnapshot m_progress;             // what the conversion under way showed last
    FixitySettings m_fixity;
    std::function<void(const std::vector<FileIdentity>&)> m_beforeVerifying;
    // Of each run of the conversion under way with digests: its target file and the digests of its
    // chunks, and of a reference target's frames.
    struct RunDigests {
        std::string targetFile;
        FileDigests file;
        std::optional<FileDigests> frames;
    };
    std::vector<RunDigests> m_runDigests;
    bool m_verifyFailed = false;  // the conversion under way failed its read-back
    bool m_subtitles = false;
    // Of each run of the conversion under way: its target file, the source's index of its first frame, and
    // the records of m_tape its frames added, [from, to).
    struct RunFrames {
        std::string targetFile;
        int64_t firstIndex = 0;
        size_t from = 0;
        size_t to = 0;
    };
    std::vector<RunFrames> m_runFrames;
    ConversionOutcome m_outcome;
    std::unique_ptr<CFilterGraph> m_graph;
    FilterPtr m_splitter;
    std::shared_ptr<CConverterFilter> m_converter;
    IAsyncReader* m_reader = nullptr;
    IMediaSeeking* m_seeking = nullptr;
};
