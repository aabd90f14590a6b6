// AVI splitter filter: media types from the stream headers, the frame/audio partition, and delivery.
#include "platform/media/AviSplitter.h"

#include "platform/media/ByteIo.h"
#include "platform/media/DvFormat.h"
#include "platform/system/Int128.h"

#include <algorithm>
#include <numeric>
#include <cstdio>
#include <utility>

namespace {

// Media times of the splitter are bounded so that N * F and the audio arithmetic never overflow.
constexpr int64_t kMaxFrameDuration = 1000000000;  // 100 s per frame
constexpr int64_t kMaxFrames = int64_t{1} << 31;
constexpr long kMinAudioBuffer = 64 * 1024;
constexpr long kMaxAudioBuffer = 4 * 1024 * 1024;

// A block size that the stream's chunks contradict (65535 from a careless writer) is replaced by the one
// the data has: a PCM sample frame from channels and bits, else the largest block every chunk is made of.
// Returns whether wfx was changed.
bool RepairBlockAlign(const AviStreamInfo& si, WaveFormatEx& wfx)
{
    uint64_t common = 0;
    for (const AviChunkRef& c : si.chunks) common = std::gcd(common, uint64_t{c.size});
    const bool fits = wfx.nBlockAlign != 0 && (common == 0 || common % wfx.nBlockAlign == 0);
    const uint32_t frame = wfx.nChannels * ((wfx.wBitsPerSample + 7u) / 8u);
    const bool pcm = wfx.wFormatTag == WaveFormatEx::kTagPcm && frame != 0;
    if (fits && (!pcm || wfx.nBlockAlign == frame)) return false;
    uint64_t block = pcm && (common == 0 || common % frame == 0) ? frame : common;
    if (block == 0 || block > 0xFFFF) block = 1;
    wfx.nBlockAlign = static_cast<uint16_t>(block);
    if (pcm) wfx.nAvgBytesPerSec = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{wfx.nSamplesPerSec} * block, UINT32_MAX));
    return true;
}

// The chunk header in front of a piece of data: the stream's chunk id and the size its table gives.
bool HeaderMatches(const uint8_t* h, size_t stream, uint32_t size)
{
    const uint32_t id = ReadLe32(h);
    const int d0 = static_cast<int>(id & 0xFF) - '0', d1 = static_cast<int>((id >> 8) & 0xFF) - '0';
    return d0 >= 0 && d0 <= 9 && d1 >= 0 && d1 <= 9 && static_cast<size_t>(d0 * 10 + d1) == stream % 100 &&
           ReadLe32(h + 4) == size;
}

}  // namespace

struct CAviSplitterFilter::Stream {
    bool video = false;
    const AviStreamInfo* info = nullptr;
    CMediaType mt;
    long bufferSize = 1;
    // Audio: the stream as a sequence of units of unitBytes bytes played at unitRate per second.
    uint32_t unitBytes = 1;
    uint32_t unitRate = 0;
    int64_t totalUnits = 0;
    std::vector<int64_t> chunkStart;  // byte position of each chunk in the concatenated stream
    size_t number = 0;                // in the file: the digits of its chunk ids
};

// Every output of this splitter is one of these: a pin with the stream it delivers.
class CAviSplitterFilter::COutput final : public CSplitterOutputPin {
public:
    COutput(CAviSplitterFilter* owner, std::string name, Stream stream)
        : CSplitterOutputPin(owner, std::move(name), stream.mt, stream.bufferSize, stream.video),
          m_stream(std::move(stream))
    {
    }
    const Stream& GetStream() const { return m_stream; }
    static COutput& Of(CSplitterOutputPin& pin) { return static_cast<COutput&>(pin); }

private:
    Stream m_stream;
};

CAviSplitterFilter::~CAviSplitterFilter() { EndStreaming(); }

void CAviSplitterFilter::DropSource()
{
    m_gridStream = nullptr;
    m_info = AviFileInfo();
    m_uncarriedStreams = 0;
}

namespace {

struct FrameGrid {
    int64_t frameDuration = 0;
    int64_t frames = 0;
    uint32_t rate = 0;
    uint32_t scale = 0;
};

// The frame grid of a video stream; false when its timing is unusable (zero or absurd rate and scale).
bool VideoGrid(const AviStreamInfo& si, uint32_t microSecPerFrame, FrameGrid& grid)
{
    uint32_t rate = si.rate, scale = si.scale;
    if (rate == 0 || scale == 0) {
        rate = 1000000;
        scale = microSecPerFrame;
    }
    if (scale == 0) return false;
    const int64_t frameDuration = static_cast<int64_t>((Int128{scale} * kUnitsPerSecond + rate / 2) / rate);
    if (frameDuration <= 0 || frameDuration > kMaxFrameDuration) return false;
    grid = {frameDuration, std::min<int64_t>(static_cast<int64_t>(si.chunks.size()), kMaxFrames - 1), rate, scale};
    return true;
}

}  // namespace

bool CAviSplitterFilter::MakeVideoStream(const AviStreamInfo& si, Stream& s, int64_t frameDuration) const
{
    BitmapInfoHeader bih;
    FrameGrid grid;
    if (!BitmapInfoHeader::Read(si.format.data(), si.format.size(), bih) || si.chunks.empty() ||
        !VideoGrid(si, m_info.microSecPerFrame, grid))
        return false;
    uint32_t largest = 1;
    for (const AviChunkRef& c : si.chunks) largest = std::max(largest, c.size);
    s.video = true;
    s.bufferSize = static_cast<long>(largest);
    s.mt.majortype = MEDIATYPE_Video;
    // "DVSD", "Dvsd" and "dvsd" are one format (GStreamer writes upper case), KDVC likewise.
    s.mt.subtype = DvSubtypeForFourcc(bih.biCompression);
    s.mt.formattype = FORMAT_VideoInfo;
    s.mt.bFixedSizeSamples = true;
    s.mt.bTemporalCompression = false;
    s.mt.lSampleSize = bih.biSizeImage;

    VideoInfoHeader vih;
    vih.rcSource = vih.rcTarget = Rect{0, 0, bih.biWidth, bih.biHeight < 0 ? -bih.biHeight : bih.biHeight};
    vih.dwBitRate = static_cast<uint32_t>(std::min<Int128>(Int128{largest} * 8 * grid.rate / grid.scale, UINT32_MAX));
    vih.AvgTimePerFrame = frameDuration;
    vih.bmiHeader = bih;
    // The format block: VIDEOINFOHEADER, then whatever followed the BITMAPINFOHEADER in strf (DVINFO).
    std::vector<uint8_t> block(VideoInfoHeader::kSize);
    vih.Write(block.data());
    block.insert(block.end(), si.format.begin() + BitmapInfoHeader::kSize, si.format.end());
    s.mt.SetFormat(std::move(block));
    return true;
}

bool CAviSplitterFilter::MakeAudioStream(const AviStreamInfo& si, Stream& s) const
{
    WaveFormatEx wfx;
    if (!WaveFormatEx::Read(si.format.data(), si.format.size(), wfx)) return false;
    const bool repaired = RepairBlockAlign(si, wfx);
    // PCM is cut at sample frames; other formats at block boundaries of their average byte rate.
    s.unitBytes = wfx.nBlockAlign ? wfx.nBlockAlign : 1;
    s.unitRate = wfx.wFormatTag == WaveFormatEx::kTagPcm ? wfx.nSamplesPerSec : wfx.nAvgBytesPerSec / s.unitBytes;
    if (s.unitRate == 0) return false;
    int64_t total = 0;
    s.chunkStart.reserve(si.chunks.size());
    for (const AviChunkRef& c : si.chunks) {
        s.chunkStart.push_back(total);
        total += c.size;
    }
    s.totalUnits = total / s.unitBytes;
    s.mt.majortype = MEDIATYPE_Audio;
    s.mt.subtype = FourccGuid(wfx.wFormatTag);
    s.mt.formattype = FORMAT_WaveFormatEx;
    s.mt.bFixedSizeSamples = true;
    s.mt.lSampleSize = s.unitBytes;
    std::vector<uint8_t> block(si.format.begin(), si.format.end());
    if (block.size() < WaveFormatEx::kSize || repaired) {
        if (block.size() < WaveFormatEx::kSize) {
            block.resize(WaveFormatEx::kSize);
            wfx.cbSize = 0;
        }
        wfx.Write(block.data());
    }
    s.mt.SetFormat(std::move(block));
    // One frame's audio per sample; the tail after the last frame goes out in several samples.
    const Int128 perFrame = (Int128{m_videoScale} * s.unitRate / m_videoRate + 2) * s.unitBytes;
    const long bytes = static_cast<long>(std::clamp<Int128>(perFrame, kMinAudioBuffer, kMaxAudioBuffer));
    s.bufferSize = std::max<long>(bytes - bytes % static_cast<long>(s.unitBytes), static_cast<long>(s.unitBytes));
    return true;
}

HRESULT CAviSplitterFilter::Open(IAsyncReader* reader)
{
    CAsyncReaderSource source(reader);
    AviParseOptions options;
    options.maxChunkSize = kMaxChunkBytes;
    const AviParseStatus status = ParseAvi(source, m_info, options);
    if (status == AviParseStatus::ReadFailed) return HR_READ_FAULT;
    if (status != AviParseStatus::Ok) return VFW_E_INVALID_FILE_FORMAT;

    // The first usable video stream sets the frame grid every stream is delivered on.
    FrameGrid grid;
    const AviStreamInfo* gridStream = nullptr;
    for (const AviStreamInfo& si : m_info.streams) {
        BitmapInfoHeader bih;
        if (si.fccType == MakeFourcc("vids") && BitmapInfoHeader::Read(si.format.data(), si.format.size(), bih) &&
            !si.chunks.empty() && VideoGrid(si, m_info.microSecPerFrame, grid)) {
            gridStream = &si;
            break;
        }
        grid = FrameGrid();
    }
    if (grid.frameDuration == 0) return VFW_E_INVALID_FILE_FORMAT;
    m_frameDuration = grid.frameDuration;
    m_frameCount = grid.frames;
    m_videoRate = grid.rate;
    m_videoScale = grid.scale;
    m_gridStream = gridStream;

    for (size_t i = 0; i < m_info.streams.size(); ++i) {
        const AviStreamInfo& si = m_info.streams[i];
        Stream s;
        s.info = &si;
        s.number = i;
        const bool usable = si.fccType == MakeFourcc("vids")   ? MakeVideoStream(si, s, grid.frameDuration)
                            : si.fccType == MakeFourcc("auds") ? MakeAudioStream(si, s)
                                                               : false;
        // A conversion carries one video stream, the one that sets the grid.
        if (!usable || (s.video && &si != gridStream)) NoteUncarriedStream(si, i);
        if (!usable) continue;
        if (s.info->fccType == MakeFourcc("auds")) NoteBlockAlign(si, s);
        char name[16];
        std::snprintf(name, sizeof name, "Stream %02zu", i % 100);
        m_outputs.push_back(std::make_unique<COutput>(this, name, std::move(s)));
    }
    return S_OK;
}

// What the splitter found wrong beside the parser's findings: on the file's report, and its first damage
// (a line for tests and diagnostics) when it is the first.
void CAviSplitterFilter::NoteDamage(DamageNote note, const std::string& what)
{
    m_info.report.push_back(std::move(note));
    if (!m_info.damaged) m_info.damage = what;
    m_info.damaged = true;
}

void CAviSplitterFilter::NoteBlockAlign(const AviStreamInfo& si, const Stream& s)
{
    WaveFormatEx wfx;
    if (!WaveFormatEx::Read(si.format.data(), si.format.size(), wfx) || wfx.nBlockAlign == s.unitBytes) return;
    NoteDamage({DamageKind::AudioBlockSize, {wfx.nBlockAlign, static_cast<int64_t>(s.unitBytes)}, {}},
               "audio block size " + std::to_string(wfx.nBlockAlign) + " contradicts the chunks");
}

// A stream whose data no pin offers (audio without a fixed byte rate, such as VBR MP3; text; MIDI), or a
// second video stream, never reaches a target: the file's report says so and no run of it is complete.
void CAviSplitterFilter::NoteUncarriedStream(const AviStreamInfo& si, size_t number)
{
    if (si.chunks.empty()) return;
    const auto stream = static_cast<int64_t>(number);
    DamageNote note{DamageKind::UncarriedStream, {stream}, FourccText(si.fccType)};
    WaveFormatEx wfx;
    BitmapInfoHeader bih;
    if (si.fccType == MakeFourcc("auds")) {
        const bool known = WaveFormatEx::Read(si.format.data(), si.format.size(), wfx);
        note = {DamageKind::UncarriedAudio, {stream, known ? int64_t{wfx.wFormatTag} : -1}, {}};
    } else if (si.fccType == MakeFourcc("vids")) {
        const bool known = BitmapInfoHeader::Read(si.format.data(), si.format.size(), bih);
        note = {DamageKind::UncarriedVideo, {stream}, known ? FourccText(bih.biCompression) : std::string()};
    }
    NoteDamage(std::move(note), "stream " + std::to_string(number) + " cannot be converted and is left out");
    ++m_uncarriedStreams;
}

const std::vector<AviChunkRef>& CAviSplitterFilter::FrameChunks() const
{
    static const std::vector<AviChunkRef> kNone;
    return m_gridStream != nullptr ? m_gridStream->chunks : kNone;
}

int64_t CAviSplitterFilter::AudioUnitAt(const Stream& s, int64_t k) const
{
    if (k >= m_frameCount) return s.totalUnits;
    const Int128 u = Int128{k} * m_videoScale * s.unitRate / m_videoRate;
    return static_cast<int64_t>(std::min<Int128>(u, s.totalUnits));
}

int64_t CAviSplitterFilter::AudioUnitAtFrame(int64_t k) const
{
    for (const auto& out : m_outputs)
        if (!COutput::Of(*out).GetStream().video) return AudioUnitAt(COutput::Of(*out).GetStream(), k);
    return 0;
}

void CAviSplitterFilter::PrepareRun()
{
    m_expected = {};
    m_delivered.frames = 0;
    m_delivered.audioBytes = 0;
    m_badChunkOffset = -1;
    m_headerChecks.clear();
    m_haveGoodFrame = false;
}

// A sample filled by one scattered read and delivered after it.
struct CAviSplitterFilter::Pending {
    COutput* pin = nullptr;
    SamplePtr sample;
};

bool CAviSplitterFilter::PrepareVideo(COutput& pin, int64_t k, std::vector<Pending>& pending,
                                      std::vector<ReadPiece>& pieces)
{
    const Stream& s = pin.GetStream();
    if (k >= static_cast<int64_t>(s.info->chunks.size())) return true;
    const AviChunkRef& chunk = s.info->chunks[static_cast<size_t>(k)];
    SamplePtr sample;
    if (FAILED(pin.GetDeliveryBuffer(&sample)) || static_cast<long>(chunk.size) > sample->GetSize()) return false;
    uint8_t* data = nullptr;
    sample->GetPointer(&data);
    AddHeaderCheck(s, chunk, data, static_cast<long>(chunk.size), pieces);
    pieces.push_back({chunk.offset, static_cast<long>(chunk.size), data});
    sample->SetActualDataLength(static_cast<long>(chunk.size));
    const REFERENCE_TIME t0 = k * m_frameDuration - m_start, t1 = t0 + m_frameDuration;
    sample->SetTime(&t0, &t1);
    const int64_t m0 = k, m1 = k + 1;
    sample->SetMediaTime(&m0, &m1);
    sample->SetSyncPoint(chunk.keyframe);
    pending.push_back({&pin, std::move(sample)});
    return true;
}

int64_t CAviSplitterFilter::PrepareAudio(COutput& pin, int64_t u0, int64_t u1, std::vector<Pending>& pending,
                                         std::vector<ReadPiece>& pieces)
{
    const Stream& s = pin.GetStream();
    const std::vector<AviChunkRef>& chunks = s.info->chunks;
    SamplePtr sample;
    if (FAILED(pin.GetDeliveryBuffer(&sample))) return -1;
    uint8_t* data = nullptr;
    sample->GetPointer(&data);
    const int64_t units = std::min<int64_t>(u1 - u0, sample->GetSize() / s.unitBytes);
    int64_t pos = u0 * s.unitBytes;
    const int64_t end = (u0 + units) * s.unitBytes;
    long filled = 0;
    // The chunk that holds byte pos of the stream, then on through its successors.
    size_t c = static_cast<size_t>(std::upper_bound(s.chunkStart.begin(), s.chunkStart.end(), pos) -
                                   s.chunkStart.begin() - 1);
    for (; pos < end && c < chunks.size(); ++c) {
        const int64_t within = pos - s.chunkStart[c];
        const long n = static_cast<long>(std::min<int64_t>(chunks[c].size - within, end - pos));
        if (within == 0) AddHeaderCheck(s, chunks[c], data + filled, n, pieces);
        pieces.push_back({chunks[c].offset + within, n, data + filled});
        filled += n;
        pos += n;
    }
    sample->SetActualDataLength(filled);
    const REFERENCE_TIME t0 = static_cast<REFERENCE_TIME>(Int128{u0} * kUnitsPerSecond / s.unitRate) - m_start;
    const REFERENCE_TIME t1 = static_cast<REFERENCE_TIME>(Int128{u0 + units} * kUnitsPerSecond / s.unitRate) - m_start;
    sample->SetTime(&t0, &t1);
    const int64_t m1 = u0 + units;
    sample->SetMediaTime(&u0, &m1);
    sample->SetSyncPoint(true);
    pending.push_back({&pin, std::move(sample)});
    return units;
}

// Every chunk's 8-byte header is read into a scratch in front of its data by the same scattered read, so a
// table entry that does not point at its stream's chunk of that size is caught before its bytes go out.
void CAviSplitterFilter::AddHeaderCheck(const Stream& s, const AviChunkRef& chunk, uint8_t* data, long length,
                                        std::vector<ReadPiece>& pieces)
{
    HeaderCheck& check = m_headerChecks.emplace_back();
    check.stream = s.number;
    check.video = s.video;
    check.chunk = chunk;
    check.data = data;
    check.length = length;
    pieces.push_back({chunk.offset - 8, 8, check.header.data()});
}

// A chunk whose header contradicts its table entry holds no trusted bytes: a frame becomes the last good
// frame read again, audio becomes silence, so time and sync hold and everything after it is still
// delivered; the run is then incomplete. False when even that cannot be had.
bool CAviSplitterFilter::Replace(const HeaderCheck& check)
{
    m_badChunkOffset.store(check.chunk.offset - 8, std::memory_order_relaxed);
    if (!check.video) {
        std::fill_n(check.data, check.length, uint8_t{0});
        return true;
    }
    long read = 0;
    return m_haveGoodFrame && m_lastGoodFrame.size == check.chunk.size &&
           m_reader->SyncRead(m_lastGoodFrame.offset, static_cast<long>(m_lastGoodFrame.size), check.data, &read) == S_OK &&
           read == static_cast<long>(m_lastGoodFrame.size);
}

bool CAviSplitterFilter::ReadAndDeliver(std::vector<Pending>& pending, std::vector<ReadPiece>& pieces, bool& readFailed)
{
    if (!pieces.empty() && m_reader->SyncReadScatter(pieces.data(), static_cast<int>(pieces.size())) != S_OK) {
        readFailed = true;
        return false;
    }
    for (const HeaderCheck& check : m_headerChecks) {
        if (HeaderMatches(check.header.data(), check.stream, check.chunk.size)) {
            if (check.video) {
                m_lastGoodFrame = check.chunk;
                m_haveGoodFrame = true;
            }
            continue;
        }
        if (Replace(check)) continue;
        // Nothing to put in its place: the run ends short and honest, what was delivered stays.
        m_headerChecks.clear();
        readFailed = true;
        return false;
    }
    m_headerChecks.clear();
    bool ok = true;
    for (Pending& p : pending) {
        if (ok) {
            p.sample->SetDiscontinuity(p.pin->TakeFirst());
            ok = p.pin->Deliver(p.sample.get()) == S_OK;
            if (ok) Count(*p.pin, *p.sample);
        }
        p.sample.reset();
    }
    pending.clear();
    pieces.clear();
    return ok;
}

void CAviSplitterFilter::Count(const COutput& pin, CMediaSample& sample)
{
    if (pin.GetStream().video) {
        if (&pin == m_countedVideo) m_delivered.frames.fetch_add(1, std::memory_order_relaxed);
    } else {
        m_delivered.audioBytes.fetch_add(sample.GetActualDataLength(), std::memory_order_relaxed);
    }
}

CAviSplitterFilter::Tally CAviSplitterFilter::Delivered() const
{
    return {m_delivered.frames.load(std::memory_order_relaxed), m_delivered.audioBytes.load(std::memory_order_relaxed),
            m_expected.frames, m_expected.audioBytes, m_badChunkOffset.load(std::memory_order_relaxed)};
}

void CAviSplitterFilter::Deliver()
{
    std::vector<COutput*> video, audio;
    for (auto& out : m_outputs) {
        COutput& pin = COutput::Of(*out);
        if (pin.IsConnected()) (pin.GetStream().video ? video : audio).push_back(&pin);
    }
    if (video.empty() && audio.empty()) return;

    const int64_t k0 = FirstFrame();
    const int64_t k1 = LastFrame();
    // What the run owes downstream, from the tables: one video pin's frames and every audio pin's bytes.
    m_countedVideo = video.empty() ? nullptr : video.front();
    m_expected.frames = video.empty() ? 0 : std::max<int64_t>(k1 - k0 + 1, 0);
    m_expected.audioBytes = 0;
    for (COutput* pin : audio) {
        const Stream& st = pin->GetStream();
        m_expected.audioBytes += (AudioUnitAt(st, k1 + 1) - AudioUnitAt(st, k0)) * st.unitBytes;
    }
    for (COutput* pin : video) pin->BeginRun();
    for (COutput* pin : audio) pin->BeginRun();

    // Each frame's audio and the frame itself are read with one scattered read and delivered in that
    // order; audio that does not fit one sample (the tail after the last frame) goes out first, piece by piece.
    std::vector<Pending> pending;
    std::vector<ReadPiece> pieces;
    bool readFailed = false;
    bool ok = true;
    for (int64_t k = k0; ok && k <= k1; ++k) {
        if (m_thread.StopRequested()) return;
        for (COutput* pin : audio) {
            int64_t u = AudioUnitAt(pin->GetStream(), k);
            const int64_t u1 = AudioUnitAt(pin->GetStream(), k + 1);
            while (ok && u < u1) {
                const int64_t units = PrepareAudio(*pin, u, u1, pending, pieces);
                if (units <= 0) {
                    ok = false;
                    break;
                }
                u += units;
                // Only the last piece of a frame's audio waits for the frame's read.
                if (u < u1) ok = ReadAndDeliver(pending, pieces, readFailed) && !m_thread.StopRequested();
            }
        }
        for (COutput* pin : video)
            if (ok) ok = PrepareVideo(*pin, k, pending, pieces);
        if (ok) ok = ReadAndDeliver(pending, pieces, readFailed);
    }
    pending.clear();
    // A refused sample or a stop ends delivery silently; the end of the range or a read failure ends the stream.
    if ((!ok && !readFailed) || m_thread.StopRequested()) return;
    for (COutput* pin : video) pin->DeliverEndOfStream();
    for (COutput* pin : audio) pin->DeliverEndOfStream();
}
