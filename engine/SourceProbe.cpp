// The probe's steps: refusal by name, rendering, the splitter and the converter, the reader, the video
// pin's seeking, and the measures of the source.
#include "engine/SourceProbe.h"

#include "engine/DamageText.h"
#include "engine/GraphServices.h"
#include "engine/SourceRefusal.h"
#include "platform/media/AviSplitter.h"
#include "platform/media/ByteIo.h"
#include "platform/media/DvFormat.h"
#include "platform/media/DvSplitter.h"
#include "platform/media/SplitterPins.h"

#include <algorithm>

namespace {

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

ProbeResult CSourceProbe::Probe(const std::string& path)
{
    ProbeResult result;
    // DV we recognise but do not convert is refused by name, before anything is rendered or written.
    result.refusal = RefusedDvFlavour(path);
    if (!result.refusal.empty()) return result;
    const HRESULT rendered = m_graph.RenderFile(path);
    if (rendered != S_OK && rendered != VFW_S_AUDIO_NOT_RENDERED) {
        result.dvAudioUnavailable = m_graph.DvDecoderUnavailable();
        return result;
    }
    result.rendered = true;
    CGraphServices services(m_graph);
    auto fail = [&] {
        services.RemoveAll();
        result.graph = {};
        return result;
    };
    SourceInfo& info = result.info;
    ProbedGraph& probed = result.graph;

    probed.splitter = services.FindFilterByOutputType(MEDIATYPE_Video, MEDIASUBTYPE_KDVC);
    info.videoSubtype = MEDIASUBTYPE_KDVC;
    if (!probed.splitter) {
        probed.splitter = services.FindFilterByOutputType(MEDIATYPE_Video, MEDIASUBTYPE_dvsd);
        info.videoSubtype = MEDIASUBTYPE_dvsd;
    }
    if (!probed.splitter) return fail();
    services.RemoveDownstream(probed.splitter.get());
    if (auto* dv = dynamic_cast<CDvSplitterFilter*>(probed.splitter.get()))
        info.container = dv->Kind() == CDvSplitterFilter::Container::RawDv ? DvContainer::RawDv : DvContainer::Type1Avi;
    for (CBasePin* pin : probed.splitter->EnumPins()) {
        if (pin->Direction() != PINDIR_OUTPUT) continue;
        const std::vector<CMediaType> types = pin->EnumMediaTypes();
        if (!types.empty() && types.front().majortype == MEDIATYPE_Audio) ++info.audioStreams;
    }

    probed.converter = std::make_shared<CConverterFilter>();
    probed.converter->SetLocator(m_locator);
    m_graph.AddFilter(probed.converter, "Korvast DV Converter");

    CBasePin* readerPin = services.FindSourceReaderPin();
    if (readerPin == nullptr) return fail();
    probed.reader = QueryInterface<IAsyncReader>(readerPin);
    int64_t available = 0;
    if (probed.reader == nullptr || probed.reader->Length(&info.fileLength, &available) != S_OK) return fail();
    info.frameSystem = FrameSystemOf(probed.splitter.get(), probed.reader);
    probed.converter->SetSourceVideo(info.videoSubtype, info.frameSystem);

    if (!services.ConnectFirstFreePins(probed.splitter.get(), MEDIATYPE_Video, probed.converter.get(), GUID_NULL))
        return fail();

    CBasePin* videoPin = services.FindFreePinByMajorType(probed.splitter.get(), PINDIR_OUTPUT, MEDIATYPE_Video, true);
    if (videoPin == nullptr) return fail();
    probed.seeking = QueryInterface<IMediaSeeking>(videoPin);
    CMediaType mt;
    VideoInfoHeader vih;
    if (probed.seeking == nullptr || videoPin->ConnectionMediaType(&mt) != S_OK || !mt.GetVideoInfo(vih)) return fail();
    info.frameDuration = vih.AvgTimePerFrame;

    IMediaSeeking& seeking = *probed.seeking;
    uint32_t caps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
    if (seeking.CheckCapabilities(&caps) != S_OK || seeking.IsFormatSupported(&TIME_FORMAT_MEDIA_TIME) != S_OK ||
        seeking.SetTimeFormat(&TIME_FORMAT_MEDIA_TIME) != S_OK || seeking.GetDuration(&info.duration) != S_OK)
        return fail();
    // A source without time cannot be measured; dividing by it is never an option.
    if (info.duration <= 0) return fail();

    info.isReference = IsReferenceDataRate(info.fileLength, info.duration);
    if (auto* report = dynamic_cast<ISplitterReport*>(probed.splitter.get()))
        info.damage = DamageLine(report->DamageReport());
    result.ok = true;
    return result;
}
