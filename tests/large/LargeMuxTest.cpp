// A target over 4 GiB written by the AVI multiplexer and file writer from frames generated on the fly,
// read back whole by our reader and by ffprobe, with its RIFF extents and OpenDML indexes walked.
#include "platform/media/AviMux.h"
#include "platform/media/FileWriter.h"
#include "platform/media/StreamingThread.h"
#include "tests/large/LargeSupport.h"

#include <gtest/gtest.h>

namespace {

// Pushes generated PAL DV frames and PCM through the multiplexer into the file writer, then checks
// the target from several sides. The source's worker thread makes one audio chunk and one frame at
// a time, so the source holds neither stream in memory. Their bytes depend solely on stream offset
// or frame number, which lets the test produce them again as the expected content. The writing
// graph goes out of scope before reading starts; content is compared first, then the RIFF layout,
// and ffprobe comes last because it may be absent.
constexpr int64_t kPalFrameDuration = 400000;
constexpr uint32_t kAudioRate = 48000;
constexpr uint16_t kBlockAlign = 4;  // 16-bit stereo

// Deterministic audio without a short period, so a shifted, repeated or dropped piece shows.
void FillGeneratedAudio(int64_t offset, uint8_t* out, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        const auto at = static_cast<uint64_t>(offset) + i;
        // Both bytes of a 16-bit sample hash the same sample number, at >> 1. The even byte takes
        // bits 48-55 and the odd one bits 56-63, so a sample is the hash's top 16 bits in
        // little-endian order. Nothing carries over between calls: a reader may ask for pieces cut
        // at other offsets, odd ones included, and get the same bytes.
        uint64_t x = (at >> 1) * 0x9E3779B97F4A7C15ull;
        x ^= x >> 29;
        out[i] = static_cast<uint8_t>(x >> ((at & 1) ? 56 : 48));
    }
}

CMediaType PalDvType()
{
    CMediaType mt;
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_dvsd;
    mt.formattype = FORMAT_VideoInfo;
    mt.lSampleSize = fixture::FrameBytes(fixture::Tv::Pal);
    VideoInfoHeader vih;
    vih.AvgTimePerFrame = kPalFrameDuration;
    // Bits per second: 144,000 bytes a frame * 8 * 25 frames.
    vih.dwBitRate = 28800000;
    vih.bmiHeader.biWidth = 720;
    vih.bmiHeader.biHeight = 576;
    vih.bmiHeader.biBitCount = 24;
    vih.bmiHeader.biCompression = MakeFourcc("dvsd");
    vih.bmiHeader.biSizeImage = fixture::FrameBytes(fixture::Tv::Pal);
    vih.Write(mt.AllocFormatBuffer(VideoInfoHeader::kSize));
    return mt;
}

CMediaType PcmType()
{
    CMediaType mt;
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.lSampleSize = kBlockAlign;
    WaveFormatEx wfx;
    wfx.nChannels = 2;
    wfx.nSamplesPerSec = kAudioRate;
    wfx.nAvgBytesPerSec = kAudioRate * kBlockAlign;
    wfx.nBlockAlign = kBlockAlign;
    wfx.wBitsPerSample = 16;
    wfx.Write(mt.AllocFormatBuffer(WaveFormatEx::kSize));
    return mt;
}

// A live PAL DV source: for each frame k, the audio that plays during it, then fixture::DifFrame(k).
class CGeneratedDvSource final : public CBaseFilter {
public:
    // The audio buffer holds twice a frame's share: 48000 / 25 = 1920 samples of 4 bytes are 7680
    // bytes, and 2 * 4 * 48000 / 25 gives 15360.
    explicit CGeneratedDvSource(int64_t frames)
        : m_frames(frames),
          m_video(this, "Video", PalDvType(), fixture::FrameBytes(fixture::Tv::Pal)),
          m_audio(this, "Audio", PcmType(), 2 * kBlockAlign * kAudioRate / 25)
    {
    }
    // The thread runs Deliver on this object and uses both pins, so it has to end before the
    // members are destroyed, even if Stop was not called.
    ~CGeneratedDvSource() override
    {
        m_thread.RequestStop();
        m_thread.Join({});
    }

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(&m_video) : n == 1 ? &m_audio : nullptr; }

    HRESULT Run(REFERENCE_TIME start) override
    {
        std::lock_guard lock(m_csFilter);
        const HRESULT hr = CBaseFilter::Run(start);
        // The Started check keeps a repeated Run from starting a second thread that would send the
        // frames again in parallel.
        if (SUCCEEDED(hr) && !m_thread.Started()) m_thread.Start([this] { Deliver(); });
        return hr;
    }
    HRESULT Stop() override
    {
        // The request must precede the join, or the join would wait for the whole run. Deliver
        // looks at the request once per frame, before making the next audio chunk.
        m_thread.RequestStop();
        m_thread.Join({});
        return CBaseFilter::Stop();
    }

    // The sample position where frame m_frames would begin is the length of all audio before it.
    // Deliver's chunks add up to the same figure, as each ends where the next begins.
    int64_t AudioBytesTotal() const { return fixture::AudioSampleAt(fixture::Tv::Pal, kAudioRate, m_frames) * kBlockAlign; }

private:
    class COutput final : public CBaseOutputPin {
    public:
        COutput(CBaseFilter* owner, const char* name, CMediaType type, long bufferBytes)
            : CBaseOutputPin(owner, name), m_type(std::move(type)), m_bufferBytes(bufferBytes)
        {
        }
        HRESULT GetMediaType(int position, CMediaType* mt) override
        {
            // A success code, so a caller has to compare with S_OK to know that mt was filled.
            if (position != 0) return VFW_S_NO_MORE_ITEMS;
            *mt = m_type;
            return S_OK;
        }
        HRESULT CheckMediaType(const CMediaType* mt) override
        {
            return mt && *mt == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        }
        HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override
        {
            request->cBuffers = 2;
            request->cbBuffer = m_bufferBytes;
            ALLOCATOR_PROPERTIES actual;
            const HRESULT hr = allocator->SetProperties(request, &actual);
            // The fill functions get a bare pointer and no capacity, so a smaller buffer than
            // asked for must fail the connection here. The size is looked at after SetProperties
            // succeeded, since actual may be unset otherwise.
            return FAILED(hr) || actual.cbBuffer < m_bufferBytes ? E_FAIL : S_OK;
        }

    private:
        CMediaType m_type;
        long m_bufferBytes;
    };

    // False when the sample could not be had or was refused: the run ends without end of stream.
    bool Send(COutput& pin, const std::function<long(uint8_t*)>& fill, const REFERENCE_TIME* start,
              const REFERENCE_TIME* stop)
    {
        SamplePtr sample;
        uint8_t* p = nullptr;
        if (pin.GetDeliveryBuffer(&sample) != S_OK || sample->GetPointer(&p) != S_OK) return false;
        // The fill returns the bytes it wrote, which for audio is less than the buffer's size;
        // without this length the unused tail could pass for data.
        sample->SetActualDataLength(fill(p));
        sample->SetTime(start, stop);
        sample->SetSyncPoint(true);
        // Anything but S_OK ends the run, including S_FALSE, which a SUCCEEDED test would let
        // through.
        return pin.Deliver(sample.get()) == S_OK;
    }

    void Deliver()
    {
        for (int64_t k = 0; k < m_frames; ++k) {
            if (m_thread.StopRequested()) return;
            // Chunk bounds come from absolute sample positions, not from adding up a rounded
            // share, so a1 of frame k equals a0 of frame k + 1 and no sample is lost or repeated.
            const int64_t a0 = fixture::AudioSampleAt(fixture::Tv::Pal, kAudioRate, k) * kBlockAlign;
            const int64_t a1 = fixture::AudioSampleAt(fixture::Tv::Pal, kAudioRate, k + 1) * kBlockAlign;
            const auto audio = [&](uint8_t* p) {
                FillGeneratedAudio(a0, p, static_cast<size_t>(a1 - a0));
                return static_cast<long>(a1 - a0);
            };
            const auto video = [&](uint8_t* p) {
                const std::vector<uint8_t> frame = fixture::DifFrame(fixture::Tv::Pal, static_cast<int>(k));
                std::copy(frame.begin(), frame.end(), p);
                return static_cast<long>(frame.size());
            };
            // In 100 ns units: frame 1 runs from 400000 to 800000. The last of 31,000 frames stops
            // at 12,400,000,000, which needs the 64-bit k.
            const REFERENCE_TIME t0 = k * kPalFrameDuration, t1 = t0 + kPalFrameDuration;
            // Audio goes first, the order the test later looks for in the file. If it fails, the
            // frame is not sent either.
            if (!Send(m_audio, audio, nullptr, nullptr) || !Send(m_video, video, &t0, &t1)) return;
        }
        // Reached after the last frame alone; a stop or a failed Send returns earlier and leaves
        // both streams without an end.
        m_audio.DeliverEndOfStream();
        m_video.DeliverEndOfStream();
    }

    int64_t m_frames;
    COutput m_video;
    COutput m_audio;
    // Declared after the pins its thread uses, so it is built after them and destroyed before
    // them.
    CStreamingThread m_thread;
};

// ffprobe's reading of the whole file: video packets, and the bytes of all audio packets (it cuts PCM
// chunks into packets of its own size, so only the bytes compare).
std::pair<int64_t, int64_t> FfprobeVideoPacketsAndAudioBytes(const std::string& path)
{
    const auto [status, out] =
        Capture("ffprobe -v error -show_entries packet=codec_type,size -of csv=p=0 " + Quote(path));
    // No real count is negative, so a failed ffprobe cannot match the expected pair.
    if (status != 0) return {-1, -1};
    int64_t video = 0, audio = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        // With p=0 a line has no section name and reads like "video,144000". Whatever is not video
        // counts as audio, which holds for a target with just these two streams.
        if (line.compare(0, comma, "video") == 0)
            ++video;
        else
            audio += std::stoll(line.substr(comma + 1));
    }
    return {video, audio};
}

// About 31,000 frames: past 4 GiB, so offsets beyond 32 bits, several AVIX extents and several standard
// index blocks per stream all occur.
TEST(LargeMux, TargetOverFourGibReadsBackWhole)
{
    // Video alone takes 31,000 * 144,000 = 4,464,000,000 bytes, already above 2^32 =
    // 4,294,967,296.
    constexpr int64_t kFrames = 31000;
    const CRemovedFile target{TempPath("mux-4gib.avi")};
    // Declared outside the graph's block because AudioBytesTotal is still needed for the checks
    // after it.
    auto source = std::make_shared<CGeneratedDvSource>(kFrames);
    {
        CFilterGraph graph;
        auto mux = std::make_shared<CAviMuxFilter>();
        auto writer = std::make_shared<CFileWriterFilter>();
        ASSERT_EQ(writer->SetFileName(target.path), S_OK);
        ASSERT_EQ(writer->SetMode(AM_FILE_OVERWRITE), S_OK);
        ASSERT_EQ(mux->put_Mode(INTERLEAVE_FULL), S_OK);
        ASSERT_EQ(mux->SetOutputCompatibilityIndex(false), S_OK);
        graph.AddFilter(source, "generator");
        graph.AddFilter(mux, "mux");
        graph.AddFilter(writer, "writer");
        // Video goes to the multiplexer's first input and audio to its second; the checks below
        // rely on this, taking stream 0 as video and stream 1 as audio.
        ASSERT_EQ(graph.ConnectDirect(source->GetPin(0), mux->GetPin(1), nullptr), S_OK);
        ASSERT_EQ(graph.ConnectDirect(source->GetPin(1), mux->GetPin(2), nullptr), S_OK);
        ASSERT_EQ(graph.ConnectDirect(mux->GetPin(0), writer->GetPin(0), nullptr), S_OK);
        ASSERT_EQ(graph.Run(), S_OK);
        long event = 0;
        ASSERT_EQ(WaitForGraph(graph, &event, 600000), S_OK);
        EXPECT_EQ(event, EC_COMPLETE);
        int64_t position = 0;
        EXPECT_EQ(mux->GetCurrentPosition(&position), S_OK);
        EXPECT_EQ(position, kFrames * kPalFrameDuration);
        graph.Stop();
        EXPECT_EQ(writer->WriteError(), 0);
    }
    // Fatal, because a smaller file would leave the offsets beyond 32 bits untested.
    ASSERT_GT(FileSize(target.path), int64_t{1} << 32);

    CExpectedFrames video(kFrames, [](int64_t k) { return fixture::DifFrame(fixture::Tv::Pal, static_cast<int>(k)); });
    CExpectedBytes audio(source->AudioBytesTotal(), FillGeneratedAudio);
    const CheckedRead read = ReadChecked(target.path, video, audio);
    EXPECT_EQ(read.event, EC_COMPLETE);
    EXPECT_EQ(read.info.indexSource, AviIndexSource::OpenDml);
    EXPECT_FALSE(read.info.damaged) << read.info.damage;
    EXPECT_FALSE(read.info.hasIdx1);
    // FirstError stays empty when a stream merely ends early, so the frame count and the audio
    // byte count are needed to catch missing data.
    EXPECT_EQ(video.Samples(), kFrames);
    EXPECT_EQ(video.FirstError(), "");
    EXPECT_EQ(audio.Bytes(), source->AudioBytesTotal());
    EXPECT_EQ(audio.FirstError(), "");

    RiffLayout layout;
    ASSERT_EQ(WalkRiffLayout(target.path, layout), "");
    // The frames alone fill about 4.16 GiB, which extents of at most 1 GiB cannot hold in fewer
    // than five.
    EXPECT_GE(layout.riffs.size(), 5u);
    EXPECT_EQ(static_cast<int>(layout.riffs.size()), read.info.riffCount);
    for (const auto& [start, end] : layout.riffs) EXPECT_LE(end - start, int64_t{1} << 30) << "RIFF at " << start;
    EXPECT_FALSE(layout.hasIdx1);
    EXPECT_EQ(layout.dmlhTotalFrames, kFrames);
    ASSERT_EQ(layout.streams.size(), 2u);
    const StreamLayout& v = layout.streams[0];
    const StreamLayout& a = layout.streams[1];
    EXPECT_EQ(v.chunks.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(v.strhLength, kFrames);
    EXPECT_EQ(v.durationSum, kFrames);
    EXPECT_GT(v.chunks.back().offset, int64_t{1} << 32);
    EXPECT_GE(v.blockEntries.size(), 2u);
    EXPECT_EQ(a.chunks.size(), static_cast<size_t>(kFrames));  // one audio chunk per frame
    // Audio lengths count 4-byte sample blocks, not chunks or bytes, while the video lengths above
    // count frames.
    EXPECT_EQ(a.strhLength, source->AudioBytesTotal() / kBlockAlign);
    EXPECT_EQ(a.durationSum, source->AudioBytesTotal() / kBlockAlign);
    const auto firstRiffFrames = std::count_if(v.chunks.begin(), v.chunks.end(), [&](const IndexedChunk& c) {
        return c.offset < layout.riffs[0].second;
    });
    // The avih count covers the first RIFF's frames, whereas dmlh above has those of the whole
    // file. Frames belong to the first RIFF when their data starts before its exclusive end.
    EXPECT_EQ(layout.avihTotalFrames, static_cast<uint32_t>(firstRiffFrames));
    // Audio goes before the frame it plays with.
    for (size_t k = 0; k < std::min(v.chunks.size(), a.chunks.size()); ++k)
        if (a.chunks[k].offset > v.chunks[k].offset) {
            ADD_FAILURE() << "audio chunk " << k << " comes after its frame";
            // One misplaced chunk tends to shift those after it, so the first report is enough.
            break;
        }

    // Skipping this late keeps the results of the checks above: a failure already recorded still
    // fails the test.
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffprobe is needed for the last check";
    EXPECT_EQ(FfprobeVideoPacketsAndAudioBytes(target.path), std::make_pair(kFrames, source->AudioBytesTotal()));
}

}  // namespace
