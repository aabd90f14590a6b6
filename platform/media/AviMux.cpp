// AVI multiplexer filter: input negotiation, the writer's lifetime across a run, position and errors.
#include "platform/media/AviMux.h"

#include "platform/media/ByteIo.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

// A sample whose buffer is a window in the writer's output (id != 0), or memory of its own when the
// writer could not place one.
class CAviMuxFilter::CWindowSample final : public CMediaSample {
public:
    // A nonzero id means the sample still holds an uncommitted window of the given run; with id 0
    // the bytes are in m_own or already belong to the file.
    CWindowSample(uint8_t* data, long size, IMemAllocator* owner, CAviMuxFilter* mux, uint64_t run, uint64_t id,
                  std::unique_ptr<uint8_t[]> own)
        : CMediaSample(data, size), m_owner(owner), m_mux(mux), m_run(run), m_id(id), m_own(std::move(own))
    {
    }
    IMemAllocator* Allocator() const override { return m_owner; }
    HRESULT SetActualDataLength(long n) override
    {
        const HRESULT hr = CMediaSample::SetActualDataLength(n);
        // A window that can no longer change size is refused when it is committed.
        if (hr == S_OK && m_id != 0) m_mux->ResizeIn(m_run, m_id, static_cast<size_t>(n));
        return hr;
    }
    uint64_t Run() const { return m_run; }
    uint64_t Id() const { return m_id; }
    // Clearing the id keeps the allocator's Release from dropping a window that was already handed
    // over for commit.
    void Committed() { m_id = 0; }
    std::unique_ptr<uint8_t[]> TakeOwn() { return std::move(m_own); }

private:
    IMemAllocator* m_owner;
    CAviMuxFilter* m_mux;
    uint64_t m_run;
    uint64_t m_id;
    std::unique_ptr<uint8_t[]> m_own;
};

// Hands out windows of the writer for one input; GetBuffer never waits.
class CAviMuxFilter::CWindowAllocator final : public CPlacingAllocator,
                                              public std::enable_shared_from_this<CWindowAllocator> {
public:
    // Holds plain pointers to the filter and its pin, so both must outlive every sample that still
    // has a window to drop.
    CWindowAllocator(CAviMuxFilter* mux, CInput* pin) : m_mux(mux), m_pin(pin) {}

    HRESULT GetBuffer(SamplePtr* sample) override
    {
        if (sample == nullptr) return E_POINTER;
        long size = 0;
        if (const HRESULT hr = CommittedSize(&size); hr != S_OK) return hr;
        AviWindow window;
        uint64_t run = 0;
        std::unique_ptr<uint8_t[]> own;
        // Reserve fails when no run is writing or the writer has no place to give. The sample then
        // gets memory of its own, and ReceiveOn copies it into the file through AddVideo or
        // AddAudio.
        if (!m_mux->Reserve(m_pin, static_cast<size_t>(size), &window, &run)) {
            own.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
            if (!own) return E_OUTOFMEMORY;
            // Reset in case the failed call left something behind; the sample must not carry a
            // window's id along with its own memory.
            window = AviWindow();
            window.data = own.get();
        }
        auto* s = new CWindowSample(window.data, size, this, m_mux, run, window.id, std::move(own));
        // The deleter holds a reference to the allocator, so the allocator stays alive until its
        // last sample is released.
        auto self = shared_from_this();
        *sample = SamplePtr(s, [self](CMediaSample* p) { self->Release(static_cast<CWindowSample*>(p)); });
        return S_OK;
    }
    long MaxBytes() { return GrantedSize(); }

private:
    // Runs when the last reference to a sample goes. A window that was never received is given
    // back to the writer here.
    void Release(CWindowSample* s)
    {
        if (s->Id() != 0) m_mux->DropIn(s->Run(), s->Id());
        delete s;
    }

    CAviMuxFilter* m_mux;
    CInput* m_pin;
};

class CAviMuxFilter::CInput final : public CBaseInputPin, public IStreamCut, public IRecordingTime {
public:
    CInput(CAviMuxFilter* owner, std::string name) : CBaseInputPin(owner, std::move(name)), m_owner(owner) {}

    bool IsVideo() const { return CurrentMediaType().majortype == MEDIATYPE_Video; }
    bool eos = false;  // guarded by the owner's m_lock
    size_t audioStream = 0;  // the writer's audio stream of this input; set at Pause

    // Allows one video input and up to kMaxAudioStreams audio inputs. The positive frame duration
    // and block size are needed later, as the header's frame rate and audio time unit are derived
    // from them.
    HRESULT CheckMediaType(const CMediaType* mt) override
    {
        if (mt == nullptr) return E_POINTER;
        VideoInfoHeader vih;
        WaveFormatEx wfx;
        if (mt->majortype == MEDIATYPE_Video && mt->GetVideoInfo(vih) && vih.AvgTimePerFrame > 0)
            return m_owner->Connected(true) ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
        if (mt->majortype == MEDIATYPE_Audio && mt->GetWaveFormat(wfx) && wfx.nBlockAlign > 0)
            return m_owner->AudioInputs().size() < CAviWriter::kMaxAudioStreams ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Each completed connection may use up the last free input, so another is added here for the
    // next source.
    HRESULT CompleteConnect(CBasePin*) override
    {
        m_owner->EnsureFreeInput();
        return S_OK;
    }
    HRESULT Receive(CMediaSample* sample) override { return m_owner->ReceiveOn(this, sample); }
    HRESULT EndOfStream() override { return m_owner->EndOfStreamOn(this); }
    // The video input only: the file ends after that many frames.
    HRESULT EndAfterSamples(uint64_t samples) override { return m_owner->CutOn(this, samples); }
    // The video input only: the date goes into the file's header.
    HRESULT SetRecordingTime(const DvRecordingTime& time) override { return m_owner->RecordingTimeOn(this, time); }
    std::shared_ptr<IMemAllocator> GetAllocator() override { return m_allocator; }
    CWindowAllocator& Windows() { return *m_allocator; }

private:
    CAviMuxFilter* m_owner;
    // Must stay declared after m_owner, which its initializer reads.
    std::shared_ptr<CWindowAllocator> m_allocator = std::make_shared<CWindowAllocator>(m_owner, this);
};

CAviMuxFilter::CAviMuxFilter() : m_output(std::make_unique<CByteStreamOutputPin>(this, "AVI Out", MEDIASUBTYPE_Avi))
{
    EnsureFreeInput();
}

CAviMuxFilter::~CAviMuxFilter() = default;

int CAviMuxFilter::GetPinCount() { return 1 + static_cast<int>(m_inputs.size()); }

// Pin 0 is the output and the inputs start at 1, so input n sits at index n - 1.
CBasePin* CAviMuxFilter::GetPin(int n)
{
    if (n == 0) return m_output.get();
    if (n < 0 || n > static_cast<int>(m_inputs.size())) return nullptr;
    return m_inputs[static_cast<size_t>(n - 1)].get();
}

// Adds an input only when every existing one is connected, so there is always one to connect to.
// The first is named "Input 01".
void CAviMuxFilter::EnsureFreeInput()
{
    for (auto& in : m_inputs)
        if (!in->IsConnected()) return;
    char name[16];
    std::snprintf(name, sizeof name, "Input %02zu", m_inputs.size() + 1);
    m_inputs.push_back(std::make_unique<CInput>(this, name));
}

std::vector<CAviMuxFilter::CInput*> CAviMuxFilter::AudioInputs() const
{
    std::vector<CInput*> audio;
    for (auto& in : m_inputs)
        if (in->IsConnected() && !in->IsVideo()) audio.push_back(in.get());
    return audio;
}

CAviMuxFilter::CInput* CAviMuxFilter::Connected(bool video) const
{
    for (auto& in : m_inputs)
        if (in->IsConnected() && in->IsVideo() == video) return in.get();
    return nullptr;
}

// Turns a frame duration in 100 ns units into a rate and scale. Durations are rounded, so each
// known rate is rounded the same way and compared: 30000/1001 gives 333667, and that duration maps
// back to it exactly.
void CAviMuxFilter::RateForFrameDuration(int64_t frameDuration, uint32_t* rate, uint32_t* scale)
{
    static const uint32_t kRates[][2] = {{24000, 1001}, {24, 1},  {25, 1},         {30000, 1001},
                                         {30, 1},       {50, 1},  {60000, 1001},   {60, 1}};
    for (const auto& r : kRates) {
        const int64_t f = (int64_t{r[1]} * kUnitsPerSecond + r[0] / 2) / r[0];
        if (f == frameDuration) {
            *rate = r[0];
            *scale = r[1];
            return;
        }
    }
    const int64_t d = frameDuration > 0 ? frameDuration : 1;
    // Any other duration is reduced as a fraction of a second: 800000 has a common divisor of
    // 400000 with 10000000, which gives 25/2, or 12.5 frames per second.
    const int64_t g = std::gcd<int64_t>(kUnitsPerSecond, d);
    *rate = static_cast<uint32_t>(kUnitsPerSecond / g);
    *scale = static_cast<uint32_t>(std::min<int64_t>(d / g, UINT32_MAX));
}

// Starts a new file only when coming from Stopped; pausing a running graph keeps the writer and
// its file. If Begin fails the writer is discarded and the base class is not called, so the filter
// does not enter the paused state.
HRESULT CAviMuxFilter::Pause()
{
    std::lock_guard filterLock(m_csFilter);
    if (m_State == State_Stopped) {
        CInput* video = Connected(true);
        const std::vector<CInput*> audio = AudioInputs();
        if (video == nullptr || m_output->sink == nullptr) return VFW_E_NOT_CONNECTED;

        VideoInfoHeader vih;
        video->CurrentMediaType().GetVideoInfo(vih);
        AviVideoStreamDesc vdesc;
        // A subtype that yields no FOURCC falls back to the compression field of the bitmap
        // header.
        const uint32_t fromSubtype = GuidFourcc(video->CurrentMediaType().subtype);
        vdesc.fourcc = fromSubtype ? fromSubtype : vih.bmiHeader.biCompression;
        RateForFrameDuration(vih.AvgTimePerFrame, &vdesc.rate, &vdesc.scale);
        vdesc.width = vih.bmiHeader.biWidth;
        vdesc.height = vih.bmiHeader.biHeight;
        const std::vector<uint8_t>& block = video->CurrentMediaType().FormatBytes();
        // Drops the fields ahead of the bitmap header; what remains, with any bytes that follow
        // that header, becomes the strf chunk.
        vdesc.format.assign(block.begin() + VideoInfoHeader::kBmiOffset, block.end());
        // Audio streams in the order their inputs were connected.
        std::vector<AviAudioStreamDesc> adesc(audio.size());
        for (size_t a = 0; a < audio.size(); ++a) {
            adesc[a].format = audio[a]->CurrentMediaType().FormatBytes();
            // The index must match the stream's place in adesc, because Reserve and ReceiveOn
            // address the writer by it.
            audio[a]->audioStream = a;
        }

        // m_lock is taken inside m_csFilter, here and in Stop; taking them the other way round
        // elsewhere could deadlock.
        std::lock_guard lock(m_lock);
        AviWriterOptions options = m_options;
        options.writeIdx1 = m_compatibilityIndex;
        options.chunkObserver = m_chunkObserver;
        m_writer = std::make_unique<CAviWriter>(*m_output->sink, options);
        m_finished = m_failed = false;
        // Samples from an earlier run may still be held upstream. Their old run number keeps
        // ResizeIn, DropIn and ReceiveOn from applying their window ids to the new writer.
        ++m_run;
        m_copies = CopyCounts();
        m_frameDuration = vih.AvgTimePerFrame;
        m_position = 0;
        for (auto& in : m_inputs) in->eos = false;
        if (!m_writer->Begin(vdesc, adesc)) {
            m_writer.reset();
            return HR_WRITE_FAULT;
        }
    }
    return CBaseFilter::Pause();
}

HRESULT CAviMuxFilter::Stop()
{
    std::lock_guard filterLock(m_csFilter);
    {
        std::lock_guard lock(m_lock);
        // A stopped run (cancel, or a failed write) keeps what was written, with headers that describe it.
        if (m_writer && !m_finished) m_writer->Finish();
        // From here on Reserve falls back to plain memory and ReceiveOn answers VFW_E_WRONG_STATE.
        // The inner scope ends first, so the base class stops without m_lock held.
        m_writer.reset();
    }
    return CBaseFilter::Stop();
}

// Called with m_lock held. The flag makes it report a run's failure only once, however many
// samples still arrive; Pause clears it.
void CAviMuxFilter::Fail()
{
    if (m_failed) return;
    m_failed = true;
    NotifyEvent(EC_ERRORABORT, HR_WRITE_FAULT);
}

// Callers must treat false as "use your own memory", not as an error. The run number goes out with
// the window so that later calls can tell whether it still applies.
bool CAviMuxFilter::Reserve(CInput* pin, size_t capacity, AviWindow* window, uint64_t* run)
{
    std::lock_guard lock(m_lock);
    if (!m_writer || m_finished || m_failed) return false;
    *run = m_run;
    if (pin->IsVideo()) return m_writer->ReserveVideo(capacity, window);
    CInput* video = Connected(true);
    // Audio reservations also tell the writer how large the next video buffer may be, or 0 without
    // a video input.
    const size_t nextVideo = video ? static_cast<size_t>(video->Windows().MaxBytes()) : 0;
    return m_writer->ReserveAudio(pin->audioStream, capacity, nextVideo, window);
}

// A sample from an earlier run, or one that outlived the writer, is ignored here.
void CAviMuxFilter::ResizeIn(uint64_t run, uint64_t id, size_t n)
{
    std::lock_guard lock(m_lock);
    if (m_writer && run == m_run) m_writer->SizeWindow(id, n);
}

void CAviMuxFilter::DropIn(uint64_t run, uint64_t id)
{
    std::lock_guard lock(m_lock);
    if (m_writer && run == m_run) m_writer->DropWindow(id);
}

// Valid only between a successful Pause and the end of the file, since the limit is kept by the
// writer and not by the filter.
HRESULT CAviMuxFilter::CutOn(CInput* pin, uint64_t frames)
{
    if (!pin->IsVideo()) return E_NOTIMPL;
    std::lock_guard lock(m_lock);
    if (!m_writer || m_finished) return VFW_E_WRONG_STATE;
    m_writer->EndAfterVideoFrames(frames);
    return S_OK;
}

HRESULT CAviMuxFilter::RecordingTimeOn(CInput* pin, const DvRecordingTime& time)
{
    if (!pin->IsVideo()) return E_NOTIMPL;
    std::lock_guard lock(m_lock);
    if (!m_writer || m_finished) return VFW_E_WRONG_STATE;
    m_writer->SetRecordingTime(time);
    return S_OK;
}

CAviMuxFilter::CopyCounts CAviMuxFilter::Copies()
{
    std::lock_guard lock(m_lock);
    return m_copies;
}

// Takes a sample in one of two ways: a window of the current run is committed where it lies, while
// anything else is copied. m_lock is held throughout, so inputs on different threads reach the
// writer one at a time.
HRESULT CAviMuxFilter::ReceiveOn(CInput* pin, CMediaSample* sample)
{
    std::lock_guard lock(m_lock);
    if (!m_writer || m_finished) return VFW_E_WRONG_STATE;
    if (m_failed) return E_FAIL;
    uint8_t* data = nullptr;
    sample->GetPointer(&data);
    const auto n = static_cast<size_t>(sample->GetActualDataLength());
    // Each input has its own allocator, which creates only CWindowSample objects, so this
    // comparison is what makes the cast valid. Samples from any other allocator, including another
    // input's, go through the copying branches.
    auto* window = sample->Allocator() == &pin->Windows() ? static_cast<CWindowSample*>(sample) : nullptr;
    bool ok;
    if (window && window->Id() != 0 && window->Run() == m_run) {
        ok = m_writer->CommitWindow(window->Id(), n, sample->IsSyncPoint() == S_OK);
        // Done whether or not the commit succeeded, so releasing the sample never drops the window
        // afterwards.
        window->Committed();
        ++m_copies.placedChunks;
    } else if (pin->IsVideo()) {
        ++m_copies.copiedChunks;
        m_copies.copiedBytes += n;
        ok = m_writer->AddVideo(data, n, sample->IsSyncPoint() == S_OK);
    } else {
        ++m_copies.copiedChunks;
        m_copies.copiedBytes += n;
        ok = m_writer->AddAudio(pin->audioStream, data, n);
    }
    // Only video moves the position. A sample without times falls back to the number of frames
    // written times the frame duration.
    if (pin->IsVideo()) {
        REFERENCE_TIME start = 0, stop = 0;
        if (sample->GetTime(&start, &stop) == S_OK)
            m_position = stop;
        else
            m_position = static_cast<int64_t>(m_writer->VideoFrames()) * m_frameDuration;
    }
    if (!ok) {
        Fail();
        return E_FAIL;
    }
    return S_OK;
}

// The file is finished when the last connected input ends; the spare, unconnected input is not
// waited for.
HRESULT CAviMuxFilter::EndOfStreamOn(CInput* pin)
{
    std::lock_guard lock(m_lock);
    pin->eos = true;
    for (auto& in : m_inputs)
        if (in->IsConnected() && !in->eos) return S_OK;
    if (!m_writer || m_finished || m_failed) return S_OK;
    // Set before Finish, so Stop does not finish the file a second time even if this attempt
    // fails.
    m_finished = true;
    if (!m_writer->Finish()) {
        // The failure reaches the application as an EC_ERRORABORT event; the upstream caller still
        // gets S_OK, and no end of stream goes downstream.
        Fail();
        return S_OK;
    }
    // Passed on only after Finish has succeeded, so the downstream filter hears of the end after
    // the writer's last output.
    if (auto* writer = dynamic_cast<CBaseInputPin*>(m_output->Peer())) writer->EndOfStream();
    return S_OK;
}

HRESULT CAviMuxFilter::put_Mode(InterleavingMode mode)
{
    if (mode < INTERLEAVE_NONE || mode > INTERLEAVE_NONE_BUFFERED) return E_INVALIDARG;
    m_mode = mode;
    return S_OK;
}

HRESULT CAviMuxFilter::get_Mode(InterleavingMode* mode)
{
    if (mode == nullptr) return E_POINTER;
    *mode = m_mode;
    return S_OK;
}

HRESULT CAviMuxFilter::SetOutputCompatibilityIndex(bool on)
{
    std::lock_guard lock(m_csFilter);
    // Pause copies the flag into the writer's options, so a change during a run would not reach
    // the file being written.
    if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
    m_compatibilityIndex = on;
    return S_OK;
}

HRESULT CAviMuxFilter::GetOutputCompatibilityIndex(bool* on)
{
    if (on == nullptr) return E_POINTER;
    *on = m_compatibilityIndex;
    return S_OK;
}
