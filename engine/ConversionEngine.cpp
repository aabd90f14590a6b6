// Probe, graph helpers, planning and splitting, and the run loop of the conversion engine.
#include "engine/ConversionEngine.h"

#include "engine/FrameMd5Report.h"
#include "engine/GraphRun.h"
#include "engine/RawDvAudioCheck.h"
#include "engine/RecordingSubtitles.h"
#include "engine/RunClock.h"
#include "engine/SourceProbe.h"
#include "engine/SourceRefusal.h"
#include "engine/TargetFormats.h"
#include "engine/TargetVerifier.h"
#include "filter/SegmentResolver.h"
#include "platform/media/AviMux.h"
#include "platform/media/AviSplitter.h"
#include "platform/media/ByteIo.h"
#include "platform/media/DvFormat.h"
#include "platform/media/DvSplitter.h"
#include "platform/media/FileReader.h"
#include "platform/media/FileWriter.h"
#include "platform/system/Paths.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"
#include "resources/SystemErrors.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The failure of a staged set as the cause of a conversion's failure.
FailureCause CauseOf(const CStagedFiles::Failure& failure)
{
    // The first three findings are told in words with error number 0; the switch lists every one
    // of its cases without a default, and Intact breaks out to the return below it, where the
    // error number is the reason.
    switch (failure.finding) {
    case CStagedFiles::Finding::Removed:
        return {failure.path, 0, LocalText(res::kStrFileRemovedByOthers)};
    case CStagedFiles::Finding::Replaced:
        return {failure.path, 0, LocalText(res::kStrFileReplacedByOthers)};
    case CStagedFiles::Finding::Changed:
        return {failure.path, 0, LocalText(res::kStrFileChangedByOthers)};
    case CStagedFiles::Finding::Intact:
        break;
    }
    return {failure.path, failure.error, {}};
}

// Stands in when a caller gives no progress display.
class CNoProgress final : public IProgressDisplay {
public:
    // Lets Conversion and RunConversion pass a display on without testing for null. TakeCancel
    // answers false, so a conversion started without a display is not cancelled through this
    // object.
    void Show(const ProgressSnapshot&) override {}
    bool TakeCancel() override { return false; }
};

}  // namespace

// The volume and tick services are kept by reference and called long after construction, by
// DetectFileSystem and Convert for instance, so both have to outlive the engine.
CConversionEngine::CConversionEngine(IVolumeServices& volumes, ITickSource& ticks)
    : m_volumes(volumes), m_ticks(ticks), m_graph(std::make_unique<CFilterGraph>())
{
}

// The graph is stopped and emptied while all members still exist, rather than leaving the filters
// to the order in which members are destroyed.
CConversionEngine::~CConversionEngine()
{
    ClearGraph();
    referencedFiles.clear();
}

// Brings the engine back to the state of having no source: m_converter is empty afterwards, which
// Convert, RunConversion, TapeSourceOf and the planning by format test before they do anything.
// sourceInfo and m_outcome are left as they are, so a failed run can still be described after its
// graph is gone.
void CConversionEngine::ClearGraph()
{
    // Stopping comes first, so that no filter is released while the graph still runs. The seeking
    // and reader pointers are dropped along with the filters they were obtained with.
    m_graph->Stop();
    m_seeking = nullptr;
    m_splitter.reset();
    m_reader = nullptr;
    Services().RemoveAll();
    m_converter.reset();
}

// Drops the graph of the source before, then has CSourceProbe build a new one and takes over its
// filters. On failure the members stay empty and m_outcome holds the refusal, the cause and the
// message.
HRESULT CConversionEngine::Probe(const std::string& path)
{
    ClearGraph();
    filterError = 0;
    m_outcome = {};
    ProbeResult probe = CSourceProbe(*m_graph, m_locator).Probe(path);
    // A source can be rendered and still be refused, so sourceInfo may describe a file that cannot
    // be converted. Whether a conversion is possible is told by m_converter, not by sourceInfo.
    if (probe.rendered) sourceInfo = probe.info;
    if (probe.ok) {
        m_splitter = probe.graph.splitter;
        m_converter = probe.graph.converter;
        m_reader = probe.graph.reader;
        m_seeking = probe.graph.seeking;
        // Damage does not fail the probe: the source stays convertible, and the caller is told
        // through onDamage if it has set one.
        m_outcome.damage = sourceInfo.damage;
        if (!sourceInfo.damage.Empty() && onDamage) onDamage(path, Render(sourceInfo.damage));
        return S_OK;
    }
    m_outcome.refusal = probe.refusal;
    m_outcome.dvAudioUnavailable = probe.dvAudioUnavailable;
    // The refusal of a DV flavour names its own reason; anything else is looked for in the file.
    if (m_outcome.refusal.empty()) {
        // WhyNotConvertible looks at the file itself, and is asked only when the probe gave no
        // refusal; a refusal already explains the failure, and the cause then stays empty.
        SourceProblem problem = WhyNotConvertible(path);
        m_outcome.cause = {path, problem.error, std::move(problem.what)};
    }
    m_outcome.result = Failed;
    m_outcome.message = ProbeMessage(m_outcome.refusal, m_outcome.dvAudioUnavailable);
    return E_FAIL;
}

// Builds the text from sourceInfo alone, so it needs a probe before it but no live graph. Both
// outputs are written at the end, after the null check, and lines end in CR LF.
HRESULT CConversionEngine::Describe(std::string* text, uint32_t* flags) const
{
    if (text == nullptr || flags == nullptr) return E_POINTER;
    const SourceKind kind = KindOf(sourceInfo);
    std::string t = kind == SourceKind::MsdvSource           ? "Microsoft DV AVI"
                    : kind == SourceKind::KdvReferenceSource ? "Korvast Reference DV AVI"
                                                             : "Korvast DV AVI";
    if (sourceInfo.container == DvContainer::Type1Avi) t += " type 1";
    // This assigns where the line before appends: for a raw stream the AVI name chosen above is
    // replaced as a whole. A PAL type 1 source reads "Korvast DV AVI type 1 (PAL)", a raw one "Raw
    // DV (PAL)".
    if (sourceInfo.container == DvContainer::RawDv) t = "Raw DV";
    t += StandardOf(sourceInfo) == TvStandard::Ntsc ? " (NTSC)" : " (PAL)";
    if (sourceInfo.audioStreams == 0) t += std::string(", ") + LoadString(res::kStrNoAudio);
    t += "\r\n";
    t += LoadString(res::kStrTotalDataSize);
    switch (SizeClassOf(sourceInfo)) {
    case SizeClass::Over4GB: t += " > 4GB\r\n"; break;
    case SizeClass::Over2GB: t += " > 2GB\r\n"; break;
    case SizeClass::Over1GB: t += " > 1GB\r\n"; break;
    case SizeClass::UpTo1GB: t += " <= 1GB\r\n"; break;
    }
    if (!sourceInfo.damage.Empty()) t += Render(sourceInfo.damage) + "\r\n";
    *text = t;
    *flags = FlagsOf(sourceInfo);
    return S_OK;
}

// When the probe fails, text and flags are left untouched; the reason is then in m_outcome.
HRESULT CConversionEngine::ProbeAndDescribe(const std::string& path, std::string* text, uint32_t* flags)
{
    if (Probe(path) != S_OK) return E_FAIL;
    Describe(text, flags);
    return S_OK;
}

// The table row turns the format into the three things a run needs: the output subtype, the AVI
// type and whether a reference is written. A format without a row fails before Conversion is
// entered.
ConversionResult CConversionEngine::ConvertToFormat(const std::string& targetPath, TargetFormat format,
                                                    IProgressDisplay* progress, bool skipChecks)
{
    const TargetFormatRow* row = FindTargetFormat(format);
    if (row == nullptr) return Failed;
    return PlanAndConvert(targetPath, row->subtype, row->aviType, row->reference, progress, skipChecks);
}

// Keeps the trailing slash: "/a/b.avi" gives "/a/", "/b.avi" gives "/" and "b.avi" gives ".".
// Convert compares these results as text, so two spellings of one directory count as different.
std::string CConversionEngine::TargetDirectory(const std::string& targetPath)
{
    const size_t slash = targetPath.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : targetPath.substr(0, slash + 1);
}

// Puts the number before the extension: "clip.avi" with index 3 and ".avi" gives "clip_03.avi".
// Numbers from 100 on simply take three digits. Planning and ConvertParts both get their names
// here, so the files checked beforehand are the files written.
std::string CConversionEngine::PartFileName(const std::string& targetPath, int index, const std::string& extension)
{
    const size_t nameStart = targetPath.rfind('/') == std::string::npos ? 0 : targetPath.rfind('/') + 1;
    const size_t nameLength = targetPath.size() - nameStart;
    const size_t n = extension.size();
    // Looks only for a dot where an extension of this length would begin, so "clip.mov" also
    // becomes "clip_00.avi", while "clip.dv" becomes "clip.dv_00.avi". The name has to be longer
    // than the extension, which keeps a file called just ".avi" from losing its whole name.
    const bool hasExtension = n > 0 && nameLength > n && targetPath[targetPath.size() - n] == '.';
    char number[32];
    std::snprintf(number, sizeof number, "_%02d", index);
    return (hasExtension ? targetPath.substr(0, targetPath.size() - n) : targetPath) + number + extension;
}

// Asks the reader filter in the graph for its path. The result is empty when no reader pin is
// found, its filter is not a file reader or m_reader is not set; SourceFiles takes that as having
// no source.
std::string CConversionEngine::SourcePath()
{
    CBasePin* readerPin = Services().FindSourceReaderPin();
    auto* reader = readerPin ? dynamic_cast<CFileReaderFilter*>(readerPin->Filter()) : nullptr;
    return reader != nullptr && m_reader != nullptr ? reader->Path() : std::string();
}

// Lists what a conversion reads: the source first, which NoteSourceCause relies on, then the
// segment files its records name. OverwritesSource protects all of them, since overwriting a
// segment would destroy picture data just as surely.
std::vector<std::string> CConversionEngine::SourceFiles()
{
    std::vector<std::string> files;
    const std::string source = SourcePath();
    if (source.empty()) return files;
    files.push_back(source);
    // Records live only in AVI sources; a DV splitter's source is its one file.
    auto* splitter = dynamic_cast<CAviSplitterFilter*>(m_splitter.get());
    if (splitter == nullptr) return files;
    // Only chunks small enough to be records are read, so a source of DV frames costs nothing here.
    std::set<std::string> names;
    // Large enough for the largest record. The size test in the loop comes before the read, so a
    // longer chunk is passed over and cannot run past this buffer.
    uint8_t bytes[ReferenceRecord::kMaxSize];
    for (const AviStreamInfo& stream : splitter->FileInfo().streams) {
        if (stream.fccType != MakeFourcc("vids")) continue;
        for (const AviChunkRef& chunk : stream.chunks) {
            long read = 0;
            ReferenceRecord record;
            if (chunk.size > sizeof bytes ||
                m_reader->SyncRead(chunk.offset, static_cast<long>(chunk.size), bytes, &read) != S_OK ||
                !ReferenceRecord::Read(bytes, chunk.size, record))
                continue;
            // Where the converter would read it: the same resolution, beside the reference when moved.
            const std::string path = ResolveSegmentFile(record.name, source);
            // Many records may name one file. The insert lets each path through once, which also
            // means one look on disk per path; files that are not there are left out, as there is
            // nothing to overwrite.
            if (!path.empty() && names.insert(path).second && ::access(path.c_str(), F_OK) == 0) files.push_back(path);
        }
    }
    return files;
}

// Gathers from the live graph what is needed to read the source's tape log. Without a probed
// source the result is empty, with no path and no frames.
TapeSource CConversionEngine::TapeSourceOf()
{
    TapeSource source;
    if (!m_converter || !m_splitter) return source;
    source.path = SourcePath();
    source.info = sourceInfo;
    // A splitter that does not offer its frames leaves the list empty, and the other fields are
    // still filled.
    if (const auto* frames = dynamic_cast<const ISplitterFrames*>(m_splitter.get())) {
        source.frames = frames->FrameChunks();
        source.framesLeftOut = frames->FramesLeftOut();
    }
    source.frameBytes = m_converter->FrameBytes();
    // A raw stream has no container to name a FOURCC; the splitter's is its own.
    const CMediaType& video = m_converter->InputType();
    VideoInfoHeader vih;
    if (sourceInfo.container != DvContainer::RawDv && VideoInfoHeader::Read(video.Format(), video.FormatLength(), vih))
        source.fourcc = FourccText(vih.bmiHeader.biCompression);
    // Each output pin is judged by its first media type. Pins without a type, with another major
    // type or with a format block that cannot be read add nothing, so the list holds one entry per
    // readable audio stream.
    for (CBasePin* pin : m_splitter->EnumPins()) {
        if (pin->Direction() != PINDIR_OUTPUT) continue;
        const std::vector<CMediaType> types = pin->EnumMediaTypes();
        WaveFormatEx wfx;
        if (types.empty() || !(types.front().majortype == MEDIATYPE_Audio) ||
            !WaveFormatEx::Read(types.front().Format(), types.front().FormatLength(), wfx))
            continue;
        source.audio.push_back({wfx.wFormatTag, wfx.nSamplesPerSec, wfx.wBitsPerSample, wfx.nChannels});
    }
    return source;
}

// Compares device and inode rather than names, because one file can be reached by a symbolic link,
// a hard link or another spelling of its path. A planned path that does not exist yet cannot be a
// source and is passed over.
bool CConversionEngine::OverwritesSource(const std::vector<std::string>& paths)
{
    std::set<std::pair<dev_t, ino_t>> reads;
    for (const std::string& f : SourceFiles()) {
        struct stat st {};
        if (::stat(f.c_str(), &st) == 0) reads.insert({st.st_dev, st.st_ino});
    }
    for (const std::string& path : paths) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && reads.count({st.st_dev, st.st_ino}) > 0) return true;
    }
    return false;
}

bool CConversionEngine::WouldOverwriteSource(const std::string& targetPath, int32_t aviType, bool writeReference)
{
    std::vector<std::string> paths =
        PlannedFiles(targetPath, aviType, writeReference, DetectFileSystem(TargetDirectory(targetPath)));
    // The chosen name is added because a target split into parts does not have it in the plan:
    // "tape.avi" is then written as "tape_00.avi" and so on, yet choosing the source's own name
    // still counts as overwriting it.
    paths.insert(paths.begin(), targetPath);
    return OverwritesSource(paths);
}

// Collects the planner's inputs without asking the volume for its free space. Convert fills that
// in afterwards when checks are wanted; the calls that plan names do without it.
PlanFacts CConversionEngine::FactsFor(int32_t aviType, bool writeReference, FileSystemKind kind, bool skipChecks) const
{
    PlanFacts facts;
    facts.duration = sourceInfo.duration;
    facts.frameDuration = sourceInfo.frameDuration;
    facts.fileLength = sourceInfo.fileLength;
    facts.isReference = sourceInfo.isReference;
    facts.targetGrowth = TargetGrowthOf(m_splitter.get());
    facts.volume.kind = kind;
    facts.aviType = aviType;
    facts.reference = writeReference;
    facts.avi1PartDuration = m_avi1PartDuration;
    facts.avi2PartDuration = m_avi2PartDuration;
    facts.skipChecks = skipChecks;
    return facts;
}

// The leading :: picks the free function of the same name; without it this method would call
// itself.
std::string CConversionEngine::SegmentBaseName(const std::string& targetPath) { return ::SegmentBaseName(targetPath); }

// Describes a conversion of the entire source as one target with no range set, which ConvertParts
// reads as running from the start to the end.
std::vector<CConversionEngine::TargetRuns> CConversionEngine::WholeTarget(const std::string& targetPath,
                                                                          int32_t aviType, bool writeReference,
                                                                          FileSystemKind kind) const
{
    TargetRuns target;
    target.path = targetPath;
    // Planned with skipChecks set, as only the division into parts is wanted here. Convert puts
    // the planner's question separately, with the caller's own setting.
    target.parts = PlanConversion(FactsFor(aviType, writeReference, kind, true)).parts;
    // Whole frames in the source: a duration of 1000 at 40 per frame gives 25. A frame duration of
    // zero gives no frames instead of a division by zero.
    target.frames = sourceInfo.frameDuration > 0 ? sourceInfo.duration / sourceInfo.frameDuration : 0;
    target.extension = TargetExtensionOf(aviType);
    return {target};
}

// Turns each scene into a target with its own range; the parts were already decided when the
// scenes were planned and are taken over as they are.
std::vector<CConversionEngine::TargetRuns> CConversionEngine::SceneTargets(const std::vector<SceneFile>& scenes,
                                                                           int32_t aviType) const
{
    std::vector<TargetRuns> targets;
    const int64_t f = std::max<int64_t>(sourceInfo.frameDuration, 1);
    for (const SceneFile& scene : scenes) {
        const PartRange& range = scene.target.range;
        // A range's stop is the start of its last frame, hence the added one: from 400 to 800 at
        // 40 per frame is 400 / 40 + 1 = 11 frames. The frame duration is raised to at least 1
        // above, so the division holds without a probed source.
        targets.push_back(
            {scene.path, range, scene.target.parts, (range.stop - range.start) / f + 1, TargetExtensionOf(aviType)});
    }
    return targets;
}

// Names the files the conversion itself writes: the target or its parts, then the numbered
// segments of a reference target. Reports and subtitles are added by WithReports, because failing
// to write those does not fail the conversion.
std::vector<std::string> CConversionEngine::PlannedFiles(const std::vector<TargetRuns>& targets,
                                                         bool writeReference) const
{
    std::vector<std::string> files;
    for (const TargetRuns& target : targets) {
        if (target.parts.empty()) files.push_back(target.path);
        for (size_t i = 0; i < target.parts.size(); ++i)
            files.push_back(PartFileName(target.path, static_cast<int>(i), target.extension));
        const std::string base = SegmentBaseName(target.path);
        if (writeReference && base.size() >= 3 && m_converter) {
            // The number of segments follows from the frame count and the converter's frame size,
            // which is why m_converter is tested first.
            const int64_t segments = SegmentFileCount(target.frames, m_converter->FrameBytes());
            for (int64_t n = 0; n < segments; ++n) files.push_back(SegmentFileName(base, n));
        }
    }
    return files;
}

// Adds the names of the reports and subtitles that are switched on to the plan. A subtitle name is
// listed even though WriteSubtitles may find no times and write none; Convert needs the names
// early, to note what already stands there.
std::vector<std::string> CConversionEngine::WithReports(std::vector<std::string> planned,
                                                        const std::vector<TargetRuns>& targets,
                                                        bool writeReference) const
{
    // The reports go beside the target files: the parts, or a reference target's AVI; so do the subtitles.
    std::vector<std::string> files;
    for (const TargetRuns& target : targets) {
        if (target.parts.empty() || writeReference) files.push_back(target.path);
        if (!writeReference)
            for (size_t i = 0; i < target.parts.size(); ++i)
                files.push_back(PartFileName(target.path, static_cast<int>(i), target.extension));
    }
    if (m_fixity.frameMd5)
        for (const std::string& file : files) planned.push_back(FrameMd5Name(file));
    if (m_subtitles)
        for (const std::string& file : files) planned.push_back(SubtitleName(file));
    return planned;
}

std::vector<std::string> CConversionEngine::PlannedFiles(const std::string& targetPath, int32_t aviType,
                                                         bool writeReference, FileSystemKind kind)
{
    return PlannedFiles(WholeTarget(targetPath, aviType, writeReference, kind), writeReference);
}

std::vector<std::string> CConversionEngine::PlannedFiles(const std::string& targetPath, TargetFormat format)
{
    const TargetFormatRow* row = FindTargetFormat(format);
    if (!m_converter || row == nullptr) return {};
    // The file system is looked up because it is one of the facts that decide whether the target
    // is divided, and so which names come out.
    const std::vector<TargetRuns> targets =
        WholeTarget(targetPath, row->aviType, row->reference, DetectFileSystem(TargetDirectory(targetPath)));
    return WithReports(PlannedFiles(targets, row->reference), targets, row->reference);
}

std::vector<std::string> CConversionEngine::PlannedFiles(const std::vector<SceneFile>& scenes, TargetFormat format)
{
    const TargetFormatRow* row = FindTargetFormat(format);
    if (!m_converter || row == nullptr) return {};
    // No file system is looked up here: each scene already carries its parts, decided by
    // PlanScenesOf.
    const std::vector<TargetRuns> targets = SceneTargets(scenes, row->aviType);
    return WithReports(PlannedFiles(targets, row->reference), targets, row->reference);
}

// An empty optional means no source is probed or the format is unknown. The checks are skipped as
// in WholeTarget; Convert puts the planner's questions later, through SceneQuestion.
std::optional<std::vector<SceneTarget>> CConversionEngine::PlanScenesOf(const std::vector<DvScene>& scenes,
                                                                        const std::vector<int>& selected,
                                                                        TargetFormat format,
                                                                        const std::string& targetDirectory)
{
    const TargetFormatRow* row = FindTargetFormat(format);
    if (!m_converter || row == nullptr) return std::nullopt;
    return PlanScenes(scenes, selected,
                      FactsFor(row->aviType, row->reference, DetectFileSystem(targetDirectory), true));
}

// Tells whether the file now at the path is one of those noted in m_mayReplace. Device and inode
// are compared, so another file that has since taken the same name is not covered by the earlier
// consent.
bool CConversionEngine::MayReplace(const std::string& path) const
{
    struct stat st {};
    // lstat looks at a symbolic link itself, not at what it points to. With nothing at the path
    // the answer is false, so callers first find out whether something is there.
    if (::lstat(path.c_str(), &st) != 0) return false;
    for (const FileIdentity& file : m_mayReplace)
        if (file.device == st.st_dev && file.inode == st.st_ino) return true;
    return false;
}

// Sorts the volume into the classes the planner knows. FsUnknown means the name could not be had,
// FsOther that it was had but is not in the lists; names are compared exactly, in lower case.
FileSystemKind CConversionEngine::DetectFileSystem(const std::string& directory)
{
    std::string name;
    if (directory.empty() || !m_volumes.FileSystemName(directory, &name)) return FsUnknown;
    if (name == "vfat" || name == "msdos" || name == "fat") {
        uint64_t total = 0;
        // A FAT volume whose size cannot be read, or whose size is exactly the limit, is classed
        // as FsFat; one must be known to be larger to count as FsFat32.
        if (!m_volumes.TotalBytes(directory, &total) || total <= kFatVolumeLimit) return FsFat;
        return FsFat32;
    }
    if (name == "ntfs" || name == "ntfs3" || name == "ntfs-3g") return FsNtfs;
    static const char* const kLargeFile[] = {"exfat", "ext2",  "ext3",    "ext4",   "xfs",    "btrfs",  "zfs",
                                             "f2fs",  "tmpfs", "jfs",     "nilfs2", "bcachefs", "reiserfs", "overlay"};
    for (const char* fs : kLargeFile)
        if (name == fs) return FsLargeFile;
    return FsOther;
}

ConversionResult CConversionEngine::PlanAndConvert(const std::string& targetPath, const Guid& outputSubtype,
                                                   int32_t aviType, bool writeReference, IProgressDisplay* progress,
                                                   bool skipChecks)
{
    return Conversion(targetPath, nullptr, outputSubtype, aviType, writeReference, progress, skipChecks, nullptr);
}

ConversionResult CConversionEngine::ConvertScenes(const std::vector<SceneFile>& scenes, TargetFormat format,
                                                  IProgressDisplay* progress, bool skipChecks,
                                                  std::shared_ptr<const CDvTapeLog> tape)
{
    const TargetFormatRow* row = FindTargetFormat(format);
    // The empty list is turned away before front() is used below. The outcome is reset here
    // because Conversion, which otherwise does so, is not reached.
    if (row == nullptr || scenes.empty()) {
        m_outcome = {};
        m_outcome.message = MessageFor(Failed, 0);
        return Failed;
    }
    // The first scene's path stands for the whole set; it supplies the directory, and Convert
    // refuses scenes that lie in any other.
    return Conversion(scenes.front().path, &scenes, row->subtype, row->aviType, row->reference, progress, skipChecks,
                      std::move(tape));
}

// Wraps Convert for whole targets and scenes alike: clears what the last conversion left, runs it,
// then completes m_outcome with the log, message, referenced files and damage. Convert and the
// methods below it put causes and written files into m_outcome as they go, so it must be reset
// before them.
ConversionResult CConversionEngine::Conversion(const std::string& targetPath, const std::vector<SceneFile>* scenes,
                                               const Guid& outputSubtype, int32_t aviType, bool writeReference,
                                               IProgressDisplay* progress, bool skipChecks,
                                               std::shared_ptr<const CDvTapeLog> tape)
{
    CNoProgress noProgress;
    referencedFiles.clear();
    m_outcome = {};
    // A log given is the source's already; the runs need not gather another, unless the subtitles are
    // made from what they pass.
    m_tape = (m_tapeLogging && !tape) || m_subtitles ? std::make_shared<CDvTapeLog>() : nullptr;
    m_verifyFailed = false;
    m_outcome.result = Convert(targetPath, scenes, outputSubtype, aviType, writeReference,
                               progress ? *progress : noProgress, skipChecks);
    if (m_tape && !m_tape->Empty()) m_outcome.tape = std::move(m_tape);
    // With subtitles on, a log can be given and another gathered; the given one comes last and so
    // is the one handed back.
    if (tape && !tape->Empty()) m_outcome.tape = std::move(tape);
    m_tape.reset();
    // A failed read-back also ends as Failed, so the flag is needed to give it its own message.
    m_outcome.message = m_verifyFailed ? LocalText(res::kStrVerifyFailed) : MessageFor(m_outcome.result, filterError);
    m_outcome.referenced = referencedFiles;
    m_outcome.damage = sourceInfo.damage;
    return m_outcome.result;
}

ConversionResult CConversionEngine::Convert(const std::string& targetPath, const std::vector<SceneFile>* scenes,
                                            const Guid& outputSubtype, int32_t aviType, bool writeReference,
                                            IProgressDisplay& window, bool skipChecks)
{
    // Both durations are divisors or limits further down, so zero or negative values end the
    // conversion before any planning.
    if (!m_converter || sourceInfo.duration <= 0 || sourceInfo.frameDuration <= 0) return Failed;
    // Every target goes to one directory: a scene's is its whole target's.
    const std::string directory = TargetDirectory(targetPath);
    if (scenes)
        for (const SceneFile& scene : *scenes)
            if (TargetDirectory(scene.path) != directory) return Failed;
    const FileSystemKind kind = DetectFileSystem(directory);
    const std::vector<TargetRuns> targets =
        scenes ? SceneTargets(*scenes, aviType) : WholeTarget(targetPath, aviType, writeReference, kind);
    const std::vector<std::string> files = PlannedFiles(targets, writeReference);
    // Writing over the file being read destroys it; nothing is opened for writing then.
    std::vector<std::string> written = files;
    written.insert(written.begin(), targetPath);
    if (OverwritesSource(written)) return Failed;

    // A directory that is not there (or cannot be named) is that, never a full volume or a question.
    struct stat st {};
    // One value tells all three cases: the error of stat itself, 0 for a directory, ENOTDIR for
    // anything else. Only a nonzero value enters the block.
    if (const int error = ::stat(directory.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR) {
        m_outcome.cause = {directory, error, {}};
        return Failed;
    }
    // A final name that holds what no conversion may replace (a directory, a device, a file another run is
    // writing, a file nobody agreed to give up) fails the conversion before anything is written.
    const std::vector<std::string> planned = WithReports(files, targets, writeReference);
    // The consent to replace files is fixed here, before writing. It is either the list the caller
    // set or whatever stands at the planned names now. In the second case existing files pass the
    // check below, but a file that appears during the run is not on the list, and MayReplace
    // refuses it at the commit.
    m_mayReplace.clear();
    if (m_replaceable) {
        m_mayReplace = *m_replaceable;
    } else {
        for (const std::string& path : planned)
            if (FileIdentity file; IdentityOf(path, &file)) m_mayReplace.push_back(file);
    }
    // Runs over the target files without the reports and subtitles. Those are checked when they
    // are written, where a refusal is noted beside the result instead of failing the conversion.
    for (const std::string& path : files) {
        int error = ReplaceableAs(path);
        if (FileIdentity existing; error == 0 && IdentityOf(path, &existing) && !MayReplace(path)) error = EEXIST;
        if (error != 0) {
            m_outcome.cause = {path, error, {}};
            return Failed;
        }
    }
    // A raw DV stream holds only the audio its frames carry: a source whose audio beside them is another
    // would lose it, and is refused before anything is asked or written.
    if (aviType == kNoAvi) {
        const ProbedGraph probed{m_splitter, m_converter, m_reader, m_seeking};
        if (LocalText reason = CheckFramesCarryAudio(*m_graph, probed, sourceInfo); !reason.Empty()) {
            m_outcome.cause = {SourcePath(), 0, std::move(reason)};
            return Failed;
        }
    }
    PlanFacts facts = FactsFor(aviType, writeReference, kind, skipChecks);
    // The free space is asked for only when checks are wanted; freeKnown keeps a failed query
    // apart from a full volume.
    if (!skipChecks) facts.volume.freeKnown = m_volumes.FreeBytes(directory, &facts.volume.freeBytes);
    std::vector<SceneTarget> sceneTargets;
    if (scenes)
        for (const SceneFile& scene : *scenes) sceneTargets.push_back(scene.target);
    const ConversionResult question = scenes ? SceneQuestion(sceneTargets, facts) : PlanConversion(facts).question;
    // Anything but Success is a question for the caller and comes back as the result. Nothing has
    // been staged or written by then, so the conversion can be started anew with the answer.
    if (question != Success) return question;

    // The times start unknown, and the bar where the source begins.
    m_progress = {};
    m_progress.timed = true;
    window.Show(m_progress);
    // Taken after the checks and questions, so the elapsed time counts the conversion alone. Every
    // run of this conversion gets the same start through its RunPlace.
    startTick = m_ticks.Now();

    RunRequest request;
    request.outputSubtype = outputSubtype;
    request.aviType = aviType;
    request.writeReference = writeReference;
    request.progress = &window;
    // The pool is the conversion's: its digests are read back after the targets are in place.
    std::optional<CHashPool> pool;
    if (m_fixity.frameMd5 || m_fixity.verify) pool.emplace(m_fixity.md5);
    request.digests = pool ? &*pool : nullptr;
    ConversionResult result = Success;
    // Each target is staged, put in place and proved before the next begins; one that keeps nothing ends
    // the conversion, with the targets before it in place.
    for (const TargetRuns& target : targets) {
        // Digests and frame ranges belong to one target. Without clearing them, the next target
        // would write and prove the files of the one before again.
        m_runDigests.clear();
        m_runFrames.clear();
        CStagedFiles staged;
        // RunConversion finds the staging area through this member. It points at a local of this
        // loop pass, so it is set back to null as soon as the parts are done. m_runShort is reset
        // beside it because runs only ever set it.
        m_staging = &staged;
        m_runShort = false;
        ConversionResult targetResult = ConvertParts(target, request);
        m_staging = nullptr;
        // A source that lost chunks converts as far as it can, every part of it, and is never a success.
        if (targetResult == Success && SourceLostData()) {
            NoteSourceCause();
            targetResult = Incomplete;
        }
        // Settle appends what it put in place, so a longer list shows that an incomplete target
        // was kept and not discarded.
        const size_t before = m_outcome.written.size();
        targetResult = Settle(targetResult, staged);
        const bool kept = targetResult == Success || (targetResult == Incomplete && m_outcome.written.size() > before);
        if (m_subtitles && kept) WriteSubtitles();
        if (pool && kept) targetResult = ProveTargets(targetResult, *pool, window);
        // A later success does not wipe out an earlier shortfall. If the second of three scenes is
        // incomplete but kept, the third is still converted and the whole is Incomplete; if the
        // second kept nothing, the third is not begun.
        if (targetResult != Success) result = targetResult;
        if (targetResult != Success && targetResult != Incomplete) break;
        if (!kept) break;
    }
    if (scenes || targets.front().parts.empty()) {
        m_progress.total = m_ticks.Now() - startTick;
        m_progress.position = sourceInfo.duration;
        m_progress.percent = 100;
        window.Show(m_progress);
    }
    return result;
}

// Runs the graph once for an undivided target, or once per part, reusing the request with a new
// path and range each time. All files go to the same staging area, so the parts are settled
// together.
ConversionResult CConversionEngine::ConvertParts(const TargetRuns& target, RunRequest& request)
{
    if (target.parts.empty()) {
        request.targetPath = target.path;
        // A range ends at its last frame's start; one that ends at 0 is the source's first frame alone,
        // not the whole source a stop of 0 would say.
        request.start = target.range ? target.range->start : 0;
        request.stop = target.range ? std::max<int64_t>(target.range->stop, 1) : 0;
        return RunConversion(request);
    }
    ConversionResult result = Success;
    for (size_t i = 0; i < target.parts.size(); ++i) {
        request.targetPath = PartFileName(target.path, static_cast<int>(i), target.extension);
        request.start = target.parts[i].start;
        // A stop of 0 would mean the end of the source here too, so a part that ends at the first
        // frame gets 1.
        request.stop = std::max<int64_t>(target.parts[i].stop, 1);
        const ConversionResult partResult = RunConversion(request);
        // A part that holds every frame the damaged source still has is followed by the next one.
        if (partResult == Incomplete && !m_runShort) {
            // Remembered across the remaining parts: if part 1 of 3 is incomplete in this way and
            // the others succeed, the result is Incomplete. Any other failure, a short run
            // included, returns at once and leaves the later parts unmade.
            result = Incomplete;
            continue;
        }
        if (partResult != Success) return partResult;
    }
    return result;
}

// Decides the fate of a target's staged files: in place after a success or a complete pass over a
// damaged source, discarded otherwise. Called once per target, after its last run.
ConversionResult CConversionEngine::Settle(ConversionResult result, CStagedFiles& staged)
{
    const bool keep = result == Success || (result == Incomplete && !m_runShort);
    if (!keep) {
        // A file someone else removed, replaced or cut is why the run went wrong, before any write error it
        // caused; a cancelled run says only that it was cancelled.
        const CStagedFiles::Failure failure = staged.Check();
        if (result != Cancelled && failure.finding != CStagedFiles::Finding::Intact) {
            m_outcome.cause = CauseOf(failure);
            // FilterFailed stays as it is, though the cause now names the file; other results
            // become Failed.
            if (result != FilterFailed) result = Failed;
        }
        staged.Discard();
        return result;
    }
    CStagedFiles::Failure failure;
    const bool committed = staged.Commit([this](const std::string& path) { return MayReplace(path); }, &failure);
    // Read whether or not the commit succeeded: files already in place when a later one failed are
    // listed too, so the caller knows about them even when the result is Failed.
    for (const FileIdentity& file : staged.Committed()) {
        m_outcome.written.push_back(file);
        writtenFiles.push_back(file.path);
    }
    if (committed) return result;
    m_outcome.cause = CauseOf(failure);
    return Failed;
}

// Writes the frame reports, then reads the target's files back and compares them with the digests
// taken during the runs. Called only for a target that was kept, since it opens the files under
// their final names.
ConversionResult CConversionEngine::ProveTargets(ConversionResult result, CHashPool& pool, IProgressDisplay& window)
{
    // The reports describe what was written, kept targets of an incomplete conversion too; none can undo
    // the conversion, which stands whatever becomes of them.
    if (m_fixity.frameMd5)
        for (const RunDigests& run : m_runDigests) WriteFrameMd5(run.targetFile, run.file);
    // An incomplete target keeps its result and is not read back.
    if (!m_fixity.verify || result != Success) return result;
    if (m_beforeVerifying) m_beforeVerifying(m_outcome.written);
    FixityOutcome& fixity = m_outcome.fixity;
    for (const RunDigests& run : m_runDigests) {
        // The frame digests are optional, hence the null pointer when a run gave none. The display
        // is polled for a cancel during the read-back as well.
        const ReadBackFinding found = ReadBackAndCompare(run.targetFile, run.file, run.frames ? &*run.frames : nullptr,
                                                         pool, [&window] { return window.TakeCancel(); });
        // The targets stay in place; without their read-back they are not a Success.
        if (found.cancelled) return Cancelled;
        if (!found.equal) {
            m_outcome.cause = found.difference;
            m_verifyFailed = true;
            return Failed;
        }
        // Summed over the runs and, as m_outcome lasts for the whole conversion, over its targets.
        fixity.frames += found.frames;
        fixity.audioBytes += found.audioBytes;
    }
    // With no digests there was nothing to compare, so the loop above proved nothing; that counts
    // as a failed verification, not a passed one.
    fixity.verified = !m_runDigests.empty();
    if (!fixity.verified) {
        m_verifyFailed = true;
        return Failed;
    }
    return result;
}

// Writes one report through a staging area of its own. Each way to fail adds an entry to
// fixity.unwritten and returns before the report is listed, so reports and writtenFiles name only
// what was committed.
void CConversionEngine::WriteFrameMd5(const std::string& targetFile, const FileDigests& digests)
{
    FixityOutcome& fixity = m_outcome.fixity;
    const std::string path = FrameMd5Name(targetFile);
    // What stands at the name and may not be replaced is said, as a planned file's would be.
    int error = ReplaceableAs(path);
    if (FileIdentity existing; error == 0 && IdentityOf(path, &existing) && !MayReplace(path)) error = EEXIST;
    if (error != 0) {
        fixity.unwritten.push_back({path, error, {}});
        return;
    }
    CStagedFiles staged;
    CFile* file = staged.Create(path, CFile::Hint::Sequential);
    if (file == nullptr) {
        fixity.unwritten.push_back({path, staged.LastError(), {}});
        return;
    }
    // The lines go out in blocks: an hour's report is some ten megabytes.
    std::string block = FrameMd5Header(digests, std::string("Zelmar ") + ZELMAR_VERSION);
    int64_t at = 0;
    bool written = true;
    // Once a write fails, written stays false and the && skips all later writes, so LastError
    // below still belongs to the write that failed. The offset moves on by the length of each
    // block: after a first block of 65,600 bytes the next goes to 65,600.
    const auto flush = [&] {
        written = written && file->WriteAt(at, block.data(), block.size());
        at += static_cast<int64_t>(block.size());
        block.clear();
    };
    const bool told = EachFrameMd5Packet(digests, [&](const FrameMd5Packet& packet) {
        block += FrameMd5Line(packet);
        if (block.size() >= 64 * 1024) flush();
    });
    // Writes what is left under the 64 KB mark; for a short report that is everything, header
    // included.
    flush();
    // Digests that cannot give every packet are reported ahead of a write error, and the partial
    // text is not committed.
    if (!told) {
        fixity.unwritten.push_back({path, 0, LocalText(res::kStrDigestsIncomplete)});
        return;
    }
    if (!written) {
        fixity.unwritten.push_back({path, file->LastError(), {}});
        return;
    }
    CStagedFiles::Failure failure;
    if (!staged.Commit([this](const std::string& name) { return MayReplace(name); }, &failure)) {
        fixity.unwritten.push_back(CauseOf(failure));
        return;
    }
    fixity.reports.push_back(path);
    writtenFiles.push_back(path);
}

// Writes a small text in one piece and commits it. An empty result means success; otherwise it is
// the cause, which the caller files where it belongs.
std::optional<FailureCause> CConversionEngine::PutTextFile(const std::string& path, const std::string& text)
{
    // What stands at the name and may not be replaced is said, as a planned file's would be.
    int error = ReplaceableAs(path);
    if (FileIdentity existing; error == 0 && IdentityOf(path, &existing) && !MayReplace(path)) error = EEXIST;
    if (error != 0) return FailureCause{path, error, {}};
    CStagedFiles staged;
    CFile* file = staged.Create(path, CFile::Hint::Sequential);
    if (file == nullptr) return FailureCause{path, staged.LastError(), {}};
    if (!file->WriteAt(0, text.data(), text.size())) return FailureCause{path, file->LastError(), {}};
    CStagedFiles::Failure failure;
    if (!staged.Commit([this](const std::string& name) { return MayReplace(name); }, &failure)) return CauseOf(failure);
    return std::nullopt;
}

// Makes one subtitle file for each run of the target just settled. It reads the log this
// conversion gathers, not one handed in: Conversion creates m_tape whenever subtitles are on.
// Failures are noted in the outcome and do not change the result.
void CConversionEngine::WriteSubtitles()
{
    SubtitlesOutcome& subtitles = m_outcome.subtitles;
    for (const RunFrames& run : m_runFrames) {
        // Each frame of the target file at its place from the first, gaps (frames the source lost) undated.
        std::vector<std::optional<DvRecordingTime>> times;
        const std::vector<DvFrameRecord>& records = m_tape->Frames();
        // The log grows through all runs, so from and to cut out this run's records; the second
        // bound guards against a range longer than the log.
        for (size_t r = run.from; r < run.to && r < records.size(); ++r) {
            const int64_t at = records[r].index - run.firstIndex;
            // Skips a frame whose place is already filled, and one before the first, whose place
            // would be negative; the cast below therefore gets no negative value. With a first
            // index of 100, records 100, 101 and 104 give five places, of which the third and
            // fourth stay undated.
            if (at < static_cast<int64_t>(times.size())) continue;
            times.resize(static_cast<size_t>(at) + 1);
            times.back() = records[r].metadata.recorded;
        }
        const std::string text = RecordingSubtitles(times, sourceInfo.frameDuration);
        // No text means there was no recording time to show. The file is listed as undated, which
        // is kept apart from a failure to write.
        if (text.empty()) {
            subtitles.undated.push_back(run.targetFile);
            continue;
        }
        const std::string path = SubtitleName(run.targetFile);
        if (std::optional<FailureCause> failed = PutTextFile(path, text)) {
            subtitles.unwritten.push_back(std::move(*failed));
            continue;
        }
        subtitles.files.push_back(path);
        writtenFiles.push_back(path);
    }
}

// Names the source itself as the cause. A chunk that contradicts the container is the more exact
// finding and goes first, with its offset; the damage found by the probe comes next. With neither,
// a cause noted earlier stands.
void CConversionEngine::NoteSourceCause()
{
    const std::vector<std::string> files = SourceFiles();
    if (files.empty()) return;
    auto* report = dynamic_cast<ISplitterReport*>(m_splitter.get());
    const int64_t bad = report ? report->Delivered().badChunkOffset : -1;
    if (bad >= 0)
        m_outcome.cause = {files.front(), 0, LocalText(res::kStrChunkContradicts, {std::to_string(bad)})};
    else if (!sourceInfo.damage.Empty())
        m_outcome.cause = {files.front(), 0, sourceInfo.damage};
}

// A splitter that cannot report its losses counts as having lost data, so Convert does not call
// such a conversion a Success without proof.
bool CConversionEngine::SourceLostData() const
{
    auto* report = dynamic_cast<ISplitterReport*>(m_splitter.get());
    return report == nullptr || report->LostData();
}

// Runs the graph once for one file and spreads what came of it over the members that Convert,
// Settle, ProveTargets and WriteSubtitles read. It needs a probed graph; after a run that cleared
// the graph, the next call fails at the first test.
ConversionResult CConversionEngine::RunConversion(const RunRequest& request)
{
    CNoProgress noProgress;
    if (!m_converter || !m_seeking) return Failed;
    const ProbedGraph probed{m_splitter, m_converter, m_reader, m_seeking};
    RunPlace place;
    place.staging = m_staging;
    place.referencedFiles = &referencedFiles;
    place.sourcePath = SourcePath();
    place.startTick = startTick;
    place.tapeLog = m_tape.get();
    // The log's length before the run marks where this run's records begin. If one run logs 250
    // frames and the next 250 more, their ranges are 0 to 250 and 250 to 500.
    const size_t logged = m_tape ? m_tape->Frames().size() : 0;
    GraphRunOutcome run = CGraphRun(*m_graph, probed, sourceInfo, m_ticks)
                              .Run(request, place, request.progress ? *request.progress : noProgress, m_progress);
    // The start time divided by the frame duration gives the source index of the file's first
    // frame, from which WriteSubtitles counts its places.
    if (m_tape && sourceInfo.frameDuration > 0)
        m_runFrames.push_back(
            {request.targetPath, request.start / sourceInfo.frameDuration, logged, m_tape->Frames().size()});
    if (run.fileDigests)
        m_runDigests.push_back({request.targetPath, std::move(*run.fileDigests), std::move(run.frameDigests)});
    filterError = run.filterError;
    copies = run.copies;
    segmentCopies = run.segmentCopies;
    // Replaced only when this run has a cause of its own, so that a later run without one does not
    // erase it.
    if (run.cause) m_outcome.cause = *run.cause;
    // Staged files are listed once they are in place.
    if (!m_staging && run.targetCreated) writtenFiles.push_back(request.targetPath);
    if (run.sourceIncomplete) NoteSourceCause();
    // Set and not cleared here: ConvertParts and Settle read it after the run, and Convert resets
    // it for each target.
    if (run.leftBehind) m_runShort = true;
    // Comes after NoteSourceCause, which still needs the splitter and the reader that clearing
    // releases.
    if (run.graphCleared) ClearGraph();
    return run.result;
}
