// Probe, graph helpers, planning and splitting, and the run loop of the conversion engine.
#include "engine/ConversionEngine.h"

#include "engine/RunClock.h"
#include "engine/SourceRefusal.h"
#include "engine/TargetFormats.h"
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

// Stands in when a caller gives no progress window.
class CNoProgress final : public IProgressWindow {
public:
    int SetPercent(int) override { return 0; }
    bool TakeCancel() override { return false; }
    void SetItemText(int, const std::string&) override {}
};

// Video chunks looked at for the first frame. A source whose first chunks hold none is judged by its
// headers, as one without frames is: its damage is said elsewhere, and the probe stays cheap.
constexpr size_t kFrameSystemChunks = 16;

// The TV system the DIF header of the source's first DV frame names, once for the description, the
// frame size and the buffers: the DV splitter read it from the frame it opened with; in an AVI it is
// read from the first chunk of the delivered video stream that holds a frame. None when there is none.
DvSystem FrameSystemOf(CBaseFilter* splitter, IAsyncReader* reader)
{
    if (auto* dv = dynamic_cast<CDvSplitterFilter*>(splitter)) return dv->System();
    auto* avi = dynamic_cast<CAviSplitterFilter*>(splitter);
    if (avi == nullptr || reader == nullptr) return DvSystem::None;
    for (const AviStreamInfo& stream : avi->FileInfo().streams) {
        // The splitter delivers the first video stream with a readable format and chunks.
        BitmapInfoHeader bih;
        if (stream.fccType != MakeFourcc("vids") || stream.chunks.empty() ||
            !BitmapInfoHeader::Read(stream.format.data(), stream.format.size(), bih))
            continue;
        uint8_t head[kDvHeaderBytes];
        const size_t chunks = std::min(stream.chunks.size(), kFrameSystemChunks);
        for (size_t i = 0; i < chunks; ++i) {
            const AviChunkRef& chunk = stream.chunks[i];
            long read = 0;
            if (chunk.size < sizeof head ||
                reader->SyncRead(chunk.offset, static_cast<long>(sizeof head), head, &read) != S_OK)
                continue;
            if (const DvSystem system = DvSystemOfFrameHeader(head, sizeof head); system != DvSystem::None)
                return system;
        }
        return DvSystem::None;
    }
    return DvSystem::None;
}

}  // namespace

CConversionEngine::CConversionEngine(IVolumeServices& volumes, ITickSource& ticks)
    : m_volumes(volumes), m_ticks(ticks), m_graph(std::make_unique<CFilterGraph>())
{
}

CConversionEngine::~CConversionEngine()
{
    ClearGraph();
    referencedFiles.clear();
}

void CConversionEngine::ClearGraph()
{
    m_graph->Stop();
    m_seeking = nullptr;
    m_splitter.reset();
    m_reader = nullptr;
    for (const FilterPtr& f : m_graph->Filters()) m_graph->RemoveFilter(f.get());
    m_converter.reset();
}

CBasePin* CConversionEngine::FindFreePin(CBaseFilter* filter, PIN_DIRECTION direction, bool connectedAllowed)
{
    if (filter == nullptr) return nullptr;
    for (CBasePin* pin : filter->EnumPins()) {
        if (pin->Direction() != direction) continue;
        CBasePin* peer = nullptr;
        if (connectedAllowed || pin->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED) return pin;
    }
    return nullptr;
}

CBasePin* CConversionEngine::FindFreePinByMajorType(CBaseFilter* filter, PIN_DIRECTION direction,
                                                    const Guid& majorType, bool connectedAllowed)
{
    if (filter == nullptr) return nullptr;
    for (CBasePin* pin : filter->EnumPins()) {
        if (pin->Direction() != direction) continue;
        CBasePin* peer = nullptr;
        if (!connectedAllowed && pin->ConnectedTo(&peer) != VFW_E_NOT_CONNECTED) continue;
        for (const CMediaType& mt : pin->EnumMediaTypes())
            if (mt.majortype == majorType) return pin;
    }
    return nullptr;
}

bool CConversionEngine::ConnectFirstFreePins(CBaseFilter* upstream, const Guid& upstreamMajor, CBaseFilter* downstream,
                                             const Guid& downstreamMajor)
{
    auto pick = [&](CBaseFilter* filter, const Guid& major, PIN_DIRECTION direction) {
        CBasePin* pin = nullptr;
        if (!(major == GUID_NULL)) pin = FindFreePinByMajorType(filter, direction, major, false);
        return pin ? pin : FindFreePin(filter, direction, false);
    };
    CBasePin* out = pick(upstream, upstreamMajor, PINDIR_OUTPUT);
    CBasePin* in = pick(downstream, downstreamMajor, PINDIR_INPUT);
    return out && in && m_graph->ConnectDirect(out, in, nullptr) == S_OK;
}

FilterPtr CConversionEngine::FindFilterByOutputType(const Guid& majorType, const Guid& subtype)
{
    for (const FilterPtr& f : m_graph->Filters())
        for (CBasePin* pin : f->EnumPins()) {
            if (pin->Direction() != PINDIR_OUTPUT) continue;
            CMediaType mt;
            if (pin->ConnectionMediaType(&mt) == S_OK && mt.formattype == FORMAT_VideoInfo &&
                mt.majortype == majorType && mt.subtype == subtype)
                return f;
        }
    return nullptr;
}

CBasePin* CConversionEngine::FindSourceReaderPin()
{
    for (const FilterPtr& f : m_graph->Filters()) {
        const auto pins = f->EnumPins();
        if (pins.size() == 1 && pins[0]->Direction() == PINDIR_OUTPUT) return pins[0];
    }
    return nullptr;
}

HRESULT CConversionEngine::RemoveDownstream(CBaseFilter* filter)
{
    if (filter == nullptr) return E_FAIL;
    for (CBasePin* pin : filter->EnumPins()) {
        CBasePin* peer = nullptr;
        if (pin->Direction() != PINDIR_OUTPUT || pin->ConnectedTo(&peer) != S_OK) continue;
        CBaseFilter* down = peer->Filter();
        RemoveDownstream(down);
        m_graph->RemoveFilter(down);
    }
    return S_OK;
}

std::string CConversionEngine::FailureCause::Reason() const
{
    return error != 0 ? SystemErrorText(error) : Render(what);
}

std::string CConversionEngine::FailureCause::Line() const
{
    const std::string reason = Reason();
    return reason.empty() ? std::string() : path + ": " + reason;
}

HRESULT CConversionEngine::Probe(const std::string& path)
{
    failureCause = {};
    if (ProbeSteps(path) == S_OK) return S_OK;
    // The refusal of a DV flavour names its own reason; anything else is looked for in the file.
    if (refusal.empty()) {
        SourceProblem problem = WhyNotConvertible(path);
        failureCause = {path, problem.error, std::move(problem.what)};
    }
    return E_FAIL;
}

HRESULT CConversionEngine::ProbeSteps(const std::string& path)
{
    ClearGraph();
    filterError = 0;
    // DV we recognise but do not convert is refused by name, before anything is rendered or written.
    dvAudioUnavailable.clear();
    refusal = RefusedDvFlavour(path);
    if (!refusal.empty()) return E_FAIL;
    const HRESULT rendered = m_graph->RenderFile(path);
    if (rendered != S_OK && rendered != VFW_S_AUDIO_NOT_RENDERED) {
        dvAudioUnavailable = m_graph->DvDecoderUnavailable();
        return E_FAIL;
    }
    auto fail = [this] {
        ClearGraph();
        return E_FAIL;
    };

    m_splitter = FindFilterByOutputType(MEDIATYPE_Video, MEDIASUBTYPE_KDVC);
    sourceInfo = SourceInfo();
    sourceInfo.videoSubtype = MEDIASUBTYPE_KDVC;
    if (!m_splitter) {
        m_splitter = FindFilterByOutputType(MEDIATYPE_Video, MEDIASUBTYPE_dvsd);
        sourceInfo.videoSubtype = MEDIASUBTYPE_dvsd;
    }
    if (!m_splitter) return fail();
    RemoveDownstream(m_splitter.get());
    if (auto* dv = dynamic_cast<CDvSplitterFilter*>(m_splitter.get()))
        sourceInfo.container = dv->Kind() == CDvSplitterFilter::Container::RawDv ? DvContainer::RawDv : DvContainer::Type1Avi;
    for (CBasePin* pin : m_splitter->EnumPins()) {
        if (pin->Direction() != PINDIR_OUTPUT) continue;
        const std::vector<CMediaType> types = pin->EnumMediaTypes();
        if (!types.empty() && types.front().majortype == MEDIATYPE_Audio) ++sourceInfo.audioStreams;
    }

    m_converter = std::make_shared<CConverterFilter>();
    m_converter->SetLocator(m_locator);
    m_graph->AddFilter(m_converter, "Korvast DV Converter");

    CBasePin* readerPin = FindSourceReaderPin();
    if (readerPin == nullptr) return fail();
    m_reader = QueryInterface<IAsyncReader>(readerPin);
    int64_t available = 0;
    if (m_reader == nullptr || m_reader->Length(&sourceInfo.fileLength, &available) != S_OK) return fail();
    sourceInfo.frameSystem = FrameSystemOf(m_splitter.get(), m_reader);
    m_converter->SetSourceVideo(sourceInfo.videoSubtype, sourceInfo.frameSystem);

    if (!ConnectFirstFreePins(m_splitter.get(), MEDIATYPE_Video, m_converter.get(), GUID_NULL)) return fail();

    CBasePin* videoPin = FindFreePinByMajorType(m_splitter.get(), PINDIR_OUTPUT, MEDIATYPE_Video, true);
    if (videoPin == nullptr) return fail();
    m_seeking = QueryInterface<IMediaSeeking>(videoPin);
    CMediaType mt;
    VideoInfoHeader vih;
    if (m_seeking == nullptr || videoPin->ConnectionMediaType(&mt) != S_OK || !mt.GetVideoInfo(vih)) return fail();
    sourceInfo.frameDuration = vih.AvgTimePerFrame;

    uint32_t caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
    if (m_seeking->CheckCapabilities(&caps) != S_OK || m_seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME) != S_OK ||
        m_seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME) != S_OK || m_seeking->GetDuration(&sourceInfo.duration) != S_OK)
        return fail();
    // A source without time cannot be measured; dividing by it is never an option.
    if (sourceInfo.duration <= 0) return fail();

    sourceInfo.isReference = IsReferenceDataRate(sourceInfo.fileLength, sourceInfo.duration);
    if (auto* report = dynamic_cast<ISplitterReport*>(m_splitter.get())) sourceInfo.damage = report->DamageReport();
    if (!sourceInfo.damage.empty() && onDamage) onDamage(path, sourceInfo.damage);
    return S_OK;
}

HRESULT CConversionEngine::Describe(std::string* text, uint32_t* flags) const
{
    if (text == nullptr || flags == nullptr) return E_POINTER;
    const SourceKind kind = KindOf(sourceInfo);
    std::string t = kind == SourceKind::MsdvSource           ? "Microsoft DV AVI"
                    : kind == SourceKind::KdvReferenceSource ? "Korvast Reference DV AVI"
                                                             : "Korvast DV AVI";
    if (sourceInfo.container == DvContainer::Type1Avi) t += " type 1";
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
    if (!sourceInfo.damage.empty()) t += sourceInfo.damage + "\r\n";
    *text = t;
    *flags = FlagsOf(sourceInfo);
    return S_OK;
}

HRESULT CConversionEngine::ProbeAndDescribe(const std::string& path, std::string* text, uint32_t* flags)
{
    if (Probe(path) != S_OK) return E_FAIL;
    Describe(text, flags);
    return S_OK;
}

ConversionResult CConversionEngine::ConvertToFormat(const std::string& targetPath, TargetFormat format,
                                                    IProgressWindow* progress, bool skipChecks)
{
    const TargetFormatRow* row = FindTargetFormat(format);
    if (row == nullptr) return Failed;
    return PlanAndConvert(targetPath, row->subtype, row->aviType, row->reference, progress, skipChecks);
}

std::string CConversionEngine::TargetDirectory(const std::string& targetPath)
{
    const size_t slash = targetPath.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : targetPath.substr(0, slash + 1);
}

std::string CConversionEngine::PartFileName(const std::string& targetPath, int index)
{
    const size_t nameStart = targetPath.rfind('/') == std::string::npos ? 0 : targetPath.rfind('/') + 1;
    const size_t nameLength = targetPath.size() - nameStart;
    const bool hasExtension = nameLength > 4 && targetPath[targetPath.size() - 4] == '.';
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "_%02d.avi", index);
    return (hasExtension ? targetPath.substr(0, targetPath.size() - 4) : targetPath) + suffix;
}

std::string CConversionEngine::SourcePath()
{
    CBasePin* readerPin = FindSourceReaderPin();
    auto* reader = readerPin ? dynamic_cast<CFileReaderFilter*>(readerPin->Filter()) : nullptr;
    return reader != nullptr && m_reader != nullptr ? reader->Path() : std::string();
}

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
            if (!path.empty() && names.insert(path).second && ::access(path.c_str(), F_OK) == 0) files.push_back(path);
        }
    }
    return files;
}

bool CConversionEngine::WouldOverwriteSource(const std::string& targetPath, int32_t aviType, bool writeReference)
{
    std::set<std::pair<dev_t, ino_t>> reads;
    for (const std::string& f : SourceFiles()) {
        struct stat st {};
        if (::stat(f.c_str(), &st) == 0) reads.insert({st.st_dev, st.st_ino});
    }
    auto isRead = [&](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && reads.count({st.st_dev, st.st_ino}) > 0;
    };
    if (isRead(targetPath)) return true;
    const FileSystemKind kind = DetectFileSystem(TargetDirectory(targetPath));
    for (const std::string& path : PlannedFiles(targetPath, aviType, writeReference, kind))
        if (isRead(path)) return true;
    return false;
}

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

std::string CConversionEngine::SegmentBaseName(const std::string& targetPath)
{
    // Records name their segment files by absolute path, so a reference reads the same from anywhere.
    return AbsolutePath(targetPath);
}

std::vector<std::string> CConversionEngine::PlannedFiles(const std::string& targetPath, int32_t aviType,
                                                         bool writeReference, FileSystemKind kind)
{
    std::vector<std::string> files;
    const size_t parts = PlanConversion(FactsFor(aviType, writeReference, kind, true)).parts.size();
    if (parts == 0) files.push_back(targetPath);
    for (size_t i = 0; i < parts; ++i) files.push_back(PartFileName(targetPath, static_cast<int>(i)));
    const std::string base = SegmentBaseName(targetPath);
    if (writeReference && base.size() >= 3 && m_converter && sourceInfo.frameDuration > 0) {
        const int64_t frames = sourceInfo.duration / sourceInfo.frameDuration;
        const int64_t segments = SegmentFileCount(frames, m_converter->FrameBytes());
        for (int64_t n = 0; n < segments; ++n) files.push_back(SegmentFileName(base, n));
    }
    return files;
}

std::vector<std::string> CConversionEngine::PlannedFiles(const std::string& targetPath, TargetFormat format)
{
    const TargetFormatRow* row = FindTargetFormat(format);
    if (!m_converter || row == nullptr) return {};
    return PlannedFiles(targetPath, row->aviType, row->reference, DetectFileSystem(TargetDirectory(targetPath)));
}

bool CConversionEngine::MayReplace(const std::string& path) const
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    for (const FileIdentity& file : m_mayReplace)
        if (file.device == st.st_dev && file.inode == st.st_ino) return true;
    return false;
}

FileSystemKind CConversionEngine::DetectFileSystem(const std::string& directory)
{
    std::string name;
    if (directory.empty() || !m_volumes.FileSystemName(directory, &name)) return FsUnknown;
    if (name == "vfat" || name == "msdos" || name == "fat") {
        uint64_t total = 0;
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
                                                   int32_t aviType, bool writeReference, IProgressWindow* progress,
                                                   bool skipChecks)
{
    CNoProgress noProgress;
    IProgressWindow& window = progress ? *progress : noProgress;
    referencedFiles.clear();
    lastWritten.clear();
    failureCause = {};
    if (!m_converter || sourceInfo.duration <= 0 || sourceInfo.frameDuration <= 0) return Failed;
    // Writing over the file being read destroys it; nothing is opened for writing then.
    if (WouldOverwriteSource(targetPath, aviType, writeReference)) return Failed;

    const std::string directory = TargetDirectory(targetPath);
    // A directory that is not there (or cannot be named) is that, never a full volume or a question.
    struct stat st {};
    if (const int error = ::stat(directory.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR) {
        failureCause = {directory, error, {}};
        return Failed;
    }
    const FileSystemKind kind = DetectFileSystem(directory);
    // A final name that holds what no conversion may replace (a directory, a device, a file another run is
    // writing, a file nobody agreed to give up) fails the conversion before anything is written.
    const std::vector<std::string> planned = PlannedFiles(targetPath, aviType, writeReference, kind);
    m_mayReplace.clear();
    if (m_replaceable) {
        m_mayReplace = *m_replaceable;
    } else {
        for (const std::string& path : planned)
            if (FileIdentity file; IdentityOf(path, &file)) m_mayReplace.push_back(file);
    }
    for (const std::string& path : planned) {
        int error = ReplaceableAs(path);
        if (FileIdentity existing; error == 0 && IdentityOf(path, &existing) && !MayReplace(path)) error = EEXIST;
        if (error != 0) {
            failureCause = {path, error, {}};
            return Failed;
        }
    }
    PlanFacts facts = FactsFor(aviType, writeReference, kind, skipChecks);
    if (!skipChecks) facts.volume.freeKnown = m_volumes.FreeBytes(directory, &facts.volume.freeBytes);
    const ConversionPlan plan = PlanConversion(facts);
    if (plan.question != Success) return plan.question;

    window.SetItemText(res::kElapsedText, "--:--:--");
    window.SetItemText(res::kRemainingText, "--:--:--");
    window.SetItemText(res::kTotalText, "--:--:--");
    startTick = m_ticks.Now();

    RunRequest request;
    request.outputSubtype = outputSubtype;
    request.aviType = aviType;
    request.writeReference = writeReference;
    request.progress = &window;
    CStagedFiles staged;
    m_staging = &staged;
    m_runShort = false;
    ConversionResult result = ConvertParts(targetPath, plan.parts, request);
    m_staging = nullptr;
    // A source that lost chunks converts as far as it can, every part of it, and is never a success.
    if (result == Success && SourceLostData()) {
        NoteSourceCause();
        result = Incomplete;
    }
    result = Settle(result, staged);
    if (plan.parts.empty()) {
        window.SetItemText(res::kTotalText, FormatTime(m_ticks.Now() - startTick));
        window.SetPercent(100);
    }
    return result;
}

ConversionResult CConversionEngine::ConvertParts(const std::string& targetPath, const std::vector<PartRange>& ranges,
                                                 RunRequest& request)
{
    if (ranges.empty()) {
        request.targetPath = targetPath;
        return RunConversion(request);
    }
    ConversionResult result = Success;
    for (size_t i = 0; i < ranges.size(); ++i) {
        request.targetPath = PartFileName(targetPath, static_cast<int>(i));
        request.start = ranges[i].start;
        request.stop = ranges[i].stop;
        const ConversionResult partResult = RunConversion(request);
        // A part that holds every frame the damaged source still has is followed by the next one.
        if (partResult == Incomplete && !m_runShort) {
            result = Incomplete;
            continue;
        }
        if (partResult != Success) return partResult;
    }
    return result;
}

ConversionResult CConversionEngine::Settle(ConversionResult result, CStagedFiles& staged)
{
    auto causeOf = [](const CStagedFiles::Failure& failure) {
        switch (failure.finding) {
        case CStagedFiles::Finding::Removed:
            return FailureCause{failure.path, 0, LocalText(res::kStrFileRemovedByOthers)};
        case CStagedFiles::Finding::Replaced:
            return FailureCause{failure.path, 0, LocalText(res::kStrFileReplacedByOthers)};
        case CStagedFiles::Finding::Changed:
            return FailureCause{failure.path, 0, LocalText(res::kStrFileChangedByOthers)};
        case CStagedFiles::Finding::Intact:
            break;
        }
        return FailureCause{failure.path, failure.error, {}};
    };
    const bool keep = result == Success || (result == Incomplete && !m_runShort);
    if (!keep) {
        // A file someone else removed, replaced or cut is why the run went wrong, before any write error it
        // caused; a cancelled run says only that it was cancelled.
        const CStagedFiles::Failure failure = staged.Check();
        if (result != Cancelled && failure.finding != CStagedFiles::Finding::Intact) {
            failureCause = causeOf(failure);
            if (result != FilterFailed) result = Failed;
        }
        staged.Discard();
        return result;
    }
    CStagedFiles::Failure failure;
    const bool committed = staged.Commit([this](const std::string& path) { return MayReplace(path); }, &failure);
    lastWritten = staged.Committed();
    for (const FileIdentity& file : lastWritten) writtenFiles.push_back(file.path);
    if (committed) return result;
    failureCause = causeOf(failure);
    return Failed;
}

// The run against what the source's recovered tables hold for its range: every frame and every audio byte,
// and no chunk whose header contradicted its table. A damaged header's figures never take part.
bool CConversionEngine::DeliveredWhole() const
{
    auto* report = dynamic_cast<ISplitterReport*>(m_splitter.get());
    return report != nullptr && report->Delivered().badChunkOffset < 0 && DeliveredAll();
}

bool CConversionEngine::DeliveredAll() const
{
    auto* report = dynamic_cast<ISplitterReport*>(m_splitter.get());
    if (report == nullptr) return false;
    const SplitterTally t = report->Delivered();
    return t.frames >= t.expectedFrames && t.audioBytes >= t.expectedAudioBytes;
}

void CConversionEngine::NoteSourceCause()
{
    const std::vector<std::string> files = SourceFiles();
    if (files.empty()) return;
    auto* report = dynamic_cast<ISplitterReport*>(m_splitter.get());
    const int64_t bad = report ? report->Delivered().badChunkOffset : -1;
    if (bad >= 0)
        failureCause = {files.front(), 0,
                        LocalText(res::kStrAsIs, {"the chunk at byte " + std::to_string(bad) +
                                                  " does not hold what the index says; the frame before it stands "
                                                  "in its place"})};
    else if (!sourceInfo.damage.empty())
        failureCause = {files.front(), 0, LocalText(res::kStrAsIs, {sourceInfo.damage})};
}

bool CConversionEngine::SourceLostData() const
{
    auto* report = dynamic_cast<ISplitterReport*>(m_splitter.get());
    return report == nullptr || report->LostData();
}

ConversionResult CConversionEngine::RunConversion(const RunRequest& request)
{
    CNoProgress noProgress;
    IProgressWindow& window = request.progress ? *request.progress : noProgress;
    if (!m_converter || !m_seeking) return Failed;
    CConverterFilter& converter = *m_converter;

    // 1. The converter's run settings, while the graph is stopped.
    ConverterRunSettings settings;
    settings.outputSubtype = request.outputSubtype;
    settings.outputFourcc = request.outputSubtype == MEDIASUBTYPE_KDVC ? MakeFourcc("KDVC") : MakeFourcc("dvsd");
    settings.writeReferences = request.writeReference && !request.targetPath.empty();
    // Records name their segment files by absolute path, so that they read the same from anywhere.
    settings.baseName = settings.writeReferences ? SegmentBaseName(request.targetPath) : std::string();
    settings.referencePath = SourcePath();
    settings.referencedFiles = &referencedFiles;
    settings.staging = m_staging;
    converter.SetRunSettings(settings);

    std::shared_ptr<CFileWriterFilter> writer;
    std::shared_ptr<CAviMuxFilter> mux;
    ConversionResult result = Failed;
    auto cleanUp = [&] {
        if (mux) copies = mux->Copies();
        segmentCopies = converter.Report().segmentCopies;
        writer.reset();
        mux.reset();
        RemoveDownstream(&converter);
        // The segment file still open went back to the staging as the output disconnected; the list and
        // the staging are the converter's for this run only.
        converter.SetRunSettings({});
        return result;
    };

    // 2. The range; a whole run covers the whole source again, whatever an earlier part left set.
    int64_t start = request.stop != 0 ? request.start : 0;
    int64_t stop = request.stop != 0 ? request.stop : sourceInfo.duration;
    if (m_seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning) != S_OK)
        return cleanUp();

    // 3.-4. File writer and multiplexer.
    writer = std::make_shared<CFileWriterFilter>();
    writer->SetStaging(m_staging);
    if (m_graph->AddFilter(writer, "FileWriter") != S_OK || writer->SetFileName(request.targetPath) != S_OK ||
        writer->SetMode(AM_FILE_OVERWRITE) != S_OK)
        return cleanUp();
    mux = std::make_shared<CAviMuxFilter>();
    if (m_graph->AddFilter(mux, "AVI Mux") != S_OK) {
        writer.reset();
        mux.reset();
        ClearGraph();
        return Failed;
    }
    // 5. Interleaving and the compatibility index; their outcomes do not matter.
    mux->put_Mode(INTERLEAVE_FULL);
    mux->SetOutputCompatibilityIndex(request.aviType == 1);

    // 6. Every connection is attempted, and every one is needed: the video, each audio stream the probe
    // found (none for a silent source), and the file.
    const bool video = ConnectFirstFreePins(&converter, GUID_NULL, mux.get(), GUID_NULL);
    bool audio = true;
    for (int i = 0; i < sourceInfo.audioStreams; ++i)
        audio = ConnectFirstFreePins(m_splitter.get(), MEDIATYPE_Audio, mux.get(), GUID_NULL) && audio;
    const bool file = ConnectFirstFreePins(mux.get(), GUID_NULL, writer.get(), GUID_NULL);
    if (!video || !audio || !file) return cleanUp();

    // 7.-8.
    IMediaSeeking* muxSeeking = QueryInterface<IMediaSeeking>(mux.get());
    if (muxSeeking == nullptr) return cleanUp();
    // Unstaged, the file writer creates the target at its name as the graph starts, before the streaming
    // thread (which creates segment files) runs; listed first, and taken back if starting failed before
    // creating it. Staged files are listed once they are in place.
    if (!m_staging) writtenFiles.push_back(request.targetPath);
    const HRESULT started = m_graph->Run();
    if (started != S_OK) {
        m_graph->Stop();
        // A target the writer could not create (a directory, a FIFO, a device, a file another run is
        // writing) is not this run's file, whatever stands at its name.
        if (writer->WriteError() != 0) failureCause = {request.targetPath, writer->WriteError(), {}};
        if (!m_staging && (writer->WriteError() != 0 || ::access(request.targetPath.c_str(), F_OK) != 0))
            writtenFiles.pop_back();
        result = static_cast<ConversionResult>(started);
        return cleanUp();
    }

    CRunClock clock(startTick, sourceInfo.duration);
    result = Success;
    long event = 0;
    HRESULT wait = m_graph->WaitForCompletion(100, &event);
    while (wait != S_OK) {
        if (window.TakeCancel()) {
            m_graph->Stop();
            result = Cancelled;
            break;
        }
        filterError = converter.ErrorId();
        if (filterError != 0) {
            m_graph->Stop();
            result = FilterFailed;
            break;
        }
        if (wait != E_ABORT) {
            m_graph->Stop();
            result = GraphFailed;
            break;
        }
        int64_t position = 0;
        if (muxSeeking->GetCurrentPosition(&position) == S_OK) {
            window.SetPercent(static_cast<int>((position + start) * 100 / sourceInfo.duration));
            clock.OnTimeout(position, start, m_ticks.Now(), window);
        }
        wait = m_graph->WaitForCompletion(100, &event);
    }

    int64_t finalPosition = 0;
    const bool havePosition = muxSeeking->GetCurrentPosition(&finalPosition) == S_OK;
    m_graph->Stop();
    FILTER_STATE state = State_Running;
    for (int i = 0; i < 100 && (m_graph->GetState(100, &state) != S_OK || state != State_Stopped); ++i) {
    }

    if (result == FilterFailed || result == GraphFailed || wait == S_OK) {
        if (const ConverterReport report = converter.Report(); !report.failedFile.empty())
            failureCause = {report.failedFile, report.failedErrno, report.failedReason};
        else if (writer->WriteError() != 0)
            failureCause = {request.targetPath, writer->WriteError(), {}};
    }
    if (wait == S_OK) {
        // A converter failure that ended the stream is the converter's message, not a graph failure.
        filterError = converter.ErrorId();
        if (filterError != 0)
            result = FilterFailed;
        else if (!havePosition || event != EC_COMPLETE)
            result = GraphFailed;
        else if (stop - sourceInfo.frameDuration > finalPosition + start || !DeliveredWhole()) {
            result = Incomplete;
            NoteSourceCause();
        }
    }
    // Only a run that reached its end with every frame and audio byte of the tables leaves nothing behind
    // that the source still holds; a chunk that contradicted its table is the source's loss, not the run's.
    if (result != Success &&
        !(result == Incomplete && stop - sourceInfo.frameDuration <= finalPosition + start && DeliveredAll()))
        m_runShort = true;
    return cleanUp();
}
