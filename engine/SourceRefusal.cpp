// Looks at the stream headers and the first frame of a source the probe could not take.
#include "engine/SourceRefusal.h"

#include "platform/media/AviParser.h"
#include "platform/media/ByteIo.h"
#include "platform/media/DvFormat.h"
#include "platform/media/DvSplitter.h"
#include "platform/media/MediaType.h"
#include "platform/system/File.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

#include <cerrno>

namespace {

// The system of the frame in chunk, or None when it cannot be read.
DvSystem FirstFrameSystem(IByteSource& source, const AviChunkRef& chunk)
{
    uint8_t head[kDvHeaderBytes];
    if (chunk.size < sizeof head || !source.ReadAt(chunk.offset, head, sizeof head)) return DvSystem::None;
    return ClassifyDvFrame(head, sizeof head, 0) == DvSystem::None ? DvSystem::None
                                                                  : ClassifyDvFrame(head, sizeof head, chunk.size);
}

bool IsOtherSystem(DvSystem system) { return system == DvSystem::Dv50 || system == DvSystem::Hd; }

// Whether a type-1 file's DV stream, as the DV splitter reads it, holds frames it converts: then a chunk
// of another flavour among them is a damaged frame of the stream, not its flavour.
bool HoldsConvertedType1Frames(IByteSource& source)
{
    AviFileInfo info;
    if (CDvSplitterFilter::ParseType1(source, info) != AviParseStatus::Ok) return false;
    const AviStreamInfo* dv = CDvSplitterFilter::Type1Stream(info);
    return dv != nullptr && !dv->chunks.empty() && DvFrameBytes(FirstFrameSystem(source, dv->chunks.front())) != 0;
}

// The headers and tables as the refusals read them: no DV chunk is larger than 8 MiB.
AviParseStatus ParseHeaders(IByteSource& source, AviFileInfo& info)
{
    AviParseOptions options;
    options.maxChunkSize = 8u * 1024 * 1024;
    return ParseAvi(source, info, options);
}

// A stream that can hold DV frames: video, or a type-1 DV AVI's interleaved stream.
bool IsVideoStream(const AviStreamInfo& si)
{
    return si.fccType == MakeFourcc("vids") || si.fccType == MakeFourcc("iavs") || si.fccType == MakeFourcc("ivas");
}

// The FOURCC that says what a video stream holds: the format's compression, else the handler.
uint32_t VideoFourcc(const AviStreamInfo& si)
{
    BitmapInfoHeader bih;
    return si.fccType == MakeFourcc("vids") && BitmapInfoHeader::Read(si.format.data(), si.format.size(), bih)
               ? bih.biCompression
               : si.fccHandler;
}

// Whether that FOURCC is one of the DV formats converted (a type-1 stream always holds DV).
bool IsConvertedDv(const AviStreamInfo& si, uint32_t fourcc)
{
    const Guid subtype = DvSubtypeForFourcc(fourcc);
    return si.fccType != MakeFourcc("vids") || subtype == MEDIASUBTYPE_dvsd || subtype == MEDIASUBTYPE_KDVC;
}

// Whether a video stream's header gives its frames a duration the AVI splitter takes: rate and scale, or
// the main header's time per frame where either is 0, giving more than nothing and at most 100 s a frame.
bool HasFrameRate(const AviStreamInfo& si, uint32_t microSecPerFrame)
{
    constexpr uint64_t kUnitsPerSecond = 10000000;
    constexpr uint64_t kLongestFrame = 100 * kUnitsPerSecond;
    uint64_t rate = si.rate;
    uint64_t scale = si.scale;
    if (rate == 0 || scale == 0) {
        rate = 1000000;
        scale = microSecPerFrame;
    }
    if (scale == 0) return false;
    const uint64_t frame = (scale * kUnitsPerSecond + rate / 2) / rate;
    return frame > 0 && frame <= kLongestFrame;
}

}  // namespace

std::string RefusedDvFlavour(IByteSource& source)
{
    AviFileInfo info;
    const AviParseStatus status = ParseHeaders(source, info);
    if (status == AviParseStatus::Ok) {
        for (const AviStreamInfo& si : info.streams) {
            if (!IsVideoStream(si)) continue;
            const uint32_t fourcc = VideoFourcc(si);
            if (IsRefusedDvFourcc(fourcc)) return FourccText(fourcc);
            if (IsRefusedDvFourcc(si.fccHandler)) return FourccText(si.fccHandler);
            // A 50 Mbps or HD stream under an ordinary DV FOURCC: its frames tell.
            if (IsConvertedDv(si, fourcc) && !si.chunks.empty()) {
                const DvSystem system = FirstFrameSystem(source, si.chunks.front());
                if (IsOtherSystem(system) && (si.fccType == MakeFourcc("vids") || !HoldsConvertedType1Frames(source)))
                    return FourccText(fourcc) + " (" + DvSystemName(system) + ")";
            }
        }
        return {};
    }
    if (status != AviParseStatus::NotAvi) return {};
    const int64_t length = source.Length();
    if (length < static_cast<int64_t>(kDvHeaderBytes)) return {};
    uint8_t head[kDvHeaderBytes];
    if (!source.ReadAt(0, head, sizeof head)) return {};
    const DvSystem system = ClassifyDvFrame(head, sizeof head, 0);
    return IsOtherSystem(system) ? DvSystemName(system) : std::string();
}

std::string RefusedDvFlavour(const std::string& path)
{
    CFile file;
    if (!file.OpenRead(path)) return {};
    return RefusedDvFlavour(file);
}

SourceProblem WhyNotConvertible(const std::string& path)
{
    CFile file;
    if (!file.OpenRead(path)) return {file.LastError(), {}};
    AviFileInfo info;
    switch (ParseHeaders(file, info)) {
    case AviParseStatus::ReadFailed: return {EIO, {}};
    case AviParseStatus::BadHeader:
        return {0, LocalText(res::kStrAviHeadersDamaged)};
    case AviParseStatus::NotAvi: {
        uint8_t head[kDvHeaderBytes];
        const DvSystem system = file.Length() >= static_cast<int64_t>(sizeof head) && file.ReadAt(0, head, sizeof head)
                                    ? ClassifyDvFrame(head, sizeof head, 0)
                                    : DvSystem::None;
        if (system == DvSystem::None) return {0, LocalText(res::kStrNotAviOrDv)};
        // A DV stream that opens like one but ends before its first frame does.
        const uint32_t frame = DvFrameBytes(system);
        if (frame != 0 && file.Length() < static_cast<int64_t>(frame)) return {0, LocalText(res::kStrShorterThanFrame)};
        return {};
    }
    case AviParseStatus::Ok:
    case AviParseStatus::Damaged: break;
    }
    bool video = false;
    for (const AviStreamInfo& si : info.streams) {
        if (!IsVideoStream(si)) continue;
        video = true;
        const uint32_t fourcc = VideoFourcc(si);
        if (!IsConvertedDv(si, fourcc))
            return {0, LocalText(res::kStrVideoNotDv, {fourcc == 0 ? std::string("RGB") : FourccText(fourcc)})};
        if (si.fccType == MakeFourcc("vids") && !HasFrameRate(si, info.microSecPerFrame))
            return {0, LocalText(res::kStrFrameRateDamaged)};
        if (!si.chunks.empty()) return {};
    }
    return {0, LocalText(video ? res::kStrNoDvFrames : res::kStrNoVideo)};
}
