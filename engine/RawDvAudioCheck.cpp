// The sampled look at a source's audio against its frames': short runs of the probed graph into a
// comparing DV stream multiplexer.
#include "engine/RawDvAudioCheck.h"

#include "engine/GraphRun.h"
#include "engine/GraphServices.h"
#include "platform/media/ByteIo.h"
#include "platform/media/DvStreamMux.h"
#include "resources/ResourceIds.h"

#include <algorithm>

// Samples a source whose audio lies beside its frames, to learn whether the frames carry the same
// audio. CheckFramesCarryAudio hangs a check-only multiplexer behind the probed converter and
// splitter, with no file writer, then seeks, runs and stops the graph once for each stretch.
// RawDvAudioReason turns the multiplexer's finding into the reason, and the first one found ends
// the look.
bool AudioBesideFrames(const SourceInfo& info) { return info.container == DvContainer::Avi && info.audioStreams > 0; }

LocalText CheckFramesCarryAudio(CFilterGraph& graph, const ProbedGraph& probed, const SourceInfo& info)
{
    if (!AudioBesideFrames(info) || !probed.converter || !probed.seeking || info.frameDuration <= 0) return {};
    CConverterFilter& converter = *probed.converter;
    CGraphServices services(graph);
    ConverterRunSettings settings;
    settings.outputSubtype = MEDIASUBTYPE_dvsd;
    settings.outputFourcc = MakeFourcc("dvsd");
    converter.SetRunSettings(settings);

    auto mux = std::make_shared<CDvStreamMuxFilter>();
    mux->SetCheckOnly(true);
    mux->SetDvAudioDecoders(graph.DvAudioDecoders());
    const auto cleanUp = [&] {
        graph.Stop();
        services.RemoveDownstream(&converter);
        converter.SetRunSettings({});
    };
    if (graph.AddFilter(mux, "DV Audio Check") != S_OK) return {};
    bool connected = services.ConnectFirstFreePins(&converter, GUID_NULL, mux.get(), GUID_NULL);
    // The connect call stands before "&& connected" so that each stream is attempted even after an
    // earlier one failed.
    for (int i = 0; i < info.audioStreams; ++i)
        connected =
            services.ConnectFirstFreePins(probed.splitter.get(), MEDIATYPE_Audio, mux.get(), GUID_NULL) && connected;
    if (!connected) {
        cleanUp();
        return {};
    }

    // Stretches from the first frame to the last, evenly apart; a short source is looked at whole.
    const int64_t frames = info.duration / info.frameDuration;
    // 100 frames give 100 / 30 = 3 stretches, 900 frames are capped at 8, and fewer than 60 give
    // one that covers the whole source.
    const int64_t stretches = std::clamp<int64_t>(frames / kRawDvCheckFrames, 1, kRawDvCheckStretches);
    LocalText reason;
    for (int64_t i = 0; i < stretches && reason.Empty(); ++i) {
        // The first and last stretches touch the ends of the source: with 100 frames and 3
        // stretches they cover frames 0-29, 35-64 and 70-99. A single stretch is handled apart, as
        // stretches - 1 would divide by zero.
        const int64_t first =
            stretches == 1 ? 0 : i * std::max<int64_t>(frames - kRawDvCheckFrames, 0) / (stretches - 1);
        const int64_t last = stretches == 1 ? frames - 1 : std::min(first + kRawDvCheckFrames, frames) - 1;
        int64_t start = first * info.frameDuration;
        int64_t stop = last * info.frameDuration;
        if (probed.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                         AM_SEEKING_AbsolutePositioning) != S_OK)
            break;
        if (graph.Run() != S_OK) {
            if (!mux->DecoderUnavailable().empty())
                reason = LocalText(res::kStrRawDvNoDecoder, {mux->DecoderUnavailable()});
            graph.Stop();
            break;
        }
        // Bounded: a stretch is a second of frames, read and compared in far less.
        long event = 0;
        HRESULT wait = E_ABORT;
        // E_ABORT means that the 100 ms wait timed out, so 600 tries limit a stretch to about a
        // minute.
        for (int tries = 0; tries < 600 && wait == E_ABORT; ++tries) wait = graph.WaitForCompletion(100, &event);
        graph.Stop();
        // The multiplexer counts frames from the start of the stretch; passing first makes the
        // number in the reason count from the start of the source.
        reason = RawDvAudioReason(*mux, first);
    }
    cleanUp();
    return reason;
}
