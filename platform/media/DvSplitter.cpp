// DV splitter filter: frame tables of type-1 AVIs and raw DV, media types, seeking and delivery.
#include "platform/media/DvSplitter.h"

#include "platform/media/ByteIo.h"
#include "platform/media/DvAudioPlacement.h"
#include "platform/system/Int128.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

constexpr int64_t kMaxFrames = int64_t{1} << 31;
constexpr size_t kDvinfoBytes = 32;
// A raw stream's first frame must start this near the beginning: a file that holds no frame start there is
// not taken for DV, so a probe of some other file never reads it whole.
constexpr int64_t kFirstFrameWithin = int64_t{16} << 20;
// Bytes the search for a frame start reads at once.
constexpr size_t kSearchPiece = size_t{256} << 10;

enum class Search { Found, None, ReadFailed };

// The reads of the walk over a raw stream. A frame's last block and the header after it come in one small
// read (served from the search's piece when they lie in it); the search reads each piece of the file once,
// however often it is asked to look inside it, so a stream of many frame starts costs one pass.
class CRawScan {
public:
    CRawScan(IByteSource& source, int64_t length) : m_source(source), m_length(length) {}

    // Bytes [at, at + n), n at most a block and a header; nullptr when they cannot be read.
    const uint8_t* Bytes(int64_t at, size_t n)
    {
        if (at >= m_pieceAt && at + static_cast<int64_t>(n) <= m_pieceAt + static_cast<int64_t>(m_pieceBytes))
            return m_piece.data() + (at - m_pieceAt);
        if (n > sizeof m_small || !m_source.ReadAt(at, m_small, n)) return nullptr;
        return m_small;
    }

    // Whether the n bytes at p open a frame of the system; fewer than a header's bytes (a frame the file
    // ends in) are checked as far as they go.
    static bool Starts(const uint8_t* p, size_t n, DvSystem system)
    {
        if (!OpensDvFrame(p, n)) return false;
        if (n >= kDvHeaderBytes) return ClassifyDvFrame(p, kDvHeaderBytes, DvFrameBytes(system)) == system;
        return n > 3 && ((p[3] & 0x80) != 0) == (system == DvSystem::Sd625);
    }

    // The first offset in [from, to) where a frame of the system starts, or with system None a frame of
    // any system with its whole header in the file.
    Search Find(int64_t from, int64_t to, DvSystem system, int64_t* found)
    {
        to = std::min(to, m_length - (system == DvSystem::None ? static_cast<int64_t>(kDvHeaderBytes) - 1 : 0));
        for (int64_t at = from; at < to; ++at) {
            const auto n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kDvHeaderBytes), m_length - at));
            if (at < m_pieceAt || at + static_cast<int64_t>(n) > m_pieceAt + static_cast<int64_t>(m_pieceBytes)) {
                m_pieceBytes = static_cast<size_t>(
                    std::min<int64_t>(static_cast<int64_t>(kSearchPiece + kDvHeaderBytes - 1), m_length - at));
                m_piece.resize(m_pieceBytes);
                m_pieceAt = at;
                if (!m_source.ReadAt(at, m_piece.data(), m_pieceBytes)) {
                    m_pieceBytes = 0;
                    return Search::ReadFailed;
                }
            }
            const uint8_t* p = m_piece.data() + (at - m_pieceAt);
            if (n < 3 || p[2] != 0) continue;
            const bool starts = system == DvSystem::None
                                    ? OpensDvFrame(p, n) && ClassifyDvFrame(p, n, 0) != DvSystem::None
                                    : Starts(p, n, system);
            if (!starts) continue;
            *found = at;
            return Search::Found;
        }
        return Search::None;
    }

private:
    IByteSource& m_source;
    const int64_t m_length;
    std::vector<uint8_t> m_piece;
    int64_t m_pieceAt = 0;
    size_t m_pieceBytes = 0;
    uint8_t m_small[kDifBlockBytes + kDvHeaderBytes];
};

}  // namespace

CDvSplitterFilter::CDvSplitterFilter(DvAudioDecoderFactory decoders) : m_decoderFactory(std::move(decoders)) {}

CDvSplitterFilter::~CDvSplitterFilter() { EndStreaming(); }

void CDvSplitterFilter::DropSource()
{
    m_frames.clear();
    m_dvinfo.clear();
    m_report.clear();
    m_lostChunks = 0;
    m_framesLeftOut = 0;
    m_audioFormats.clear();
    m_decoder.reset();
    m_container = Container::None;
    m_system = DvSystem::None;
}

// The frame table: the chunks of a type-1 AVI's one "iavs" stream, or the whole frames of a raw stream.
HRESULT CDvSplitterFilter::OpenFrames(IAsyncReader* reader)
{
    CAsyncReaderSource source(reader);
    const int64_t length = source.Length();
    if (length <= 0) return HR_READ_FAULT;
    uint8_t head[kDvHeaderBytes];
    AviFileInfo info;
    const AviParseStatus status = ParseType1(source, info);
    if (status == AviParseStatus::Ok) {
        const AviStreamInfo* dv = Type1Stream(info);
        if (dv == nullptr || dv->chunks.empty()) return VFW_E_INVALID_FILE_FORMAT;
        m_container = Container::Type1Avi;
        m_frames = dv->chunks;
        m_report = info.report;
        m_lostChunks = info.lostChunks;
        m_framesLeftOut = info.gapFrames;
        if (dv->format.size() >= kDvinfoBytes) m_dvinfo.assign(dv->format.begin(), dv->format.begin() + kDvinfoBytes);
    } else if (status == AviParseStatus::NotAvi) {
        const HRESULT hr = OpenRawFrames(source, length);
        if (hr != S_OK) return hr;
    } else {
        return status == AviParseStatus::ReadFailed ? HR_READ_FAULT : VFW_E_INVALID_FILE_FORMAT;
    }
    if (m_frames.empty() || static_cast<int64_t>(m_frames.size()) >= kMaxFrames) return VFW_E_INVALID_FILE_FORMAT;

    // The first frame decides the system; a stream that changes it later fails when it gets there.
    const AviChunkRef& first = m_frames.front();
    if (first.size < kDvHeaderBytes || !source.ReadAt(first.offset, head, sizeof head)) return VFW_E_INVALID_FILE_FORMAT;
    m_system = ClassifyDvFrame(head, sizeof head, first.size);
    if (DvFrameBytes(m_system) == 0) return VFW_E_INVALID_FILE_FORMAT;
    return S_OK;
}

const AviStreamInfo* CDvSplitterFilter::Type1Stream(const AviFileInfo& info)
{
    const AviStreamInfo* dv = nullptr;
    for (const AviStreamInfo& si : info.streams)
        if (si.fccType == MakeFourcc("iavs") || si.fccType == MakeFourcc("ivas")) dv = &si;
    return dv;
}

// A chunk larger than a frame of the stream's system is a damaged frame (frames run together, a 50 Mbps
// frame among 25 Mbps ones): with the frame size as its chunk limit, the parser reads no such chunk, keeps
// its place as a dropped frame and counts it lost, so the run is not complete. Until the first frame
// tells the system, the limit is the larger frame; a 525/60 stream with larger chunks is read again.
AviParseStatus CDvSplitterFilter::ParseType1(IByteSource& source, AviFileInfo& info)
{
    AviParseOptions options;
    options.maxChunkSize = kDvLargestFrameBytes;
    const AviParseStatus status = ParseAvi(source, info, options);
    const AviStreamInfo* dv = status == AviParseStatus::Ok ? Type1Stream(info) : nullptr;
    if (dv == nullptr || dv->chunks.empty()) return status;
    const AviChunkRef& front = dv->chunks.front();
    uint8_t head[kDvHeaderBytes];
    if (front.size < sizeof head || !source.ReadAt(front.offset, head, sizeof head)) return status;
    const uint32_t frameBytes = DvFrameBytes(ClassifyDvFrame(head, sizeof head, 0));
    if (frameBytes == 0 || front.size <= frameBytes) return status;
    info = AviFileInfo();
    options.maxChunkSize = frameBytes;
    return ParseAvi(source, info, options);
}

// A raw stream's frames lie back to back, but a capture that lost its signal or a careless copy leaves
// bytes that are no frame between them, or frames cut short. So a frame is taken only where a frame start
// opens it (strictly: OpensDvFrame) and the next frame start or the end of the file follows it; where
// neither does, the frame is whole when its last block is a frame's last block, else it was cut short.
// After either, the search goes on for the next frame start: after a whole frame from its end, after a
// frame cut short from its second byte, as the next frame may begin inside its place. Every step moves
// forward, so the walk ends; a sound stream costs one small read per frame. Whatever is no whole frame is
// lost and said: the bytes skipped (frames cut short among them), the frames cut short, and a frame the
// file ends in.
HRESULT CDvSplitterFilter::OpenRawFrames(IByteSource& source, int64_t length)
{
    CRawScan scan(source, length);
    int64_t pos = 0;
    Search found = scan.Find(0, kFirstFrameWithin, DvSystem::None, &pos);
    if (found != Search::Found) return found == Search::ReadFailed ? HR_READ_FAULT : VFW_E_INVALID_FILE_FORMAT;
    const uint8_t* head = scan.Bytes(pos, kDvHeaderBytes);
    if (head == nullptr) return HR_READ_FAULT;
    const DvSystem system = ClassifyDvFrame(head, kDvHeaderBytes, 0);
    const uint32_t frameBytes = DvFrameBytes(system);
    if (frameBytes == 0) return VFW_E_INVALID_FILE_FORMAT;
    m_container = Container::RawDv;

    int64_t skipped = 0, runs = 0, firstRun = -1, cut = 0;
    int64_t runStart = pos > 0 ? 0 : -1;  // where the bytes after the last whole frame began; -1: none
    int64_t part = 0;                     // bytes of the frame the file ends in
    auto endRun = [&](int64_t at) {
        if (runStart < 0) return;
        skipped += at - runStart;
        if (runs++ == 0) firstRun = runStart;
        runStart = -1;
    };
    auto take = [&](int64_t at) {
        endRun(at);
        m_frames.push_back({at, frameBytes, true});
        return static_cast<int64_t>(m_frames.size()) < kMaxFrames;
    };
    while (pos < length) {
        // A frame starts at pos.
        const int64_t end = pos + static_cast<int64_t>(frameBytes);
        if (end > length) {
            endRun(pos);
            part = length - pos;
            break;
        }
        if (end == length) {
            if (!take(pos)) return VFW_E_INVALID_FILE_FORMAT;
            break;
        }
        const auto next = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kDvHeaderBytes), length - end));
        const uint8_t* bytes = scan.Bytes(end - static_cast<int64_t>(kDifBlockBytes), kDifBlockBytes + next);
        if (bytes == nullptr) return HR_READ_FAULT;
        const bool followed = CRawScan::Starts(bytes + kDifBlockBytes, next, system);
        int64_t from = pos + 1;
        if ((followed && next == kDvHeaderBytes) || EndsDvFrame(bytes, system)) {
            if (!take(pos)) return VFW_E_INVALID_FILE_FORMAT;
            pos = end;
            // Followed by the start of a frame the file ends in, or by bytes that are no frame.
            if (followed) continue;
            runStart = from = end;
        } else {
            ++cut;
            if (runStart < 0) runStart = pos;
        }
        found = scan.Find(from, length, system, &pos);
        if (found == Search::ReadFailed) return HR_READ_FAULT;
        if (found == Search::None) pos = length;
    }
    endRun(length);
    if (m_frames.empty()) return VFW_E_INVALID_FILE_FORMAT;
    if (skipped == 0 && cut == 0 && part == 0) return S_OK;

    // A source that lost anything converts its whole frames and is never complete.
    m_lostChunks = 1;
    m_framesLeftOut = cut + (part > 0 ? 1 : 0);
    const auto frames = static_cast<int64_t>(m_frames.size());
    if (runs == 1) m_report.push_back({DamageKind::RawSkipped, {skipped, firstRun}, {}});
    if (runs > 1) m_report.push_back({DamageKind::RawSkippedPlaces, {skipped, runs, firstRun}, {}});
    if (cut > 0) m_report.push_back({DamageKind::RawCutShort, {cut}, {}});
    if (part > 0) m_report.push_back({DamageKind::RawEndsInFrame, {frames, part, frameBytes}, {}});
    m_report.push_back({part > 0 ? DamageKind::RawWholeFramesPartLost : DamageKind::RawWholeFrames, {frames}, {}});
    return S_OK;
}

// The audio streams, as the first frame with audio holds them. A capture often starts with a few frames
// whose audio blocks are still empty, so up to kAudioProbeFrames frames are looked at before a source
// counts as silent; the frames before the audio starts deliver their share of silence. False when the
// first frame cannot be read or decoded.
bool CDvSplitterFilter::ProbeAudio(IAsyncReader* reader)
{
    const uint32_t frameBytes = DvFrameBytes(m_system);
    std::vector<uint8_t> frame(frameBytes);
    const int64_t frames = std::min<int64_t>(static_cast<int64_t>(m_frames.size()), kAudioProbeFrames);
    bool decoded = false;
    for (int64_t k = 0; k < frames && m_audioFormats.empty(); ++k) {
        const AviChunkRef& chunk = m_frames[static_cast<size_t>(k)];
        // A dropped frame holds a neighbour's bytes, not audio of its own.
        if (chunk.repeated) continue;
        long read = 0;
        if (chunk.size != frameBytes ||
            reader->SyncRead(chunk.offset, static_cast<long>(frameBytes), frame.data(), &read) != S_OK ||
            !m_decoder->DecodeFrame(frame.data(), frame.size(), m_audioFormats)) {
            // After a frame that decoded, one that does not only ends the search: the run stops there.
            m_audioFormats.clear();
            return decoded;
        }
        decoded = true;
    }
    return decoded;
}

HRESULT CDvSplitterFilter::Open(IAsyncReader* reader)
{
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

    if (m_decoderFactory) m_decoder = m_decoderFactory(&m_decoderUnavailable);
    if (!m_decoder) {
        if (m_decoderUnavailable.empty()) m_decoderUnavailable = "no DV audio decoder";
        DropOutputs();
        return VFW_E_INVALID_FILE_FORMAT;
    }
    if (!ProbeAudio(reader)) {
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
    m_outputs.push_back(
        std::make_unique<CSplitterOutputPin>(this, "DV Video", std::move(video), static_cast<long>(frameBytes), true));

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
        m_outputs.push_back(std::make_unique<CSplitterOutputPin>(this, name, std::move(audio), bytes, false));
        m_audioFormats[a].pcm.clear();
    }
    return S_OK;
}

int64_t CDvSplitterFilter::NominalSamples(uint32_t rate, int64_t k) const
{
    auto at = [&](int64_t f) { return static_cast<int64_t>(Int128{f} * m_scale * rate / m_rate); };
    return at(k + 1) - at(k);
}

void CDvSplitterFilter::PrepareRun()
{
    m_tally.frames = m_tally.audioBytes = m_tally.expectedFrames = m_tally.expectedAudioBytes = 0;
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

// Each frame is read once, straight into its window, and its audio decoded from there; the windows are
// placed by a CDvAudioPlacement, which puts the audio's in front of the frame's at the sizes expected and
// places them again when the decoded audio has other sizes.
void CDvSplitterFilter::Deliver()
{
    std::vector<CSplitterOutputPin*> pins;
    for (auto& out : m_outputs)
        if (out->IsConnected()) pins.push_back(out.get());
    if (pins.empty() || !m_decoder) return;

    const int64_t k0 = FirstFrame();
    const int64_t k1 = LastFrame();
    for (CSplitterOutputPin* pin : pins) pin->BeginRun();
    CSplitterOutputPin* video = m_outputs.front().get();
    const uint32_t frameBytes = DvFrameBytes(m_system);
    const size_t streams = m_audioFormats.size();
    const auto windowsOf = [](CSplitterOutputPin* pin) -> CDvAudioPlacement::WindowSource {
        if (!pin->IsConnected()) return {};
        return [pin](SamplePtr* window) { return pin->GetDeliveryBuffer(window); };
    };
    // What the range owes: every frame, and each connected stream's nominal audio until a frame's own
    // audio replaces its share.
    int64_t expectedAudio = 0;
    std::vector<CDvAudioPlacement::Stream> placed(streams);
    for (size_t a = 0; a < streams; ++a) {
        placed[a] = {windowsOf(m_outputs[a + 1].get()), m_audioFormats[a].sampleRate};
        if (!m_outputs[a + 1]->IsConnected()) continue;
        const uint32_t rate = m_audioFormats[a].sampleRate, blockAlign = m_audioFormats[a].channels * 2u;
        for (int64_t k = k0; k <= k1; ++k) expectedAudio += NominalSamples(rate, k) * blockAlign;
    }
    m_tally.expectedFrames = video->IsConnected() ? std::max<int64_t>(k1 - k0 + 1, 0) : 0;
    m_tally.expectedAudioBytes = expectedAudio;

    CDvAudioPlacement windows(std::move(placed), windowsOf(video), m_rate, m_scale, frameBytes);
    std::vector<DvAudioBlock> decoded;
    std::vector<int64_t> nominal(streams), bytes(streams);
    std::vector<int64_t> delivered(streams, 0);  // sample frames of each audio stream so far in this run

    // A frame that cannot be read or decoded, or that changes the system or the audio format, ends the
    // stream there: the run then reports an incomplete target instead of a target with a gap.
    bool ok = true;
    for (int64_t k = k0; ok && k <= k1; ++k) {
        if (m_thread.StopRequested()) return;
        const AviChunkRef& chunk = m_frames[static_cast<size_t>(k)];
        // A dropped frame (the frame before it repeated) brought no audio: its share is silence.
        const bool dropped = chunk.repeated;
        ok = chunk.size == frameBytes;
        if (!ok) break;

        for (size_t a = 0; a < streams; ++a)
            if (m_outputs[a + 1]->IsConnected())
                nominal[a] = NominalSamples(m_audioFormats[a].sampleRate, k) * m_audioFormats[a].channels * 2;
        if (!windows.Place(nominal, dropped)) return;
        uint8_t* frame = windows.FrameData();
        long read = 0;
        ok = m_reader->SyncRead(chunk.offset, static_cast<long>(chunk.size), frame, &read) == S_OK &&
             ClassifyDvFrame(frame, chunk.size, chunk.size) == m_system;
        if (ok && !dropped)
            ok = m_decoder->DecodeFrame(frame, chunk.size, decoded) &&
                 decoded.size() <= streams;  // a stream the probed frames did not have has no pin
        if (dropped) decoded.clear();
        for (size_t a = 0; ok && a < streams; ++a) {
            if (!m_outputs[a + 1]->IsConnected()) continue;
            const DvAudioBlock& format = m_audioFormats[a];
            const uint32_t blockAlign = format.channels * 2u;
            const long room = windows.Audio(a).GetSize();
            if (a < decoded.size()) {
                // Another rate or channel count in mid-stream cannot go on in the same target stream.
                ok = decoded[a].sampleRate == format.sampleRate && decoded[a].channels == format.channels &&
                     decoded[a].pcm.size() % blockAlign == 0 && static_cast<long>(decoded[a].pcm.size()) <= room;
                bytes[a] = static_cast<int64_t>(decoded[a].pcm.size());
            } else {
                // A frame without audio (a dropout): its nominal share of silence keeps the streams in step.
                bytes[a] = NominalSamples(format.sampleRate, k) * blockAlign;
                ok = bytes[a] <= room;
            }
        }
        if (!ok) break;
        if (!windows.Settle(bytes)) return;

        for (size_t a = 0; a < streams; ++a) {
            CSplitterOutputPin* pin = m_outputs[a + 1].get();
            if (!pin->IsConnected()) continue;
            const DvAudioBlock& format = m_audioFormats[a];
            const uint32_t blockAlign = format.channels * 2u;
            CMediaSample& sample = windows.Audio(a);
            uint8_t* data = nullptr;
            sample.GetPointer(&data);
            const auto n = static_cast<size_t>(bytes[a]);
            if (a < decoded.size())
                std::memcpy(data, decoded[a].pcm.data(), n);
            else
                std::memset(data, 0, n);
            m_tally.expectedAudioBytes += bytes[a] - NominalSamples(format.sampleRate, k) * blockAlign;
            const int64_t u0 = delivered[a], u1 = u0 + bytes[a] / blockAlign;
            delivered[a] = u1;
            REFERENCE_TIME t0 = static_cast<REFERENCE_TIME>(Int128{u0} * kUnitsPerSecond / format.sampleRate);
            REFERENCE_TIME t1 = static_cast<REFERENCE_TIME>(Int128{u1} * kUnitsPerSecond / format.sampleRate);
            t0 += k0 * m_frameDuration - m_start;
            t1 += k0 * m_frameDuration - m_start;
            sample.SetTime(&t0, &t1);
            sample.SetMediaTime(&u0, &u1);
            sample.SetSyncPoint(true);
            sample.SetDiscontinuity(pin->TakeFirst());
            if (pin->Deliver(&sample) != S_OK) return;
            m_tally.audioBytes += bytes[a];
        }
        if (!video->IsConnected()) {
            windows.Release();
            continue;
        }
        CMediaSample& sample = windows.Frame();
        sample.SetActualDataLength(static_cast<long>(chunk.size));
        const REFERENCE_TIME t0 = k * m_frameDuration - m_start, t1 = t0 + m_frameDuration;
        sample.SetTime(&t0, &t1);
        const int64_t m0 = k, m1 = k + 1;
        sample.SetMediaTime(&m0, &m1);
        sample.SetSyncPoint(true);
        sample.SetDiscontinuity(video->TakeFirst());
        if (video->Deliver(&sample) != S_OK) return;
        windows.Release();
        ++m_tally.frames;
    }
    windows.Release();
    if (m_thread.StopRequested()) return;
    for (CSplitterOutputPin* pin : pins) pin->DeliverEndOfStream();
}
