// DV splitter filter: frame tables of type-1 AVIs and raw DV, media types, seeking and delivery.
#include "platform/media/DvSplitter.h"

#include "platform/media/ByteIo.h"
#include "platform/media/FilterGraph.h"
#include "platform/system/Int128.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr int64_t kMaxFrames = int64_t{1} << 31;
constexpr size_t kDvinfoBytes = 32;

}  // namespace

class CDvSplitterFilter::COutput final : public CSplitterOutputPin {
public:
    COutput(CDvSplitterFilter* owner, std::string name, CMediaType mt, long bufferSize, bool video)
        : CSplitterOutputPin(owner, std::move(name), std::move(mt), bufferSize, video,
                             {&owner->m_frameDuration, &owner->m_frameCount, &owner->m_start, &owner->m_stop})
    {
    }
    // Sample frames delivered in this run (audio pins), and whether the next sample is the run's first;
    // streaming thread only.
    int64_t delivered = 0;
    bool first = true;
};

CDvSplitterFilter::CDvSplitterFilter(DvAudioDecoderFactory decoders)
    : m_decoderFactory(std::move(decoders)), m_input(std::make_unique<CSplitterInputPin>(this, static_cast<ISplitterSource*>(this)))
{
}

CDvSplitterFilter::~CDvSplitterFilter()
{
    m_thread.RequestStop();
    m_thread.Join({});
}

int CDvSplitterFilter::GetPinCount() { return 1 + static_cast<int>(m_outputs.size()); }

CBasePin* CDvSplitterFilter::GetPin(int n)
{
    if (n == 0) return m_input.get();
    if (n < 0 || n > static_cast<int>(m_outputs.size())) return nullptr;
    return m_outputs[static_cast<size_t>(n - 1)].get();
}

void CDvSplitterFilter::DropOutputs()
{
    for (auto& out : m_outputs) CBasePin::Disconnect(out.get());
    m_outputs.clear();
    m_frames.clear();
    m_dvinfo.clear();
    m_report.clear();
    m_lostChunks = 0;
    m_audioFormats.clear();
    m_decoder.reset();
    m_container = Container::None;
    m_system = DvSystem::None;
    m_reader = nullptr;
    m_frameDuration = m_frameCount = 0;
    m_start = m_stop = 0;
}

// The frame table: the chunks of a type-1 AVI's one "iavs" stream, or the whole frames of a raw stream.
HRESULT CDvSplitterFilter::OpenFrames(IAsyncReader* reader)
{
    CAsyncReaderSource source(reader);
    const int64_t length = source.Length();
    if (length <= 0) return HR_READ_FAULT;
    uint8_t head[kDvHeaderBytes];
    AviFileInfo info;
    AviParseOptions options;
    options.maxChunkSize = 2 * kDvFrameBytes625;
    const AviParseStatus status = ParseAvi(source, info, options);
    if (status == AviParseStatus::Ok) {
        const AviStreamInfo* dv = nullptr;
        for (const AviStreamInfo& si : info.streams)
            if (si.fccType == MakeFourcc("iavs") || si.fccType == MakeFourcc("ivas")) dv = &si;
        if (dv == nullptr || dv->chunks.empty()) return VFW_E_INVALID_FILE_FORMAT;
        m_container = Container::Type1Avi;
        m_frames = dv->chunks;
        m_report = info.report;
        m_lostChunks = info.lostChunks;
        if (dv->format.size() >= kDvinfoBytes) m_dvinfo.assign(dv->format.begin(), dv->format.begin() + kDvinfoBytes);
    } else if (status == AviParseStatus::NotAvi) {
        if (!source.ReadAt(0, head, sizeof head)) return VFW_E_INVALID_FILE_FORMAT;
        const DvSystem system = ClassifyDvFrame(head, sizeof head, 0);
        const uint32_t frameBytes = DvFrameBytes(system);
        // A part of a frame at the end would be lost without a word: such a stream is damaged.
        if (frameBytes == 0 || length % frameBytes != 0) return VFW_E_INVALID_FILE_FORMAT;
        m_container = Container::RawDv;
        const int64_t count = length / frameBytes;
        if (count >= kMaxFrames) return VFW_E_INVALID_FILE_FORMAT;
        m_frames.reserve(static_cast<size_t>(count));
        for (int64_t k = 0; k < count; ++k) m_frames.push_back({k * frameBytes, frameBytes, true});
    } else {
        return status == AviParseStatus::ReadFailed ? HR_READ_FAULT : VFW_E_INVALID_FILE_FORMAT;
    }
    if (static_cast<int64_t>(m_frames.size()) >= kMaxFrames) return VFW_E_INVALID_FILE_FORMAT;

    // The first frame decides the system; a stream that changes it later fails when it gets there.
    const AviChunkRef& first = m_frames.front();
    if (first.size < kDvHeaderBytes || !source.ReadAt(first.offset, head, sizeof head)) return VFW_E_INVALID_FILE_FORMAT;
    m_system = ClassifyDvFrame(head, sizeof head, first.size);
    if (DvFrameBytes(m_system) == 0) return VFW_E_INVALID_FILE_FORMAT;
    return S_OK;
}

HRESULT CDvSplitterFilter::OpenSource(IAsyncReader* reader)
{
    DropOutputs();
    m_decoderUnavailable.clear();
    const HRESULT hr = OpenFrames(reader);
    if (hr != S_OK) {
        DropOutputs();
        return hr;
    }
    m_frameCount = static_cast<int64_t>(m_frames.size());
    DvFrameRate(m_system, &m_rate, &m_scale);
    m_frameDuration = static_cast<int64_t>((Int128{m_scale} * kUnitsPerSecond + m_rate / 2) / m_rate);
    const uint32_t frameBytes = DvFrameBytes(m_system);

    // The audio streams, as the first frame holds them.
    if (m_decoderFactory) m_decoder = m_decoderFactory(&m_decoderUnavailable);
    if (!m_decoder) {
        if (m_decoderUnavailable.empty()) m_decoderUnavailable = "no DV audio decoder";
        DropOutputs();
        return VFW_E_INVALID_FILE_FORMAT;
    }
    std::vector<uint8_t> frame(frameBytes);
    long read = 0;
    if (reader->SyncRead(m_frames.front().offset, static_cast<long>(frameBytes), frame.data(), &read) != S_OK ||
        !m_decoder->DecodeFrame(frame.data(), frame.size(), m_audioFormats)) {
        DropOutputs();
        return VFW_E_INVALID_FILE_FORMAT;
    }

    BitmapInfoHeader bih;
    bih.biWidth = 720;
    bih.biHeight = m_system == DvSystem::Sd625 ? 576 : 480;
    bih.biBitCount = 24;
    bih.biCompression = MakeFourcc("dvsd");
    bih.biSizeImage = frameBytes;
    VideoInfoHeader vih;
    vih.rcSource = vih.rcTarget = Rect{0, 0, bih.biWidth, bih.biHeight};
    vih.dwBitRate = static_cast<uint32_t>(Int128{frameBytes} * 8 * m_rate / m_scale);
    vih.AvgTimePerFrame = m_frameDuration;
    vih.bmiHeader = bih;
    std::vector<uint8_t> block(VideoInfoHeader::kSize);
    vih.Write(block.data());
    block.insert(block.end(), m_dvinfo.begin(), m_dvinfo.end());
    CMediaType video;
    video.majortype = MEDIATYPE_Video;
    video.subtype = MEDIASUBTYPE_dvsd;
    video.formattype = FORMAT_VideoInfo;
    video.bFixedSizeSamples = true;
    video.lSampleSize = frameBytes;
    video.SetFormat(std::move(block));
    m_outputs.push_back(std::make_unique<COutput>(this, "DV Video", std::move(video), static_cast<long>(frameBytes), true));

    for (size_t a = 0; a < m_audioFormats.size(); ++a) {
        const DvAudioBlock& f = m_audioFormats[a];
        if (f.sampleRate == 0 || f.channels == 0) {
            DropOutputs();
            return VFW_E_INVALID_FILE_FORMAT;
        }
        WaveFormatEx wfx;
        wfx.nChannels = f.channels;
        wfx.nSamplesPerSec = f.sampleRate;
        wfx.wBitsPerSample = 16;
        wfx.nBlockAlign = static_cast<uint16_t>(f.channels * 2);
        wfx.nAvgBytesPerSec = f.sampleRate * wfx.nBlockAlign;
        std::vector<uint8_t> format(WaveFormatEx::kSize);
        wfx.Write(format.data());
        CMediaType audio;
        audio.majortype = MEDIATYPE_Audio;
        audio.subtype = MEDIASUBTYPE_PCM;
        audio.formattype = FORMAT_WaveFormatEx;
        audio.bFixedSizeSamples = true;
        audio.lSampleSize = wfx.nBlockAlign;
        audio.SetFormat(std::move(format));
        // A frame holds at most the nominal count plus a few percent; twice that is room to spare.
        const long bytes = static_cast<long>((NominalSamples(f.sampleRate, 0) + 64) * 2 * wfx.nBlockAlign);
        char name[32];
        std::snprintf(name, sizeof name, "Audio %02u", static_cast<unsigned>(a % 100 + 1));
        m_outputs.push_back(std::make_unique<COutput>(this, name, std::move(audio), bytes, false));
        m_audioFormats[a].pcm.clear();
    }
    m_reader = reader;
    m_start = 0;
    m_stop = FrameCount() * m_frameDuration;
    return S_OK;
}

int64_t CDvSplitterFilter::NominalSamples(uint32_t rate, int64_t k) const
{
    auto at = [&](int64_t f) { return static_cast<int64_t>(Int128{f} * m_scale * rate / m_rate); };
    return at(k + 1) - at(k);
}

HRESULT CDvSplitterFilter::Run(REFERENCE_TIME start)
{
    std::lock_guard lock(m_csFilter);
    const HRESULT hr = CBaseFilter::Run(start);
    if (SUCCEEDED(hr) && !m_thread.Started()) {
        m_tally.frames = m_tally.audioBytes = m_tally.expectedFrames = m_tally.expectedAudioBytes = 0;
        m_thread.Start([this] { Deliver(); });
    }
    return hr;
}

SplitterTally CDvSplitterFilter::Delivered() const
{
    SplitterTally t;
    t.frames = m_tally.frames.load(std::memory_order_relaxed);
    t.audioBytes = m_tally.audioBytes.load(std::memory_order_relaxed);
    t.expectedFrames = m_tally.expectedFrames.load(std::memory_order_relaxed);
    t.expectedAudioBytes = m_tally.expectedAudioBytes.load(std::memory_order_relaxed);
    return t;
}

HRESULT CDvSplitterFilter::Stop()
{
    m_thread.RequestStop();
    m_thread.Join(Graph() ? Graph()->StopWaitHook() : std::function<void()>());
    return CBaseFilter::Stop();
}

void CDvSplitterFilter::Deliver()
{
    std::vector<COutput*> pins;
    for (auto& out : m_outputs)
        if (out->IsConnected()) pins.push_back(out.get());
    if (pins.empty() || !m_decoder) return;

    const int64_t frames = FrameCount();
    const int64_t k0 = std::clamp<int64_t>(FloorDiv(m_start, m_frameDuration), 0, frames);
    const int64_t k1 = std::min<int64_t>(FloorDiv(m_stop, m_frameDuration), frames - 1);
    for (COutput* pin : pins) {
        pin->delivered = 0;
        pin->first = true;
        pin->DeliverNewSegment(m_start, m_stop, 1.0);
    }
    COutput* video = m_outputs.front().get();
    const uint32_t frameBytes = DvFrameBytes(m_system);
    // What the range owes: every frame, and each connected stream's nominal audio until a frame's own
    // audio replaces its share.
    int64_t expectedAudio = 0;
    for (size_t a = 0; a < m_audioFormats.size(); ++a) {
        if (!m_outputs[a + 1]->IsConnected()) continue;
        const uint32_t rate = m_audioFormats[a].sampleRate, blockAlign = m_audioFormats[a].channels * 2u;
        for (int64_t k = k0; k <= k1; ++k) expectedAudio += NominalSamples(rate, k) * blockAlign;
    }
    m_tally.expectedFrames = video->IsConnected() ? std::max<int64_t>(k1 - k0 + 1, 0) : 0;
    m_tally.expectedAudioBytes = expectedAudio;
    std::vector<DvAudioBlock> decoded;
    std::vector<uint8_t> scratch(frameBytes);
    // A frame that cannot be read or decoded, or that changes the system or the audio format, ends the
    // stream there: the run then reports an incomplete target instead of a target with a gap.
    bool ok = true;
    for (int64_t k = k0; ok && k <= k1; ++k) {
        if (m_thread.StopRequested()) return;
        const AviChunkRef& chunk = m_frames[static_cast<size_t>(k)];
        long read = 0;
        ok = chunk.size == frameBytes &&
             m_reader->SyncRead(chunk.offset, static_cast<long>(chunk.size), scratch.data(), &read) == S_OK &&
             ClassifyDvFrame(scratch.data(), chunk.size, chunk.size) == m_system &&
             m_decoder->DecodeFrame(scratch.data(), chunk.size, decoded) &&
             decoded.size() <= m_audioFormats.size();  // a stream the first frame did not have has no pin
        if (!ok) break;

        for (size_t a = 0; ok && a < m_audioFormats.size(); ++a) {
            COutput* pin = m_outputs[a + 1].get();
            if (!pin->IsConnected()) continue;
            const DvAudioBlock& format = m_audioFormats[a];
            const uint32_t blockAlign = format.channels * 2u;
            SamplePtr sample;
            if (FAILED(pin->GetDeliveryBuffer(&sample))) return;
            uint8_t* data = nullptr;
            sample->GetPointer(&data);
            size_t bytes;
            if (a < decoded.size()) {
                // Another rate or channel count in mid-stream cannot go on in the same target stream.
                if (decoded[a].sampleRate != format.sampleRate || decoded[a].channels != format.channels ||
                    decoded[a].pcm.size() % blockAlign != 0 || static_cast<long>(decoded[a].pcm.size()) > sample->GetSize()) {
                    ok = false;
                    break;
                }
                bytes = decoded[a].pcm.size();
                std::memcpy(data, decoded[a].pcm.data(), bytes);
            } else {
                // A frame without audio (a dropout): its nominal share of silence keeps the streams in step.
                bytes = static_cast<size_t>(NominalSamples(format.sampleRate, k)) * blockAlign;
                if (static_cast<long>(bytes) > sample->GetSize()) return;
                std::memset(data, 0, bytes);
            }
            m_tally.expectedAudioBytes += static_cast<int64_t>(bytes) - NominalSamples(format.sampleRate, k) * blockAlign;
            const int64_t u0 = pin->delivered, u1 = u0 + static_cast<int64_t>(bytes / blockAlign);
            pin->delivered = u1;
            sample->SetActualDataLength(static_cast<long>(bytes));
            REFERENCE_TIME t0 = static_cast<REFERENCE_TIME>(Int128{u0} * kUnitsPerSecond / format.sampleRate);
            REFERENCE_TIME t1 = static_cast<REFERENCE_TIME>(Int128{u1} * kUnitsPerSecond / format.sampleRate);
            t0 += k0 * m_frameDuration - m_start;
            t1 += k0 * m_frameDuration - m_start;
            sample->SetTime(&t0, &t1);
            sample->SetMediaTime(&u0, &u1);
            sample->SetSyncPoint(true);
            sample->SetDiscontinuity(std::exchange(pin->first, false));
            if (pin->Deliver(sample.get()) != S_OK) return;
            m_tally.audioBytes += static_cast<int64_t>(bytes);
        }
        if (!ok || !video->IsConnected()) continue;
        // The frame's own buffer is taken only now, behind its audio, and the frame read straight into it.
        SamplePtr frameSample;
        uint8_t* frame = nullptr;
        if (FAILED(video->GetDeliveryBuffer(&frameSample)) || static_cast<long>(chunk.size) > frameSample->GetSize()) return;
        frameSample->GetPointer(&frame);
        ok = m_reader->SyncRead(chunk.offset, static_cast<long>(chunk.size), frame, &read) == S_OK &&
             std::memcmp(frame, scratch.data(), kDvHeaderBytes) == 0;
        if (!ok) break;
        frameSample->SetActualDataLength(static_cast<long>(chunk.size));
        const REFERENCE_TIME t0 = k * m_frameDuration - m_start, t1 = t0 + m_frameDuration;
        frameSample->SetTime(&t0, &t1);
        const int64_t m0 = k, m1 = k + 1;
        frameSample->SetMediaTime(&m0, &m1);
        frameSample->SetSyncPoint(true);
        frameSample->SetDiscontinuity(std::exchange(video->first, false));
        if (video->Deliver(frameSample.get()) != S_OK) return;
        ++m_tally.frames;
    }
    if (m_thread.StopRequested()) return;
    for (COutput* pin : pins) pin->DeliverEndOfStream();
}
