// The run loop of one output graph: settings, writer and multiplexer, the range, the wait, the result.
#include "engine/GraphRun.h"

#include "engine/GraphServices.h"
#include "engine/RunClock.h"
#include "platform/media/ByteIo.h"
#include "platform/media/FileWriter.h"
#include "platform/media/SplitterPins.h"
#include "platform/system/Paths.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <unistd.h>

std::string SegmentBaseName(const std::string& targetPath) { return AbsolutePath(targetPath); }

LocalText RawDvAudioReason(CDvStreamMuxFilter& mux, int64_t firstFrame)
{
    const std::string stream = std::to_string(mux.DifferingStream() + 1);
    switch (mux.AudioFinding()) {
    case CDvAudioMatch::Finding::Same:
        return {};
    case CDvAudioMatch::Finding::NoFrameAudio:
        return LocalText(res::kStrRawDvNoFrameAudio, {stream});
    case CDvAudioMatch::Finding::Differs:
        break;
    }
    return LocalText(res::kStrRawDvOtherAudio, {stream, std::to_string(firstFrame + mux.DifferingFrame())});
}

bool DeliveredAll(CBaseFilter* splitter)
{
    auto* report = dynamic_cast<ISplitterReport*>(splitter);
    if (report == nullptr) return false;
    const SplitterTally t = report->Delivered();
    return t.frames >= t.expectedFrames && t.audioBytes >= t.expectedAudioBytes;
}

bool DeliveredWhole(CBaseFilter* splitter)
{
    auto* report = dynamic_cast<ISplitterReport*>(splitter);
    return report != nullptr && report->Delivered().badChunkOffset < 0 && DeliveredAll(splitter);
}

GraphRunOutcome CGraphRun::Run(const RunRequest& request, const RunPlace& place, IProgressDisplay& display,
                               ProgressSnapshot& snapshot)
{
    GraphRunOutcome outcome;
    if (!m_probed.converter || !m_probed.seeking) return outcome;
    CConverterFilter& converter = *m_probed.converter;
    CGraphServices services(m_graph);

    // The digests outlive the writer and the multiplexer, whose buffers they read until those go.
    std::unique_ptr<CChunkDigests> fileDigests;
    std::unique_ptr<CChunkDigests> frameDigests;
    if (request.digests) fileDigests = std::make_unique<CChunkDigests>(*request.digests);

    // 1. The converter's run settings, while the graph is stopped.
    ConverterRunSettings settings;
    settings.outputSubtype = request.outputSubtype;
    settings.outputFourcc = request.outputSubtype == MEDIASUBTYPE_KDVC ? MakeFourcc("KDVC") : MakeFourcc("dvsd");
    settings.writeReferences = request.writeReference && !request.targetPath.empty();
    settings.baseName = settings.writeReferences ? SegmentBaseName(request.targetPath) : std::string();
    settings.referencePath = place.sourcePath;
    settings.referencedFiles = place.referencedFiles;
    settings.staging = place.staging;
    settings.tapeLog = place.tapeLog;
    if (request.digests && settings.writeReferences) {
        frameDigests = std::make_unique<CChunkDigests>(*request.digests);
        settings.frameObserver = frameDigests.get();
    }
    converter.SetRunSettings(settings);

    std::shared_ptr<CFileWriterFilter> writer;
    std::shared_ptr<CAviMuxFilter> aviMux;
    std::shared_ptr<CDvStreamMuxFilter> dvMux;
    FilterPtr mux;  // whichever of the two the run writes through
    auto cleanUp = [&] {
        if (aviMux) outcome.copies = aviMux->Copies();
        if (dvMux) outcome.copies = dvMux->Copies();
        aviMux.reset();
        dvMux.reset();
        outcome.segmentCopies = converter.Report().segmentCopies;
        writer.reset();
        mux.reset();
        services.RemoveDownstream(&converter);
        // The segment file still open went back to the staging as the output disconnected; the list and
        // the staging are the converter's for this run only.
        converter.SetRunSettings({});
        if (fileDigests) outcome.fileDigests = fileDigests->Collect();
        if (frameDigests) outcome.frameDigests = frameDigests->Collect();
        return outcome;
    };

    // 2. The range; a whole run covers the whole source again, whatever an earlier part left set.
    int64_t start = request.stop != 0 ? request.start : 0;
    int64_t stop = request.stop != 0 ? request.stop : m_info.duration;
    if (m_probed.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning) !=
        S_OK)
        return cleanUp();

    // 3.-4. File writer and multiplexer.
    writer = std::make_shared<CFileWriterFilter>();
    writer->SetStaging(place.staging);
    // The frames of the range, so the digests take room for what the file holds.
    const uint64_t frames = static_cast<uint64_t>((stop - start) / std::max<int64_t>(m_info.frameDuration, 1) + 1);
    if (fileDigests) fileDigests->Expect(frames);
    if (frameDigests) frameDigests->Expect(frames);
    if (m_graph.AddFilter(writer, "FileWriter") != S_OK || writer->SetFileName(request.targetPath) != S_OK ||
        writer->SetMode(AM_FILE_OVERWRITE) != S_OK)
        return cleanUp();
    const bool raw = request.aviType == kNoAvi;
    if (raw) {
        dvMux = std::make_shared<CDvStreamMuxFilter>();
        dvMux->SetDvAudioDecoders(m_graph.DvAudioDecoders());
        mux = dvMux;
    } else {
        aviMux = std::make_shared<CAviMuxFilter>();
        mux = aviMux;
    }
    if (m_graph.AddFilter(mux, raw ? "DV Stream Mux" : "AVI Mux") != S_OK) {
        writer.reset();
        aviMux.reset();
        dvMux.reset();
        mux.reset();
        converter.SetRunSettings({});
        services.RemoveAll();
        outcome.graphCleared = true;
        return outcome;
    }
    if (aviMux) {
        aviMux->SetChunkObserver(fileDigests.get());
        // 5. Interleaving and the compatibility index; their outcomes do not matter.
        aviMux->put_Mode(INTERLEAVE_FULL);
        aviMux->SetOutputCompatibilityIndex(request.aviType == 1);
    } else {
        dvMux->SetChunkObserver(fileDigests.get());
    }

    // 6. Every connection is attempted, and every one is needed: the video, each audio stream the probe
    // found (none for a silent source), and the file. A raw DV stream holds the audio its frames carry:
    // only audio that lies beside the frames is taken, to be compared with theirs.
    const bool video = services.ConnectFirstFreePins(&converter, GUID_NULL, mux.get(), GUID_NULL);
    bool audio = true;
    const int audioStreams = raw && m_info.container != DvContainer::Avi ? 0 : m_info.audioStreams;
    for (int i = 0; i < audioStreams; ++i)
        audio = services.ConnectFirstFreePins(m_probed.splitter.get(), MEDIATYPE_Audio, mux.get(), GUID_NULL) && audio;
    const bool file = services.ConnectFirstFreePins(mux.get(), GUID_NULL, writer.get(), GUID_NULL);
    if (!video || !audio || !file) return cleanUp();

    // 7.-8.
    IMediaSeeking* muxSeeking = QueryInterface<IMediaSeeking>(mux.get());
    if (muxSeeking == nullptr) return cleanUp();
    const HRESULT started = m_graph.Run();
    if (started != S_OK) {
        m_graph.Stop();
        if (dvMux && !dvMux->DecoderUnavailable().empty()) {
            outcome.cause =
                FailureCause{place.sourcePath, 0, LocalText(res::kStrRawDvNoDecoder, {dvMux->DecoderUnavailable()})};
            outcome.result = Failed;
            return cleanUp();
        }
        // A target the writer could not create (a directory, a FIFO, a device, a file another run is
        // writing) is not this run's file, whatever stands at its name.
        if (writer->WriteError() != 0) outcome.cause = FailureCause{request.targetPath, writer->WriteError(), {}};
        outcome.targetCreated = writer->WriteError() == 0 && ::access(request.targetPath.c_str(), F_OK) == 0;
        outcome.result = static_cast<ConversionResult>(started);
        return cleanUp();
    }
    // Unstaged, the file writer created the target at its name as the graph started.
    outcome.targetCreated = true;

    CRunClock clock(place.startTick, m_info.duration);
    outcome.result = Success;
    long event = 0;
    HRESULT wait = m_graph.WaitForCompletion(100, &event);
    while (wait != S_OK) {
        if (display.TakeCancel()) {
            m_graph.Stop();
            outcome.result = Cancelled;
            break;
        }
        outcome.filterError = converter.ErrorId();
        if (outcome.filterError != 0) {
            m_graph.Stop();
            outcome.result = FilterFailed;
            break;
        }
        if (wait != E_ABORT) {
            m_graph.Stop();
            outcome.result = GraphFailed;
            break;
        }
        int64_t position = 0;
        if (muxSeeking->GetCurrentPosition(&position) == S_OK) {
            snapshot.position = position + start;
            snapshot.percent = static_cast<int>((position + start) * 100 / m_info.duration);
            clock.OnTimeout(position, start, m_ticks.Now(), snapshot);
            display.Show(snapshot);
        }
        wait = m_graph.WaitForCompletion(100, &event);
    }

    int64_t finalPosition = 0;
    const bool havePosition = muxSeeking->GetCurrentPosition(&finalPosition) == S_OK;
    m_graph.Stop();
    FILTER_STATE state = State_Running;
    for (int i = 0; i < 100 && (m_graph.GetState(100, &state) != S_OK || state != State_Stopped); ++i) {}

    ConversionResult& result = outcome.result;
    if (result == FilterFailed || result == GraphFailed || wait == S_OK) {
        if (const ConverterReport report = converter.Report(); !report.failedFile.empty())
            outcome.cause = FailureCause{report.failedFile, report.failedErrno, report.failedReason};
        else if (writer->WriteError() != 0)
            outcome.cause = FailureCause{request.targetPath, writer->WriteError(), {}};
    }
    CBaseFilter* splitter = m_probed.splitter.get();
    if (wait == S_OK) {
        // A converter failure that ended the stream is the converter's message, not a graph failure.
        outcome.filterError = converter.ErrorId();
        if (outcome.filterError != 0)
            result = FilterFailed;
        else if (!havePosition || event != EC_COMPLETE)
            result = GraphFailed;
        else if (stop - m_info.frameDuration > finalPosition + start || !DeliveredWhole(splitter)) {
            result = Incomplete;
            outcome.sourceIncomplete = true;
        }
    }
    // Audio the frames do not carry would be lost: the run fails, whatever else ended it.
    if (dvMux && result != Cancelled) {
        const int64_t firstFrame = start / std::max<int64_t>(m_info.frameDuration, 1);
        if (LocalText reason = RawDvAudioReason(*dvMux, firstFrame); !reason.Empty()) {
            outcome.cause = FailureCause{place.sourcePath, 0, std::move(reason)};
            outcome.filterError = 0;
            result = Failed;
        }
    }
    // Only a run that reached its end with every frame and audio byte of the tables leaves nothing behind
    // that the source still holds; a chunk that contradicted its table is the source's loss, not the run's.
    if (result != Success &&
        !(result == Incomplete && stop - m_info.frameDuration <= finalPosition + start && DeliveredAll(splitter)))
        outcome.leftBehind = true;
    return cleanUp();
}
