// DV stream multiplexer filter: input negotiation, the writer and the audio comparison across a run.
#include "platform/media/DvStreamMux.h"

#include "platform/media/AviMux.h"
#include "platform/media/ByteIo.h"
#include "platform/media/MediaSample.h"

#include <cstdio>

// A sample whose buffer is the frame's place in the writer's output (id != 0), or memory of its own.
class CDvStreamMuxFilter::CFrameSample final : public CMediaSample {
public:
    // When id is 0, own holds the memory data points to; for a window own stays empty, because the
    // bytes belong to the writer's buffer.
    CFrameSample(uint8_t* data, long size, IMemAllocator* owner, uint64_t run, uint64_t id,
                 std::unique_ptr<uint8_t[]> own)
        : CMediaSample(data, size), m_owner(owner), m_run(run), m_id(id), m_own(std::move(own))
    {
    }
    // ReceiveOn compares this with its pin's allocator before it casts a sample down to
    // CFrameSample.
    IMemAllocator* Allocator() const override { return m_owner; }
    uint64_t Run() const { return m_run; }
    uint64_t Id() const { return m_id; }
    // Clears the id once the writer has taken the window, so that Release has nothing left to give
    // back.
    void Committed() { m_id = 0; }

private:
    IMemAllocator* m_owner;
    uint64_t m_run;
    uint64_t m_id;
    std::unique_ptr<uint8_t[]> m_own;
};

// Hands out the next frame's place in the writer's output; GetBuffer never waits.
class CDvStreamMuxFilter::CFrameAllocator final : public CPlacingAllocator,
                                                  public std::enable_shared_from_this<CFrameAllocator> {
public:
    explicit CFrameAllocator(CDvStreamMuxFilter* mux) : m_mux(mux) {}

    // Tries for a window in the writer first and falls back to heap memory, so upstream gets a
    // buffer in either case and ReceiveOn tells the two apart by the id.
    HRESULT GetBuffer(SamplePtr* sample) override
    {
        if (sample == nullptr) return E_POINTER;
        long size = 0;
        if (const HRESULT hr = CommittedSize(&size); hr != S_OK) return hr;
        uint8_t* data = nullptr;
        uint64_t id = 0;
        uint64_t run = 0;
        std::unique_ptr<uint8_t[]> own;
        // Refused when there is no writer (checking only, or stopped), when the run has finished
        // or failed, while another window is out, or when no buffer can hold the size in one
        // piece. The frame is then read into its own memory and copied on arrival.
        if (!m_mux->Reserve(static_cast<size_t>(size), &data, &id, &run)) {
            own.reset(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
            if (!own) return E_OUTOFMEMORY;
            data = own.get();
            id = 0;
        }
        auto* s = new CFrameSample(data, size, this, run, id, std::move(own));
        // The deleter keeps a reference to the allocator, so a sample still held elsewhere can be
        // released after the pin has let go of it.
        auto self = shared_from_this();
        *sample = SamplePtr(s, [self](CMediaSample* p) { self->Release(static_cast<CFrameSample*>(p)); });
        return S_OK;
    }

private:
    void Release(CFrameSample* s)
    {
        // A window released without a commit, such as a frame never delivered, must go back: while
        // it is out the writer grants no other window and fails on AddFrame.
        if (s->Id() != 0) m_mux->DropIn(s->Run(), s->Id());
        delete s;
    }

    CDvStreamMuxFilter* m_mux;
};

// One class serves both kinds of input: the connected media type decides whether a pin is the
// video or an audio stream.
class CDvStreamMuxFilter::CInput final : public CBaseInputPin {
public:
    CInput(CDvStreamMuxFilter* owner, std::string name) : CBaseInputPin(owner, std::move(name)), m_owner(owner) {}

    bool IsVideo() const { return CurrentMediaType().majortype == MEDIATYPE_Video; }
    bool eos = false;        // guarded by the owner's m_lock
    size_t audioStream = 0;  // the input's place among the audio inputs; set at Pause

    HRESULT CheckMediaType(const CMediaType* mt) override
    {
        if (mt == nullptr) return E_POINTER;
        VideoInfoHeader vih;
        WaveFormatEx wfx;
        // A second video input is refused while one is connected. The frame duration must be
        // positive because it gives the stream's rate and moves the position on for frames without
        // times.
        if (mt->majortype == MEDIATYPE_Video && mt->GetVideoInfo(vih) && vih.AvgTimePerFrame > 0)
            return m_owner->Video() ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
        if (mt->majortype == MEDIATYPE_Audio && mt->GetWaveFormat(wfx) && wfx.nBlockAlign > 0) return S_OK;
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT CompleteConnect(CBasePin*) override
    {
        m_owner->EnsureFreeInput();
        return S_OK;
    }
    HRESULT Receive(CMediaSample* sample) override { return m_owner->ReceiveOn(this, sample); }
    HRESULT EndOfStream() override { return m_owner->EndOfStreamOn(this); }
    // Frames go into the writer's output; audio only needs reading, from wherever it lies.
    std::shared_ptr<IMemAllocator> GetAllocator() override { return IsVideo() ? m_allocator : nullptr; }
    CFrameAllocator& Frames() { return *m_allocator; }

private:
    CDvStreamMuxFilter* m_owner;
    // Built from m_owner, so it must stay declared after it. Shared, because samples hold on to
    // it.
    std::shared_ptr<CFrameAllocator> m_allocator = std::make_shared<CFrameAllocator>(m_owner);
};

// The output pin is made in every case; SetCheckOnly merely hides it from GetPinCount and GetPin.
CDvStreamMuxFilter::CDvStreamMuxFilter() : m_output(std::make_unique<CByteStreamOutputPin>(this, "DV Out", GUID_NULL))
{
    EnsureFreeInput();
}

CDvStreamMuxFilter::~CDvStreamMuxFilter() = default;

// Checking only, the filter has no output: the graph then counts it as a renderer, whose end of stream
// completes the run.
int CDvStreamMuxFilter::GetPinCount() { return (m_checkOnly ? 0 : 1) + static_cast<int>(m_inputs.size()); }

// Inputs follow the output pin when there is one: n = 2 is m_inputs[1] normally, but m_inputs[2]
// when checking only. A number out of range, negative ones included, gives nullptr.
CBasePin* CDvStreamMuxFilter::GetPin(int n)
{
    if (!m_checkOnly && n == 0) return m_output.get();
    const int input = m_checkOnly ? n : n - 1;
    if (input < 0 || input >= static_cast<int>(m_inputs.size())) return nullptr;
    return m_inputs[static_cast<size_t>(input)].get();
}

// Adds an input only when every present one is connected: with two connected, the next is "Input
// 03". Inputs are not removed, so pin numbers stay as they are.
void CDvStreamMuxFilter::EnsureFreeInput()
{
    for (auto& in : m_inputs)
        if (!in->IsConnected()) return;
    char name[16];
    std::snprintf(name, sizeof name, "Input %02zu", m_inputs.size() + 1);
    m_inputs.push_back(std::make_unique<CInput>(this, name));
}

CDvStreamMuxFilter::CInput* CDvStreamMuxFilter::Video() const
{
    for (auto& in : m_inputs)
        if (in->IsConnected() && in->IsVideo()) return in.get();
    return nullptr;
}

std::vector<CDvStreamMuxFilter::CInput*> CDvStreamMuxFilter::AudioInputs() const
{
    std::vector<CInput*> audio;
    for (auto& in : m_inputs)
        if (in->IsConnected() && !in->IsVideo()) audio.push_back(in.get());
    return audio;
}

HRESULT CDvStreamMuxFilter::Pause()
{
    std::lock_guard filterLock(m_csFilter);
    // Only the step out of Stopped sets up a run; pausing a running filter keeps its writer,
    // position and findings.
    if (m_State == State_Stopped) {
        CInput* video = Video();
        if (video == nullptr || (!m_checkOnly && m_output->sink == nullptr)) return VFW_E_NOT_CONNECTED;
        VideoInfoHeader vih;
        video->CurrentMediaType().GetVideoInfo(vih);
        const std::vector<CInput*> audio = AudioInputs();
        std::vector<WaveFormatEx> formats(audio.size());
        for (size_t a = 0; a < audio.size(); ++a) {
            audio[a]->CurrentMediaType().GetWaveFormat(formats[a]);
            // The index must match the format's place in formats, since AddAudio names the stream
            // by it.
            audio[a]->audioStream = a;
        }

        std::lock_guard lock(m_lock);
        // Every run has a new writer that counts its window ids afresh, so an id alone could match
        // a window of an earlier run; the run number tells them apart.
        ++m_run;
        m_copies = MuxCopyCounts();
        m_frameDuration = vih.AvgTimePerFrame;
        m_position = 0;
        m_finished = m_failed = false;
        m_match.reset();
        m_decoderUnavailable.clear();
        for (auto& in : m_inputs) in->eos = false;
        if (!audio.empty()) {
            // A decoder once made is kept for later runs; after a failure the factory is asked
            // again at the next Pause.
            if (!m_decoder) {
                std::string why = "no DV audio decoder";
                m_decoder = m_decoders ? m_decoders(&why) : nullptr;
                if (!m_decoder) {
                    m_decoderUnavailable = why;
                    return E_FAIL;
                }
            }
            m_match.emplace(formats, m_frameDuration, *m_decoder);
        }
        if (!m_checkOnly) {
            DvStreamWriterOptions options = m_options;
            options.chunkObserver = m_chunkObserver;
            m_writer = std::make_unique<CDvStreamWriter>(*m_output->sink, options);
            DvStreamDesc desc;
            const uint32_t fromSubtype = GuidFourcc(video->CurrentMediaType().subtype);
            // The subtype's FOURCC comes first; biCompression stands in when the subtype yields 0.
            desc.fourcc = fromSubtype ? fromSubtype : vih.bmiHeader.biCompression;
            desc.width = vih.bmiHeader.biWidth;
            desc.height = vih.bmiHeader.biHeight;
            CAviMuxFilter::RateForFrameDuration(vih.AvgTimePerFrame, &desc.rate, &desc.scale);
            if (!m_writer->Begin(desc)) {
                m_writer.reset();
                return HR_WRITE_FAULT;
            }
        }
        // Set last, so that after a failed setup ReceiveOn still refuses samples.
        m_running = true;
    }
    return CBaseFilter::Pause();
}

HRESULT CDvStreamMuxFilter::Stop()
{
    std::lock_guard filterLock(m_csFilter);
    {
        std::lock_guard lock(m_lock);
        // Only for a run cut short; at a full end of stream EndOfStreamOn has already finished the
        // writer. m_match is left alone so that the findings can be read after Stop.
        if (m_writer && !m_finished) m_writer->Finish();
        m_writer.reset();
        m_running = false;
    }
    return CBaseFilter::Stop();
}

// Called with m_lock held. Only the first failure of a run is reported; later ones send no second
// event.
void CDvStreamMuxFilter::Fail(HRESULT hr)
{
    if (m_failed) return;
    m_failed = true;
    NotifyEvent(EC_ERRORABORT, hr);
}

bool CDvStreamMuxFilter::Reserve(size_t capacity, uint8_t** data, uint64_t* id, uint64_t* run)
{
    std::lock_guard lock(m_lock);
    if (!m_writer || m_finished || m_failed) return false;
    *run = m_run;
    return m_writer->ReserveFrame(capacity, data, id);
}

void CDvStreamMuxFilter::DropIn(uint64_t run, uint64_t id)
{
    std::lock_guard lock(m_lock);
    // A sample may outlive its run, so a stale one must not free the present run's window.
    if (m_writer && run == m_run) m_writer->DropFrame(id);
}

MuxCopyCounts CDvStreamMuxFilter::Copies()
{
    std::lock_guard lock(m_lock);
    return m_copies;
}

CDvAudioMatch::Finding CDvStreamMuxFilter::AudioFinding()
{
    std::lock_guard lock(m_lock);
    return m_match ? m_match->Result() : CDvAudioMatch::Finding::Same;
}

// 0 is also the first stream's number, so it means something only when AudioFinding() reports a
// difference.
size_t CDvStreamMuxFilter::DifferingStream()
{
    std::lock_guard lock(m_lock);
    return m_match ? m_match->DifferingStream() : 0;
}

int64_t CDvStreamMuxFilter::DifferingFrame()
{
    std::lock_guard lock(m_lock);
    return m_match ? m_match->DifferingFrame() : 0;
}

HRESULT CDvStreamMuxFilter::ReceiveOn(CInput* pin, CMediaSample* sample)
{
    std::lock_guard lock(m_lock);
    if (!m_running || m_finished) return VFW_E_WRONG_STATE;
    if (m_failed) return E_FAIL;
    uint8_t* data = nullptr;
    sample->GetPointer(&data);
    const long length = sample->GetActualDataLength();
    const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    if (!pin->IsVideo()) {
        if (m_match) m_match->AddAudio(pin->audioStream, data, n);
    } else {
        // The frame is compared before it is committed: a committed window may go out and be reused.
        if (m_match) m_match->AddFrame(data, n);
        // The cast is valid only for samples of this pin's own allocator; any other sample is
        // copied.
        auto* frame = sample->Allocator() == &pin->Frames() ? static_cast<CFrameSample*>(sample) : nullptr;
        bool ok = true;
        if (m_writer && frame && frame->Id() != 0 && frame->Run() == m_run) {
            ok = m_writer->CommitFrame(frame->Id(), n);
            frame->Committed();
            ++m_copies.placedChunks;
        } else if (m_writer) {
            ++m_copies.copiedChunks;
            m_copies.copiedBytes += n;
            ok = m_writer->AddFrame(data, n);
        }
        REFERENCE_TIME start = 0, stop = 0;
        // Without both times the frame counts as one duration long: at position 800000 with a
        // duration of 400000 it moves to 1200000.
        if (sample->GetTime(&start, &stop) == S_OK)
            m_position = stop;
        else
            m_position = m_position + m_frameDuration;
        if (!ok) {
            Fail(HR_WRITE_FAULT);
            return E_FAIL;
        }
    }
    // Checked after either kind of sample, since the one that completes a comparison may be audio
    // or video. A differing frame has by then already gone to the writer.
    if (m_match && m_match->Differs()) {
        Fail(E_FAIL);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CDvStreamMuxFilter::EndOfStreamOn(CInput* pin)
{
    std::lock_guard lock(m_lock);
    pin->eos = true;
    // The run ends with the last connected input; until then an ended input is only marked.
    for (auto& in : m_inputs)
        if (in->IsConnected() && !in->eos) return S_OK;
    if (!m_running || m_finished || m_failed) return S_OK;
    // From here ReceiveOn and Reserve refuse, and Stop does not finish the writer again.
    m_finished = true;
    if (m_match) {
        m_match->Finish();
        if (m_match->Differs()) {
            Fail(E_FAIL);
            return S_OK;
        }
    }
    if (m_writer && !m_writer->Finish()) {
        Fail(HR_WRITE_FAULT);
        return S_OK;
    }
    if (m_checkOnly) {
        // With no output there is no file writer to report completion, so the filter does it
        // itself.
        NotifyEvent(EC_COMPLETE, S_OK);
        return S_OK;
    }
    // Passed on only after the writer's Finish has succeeded, so the file writer hears of the end
    // after the last bytes.
    if (auto* writer = dynamic_cast<CBaseInputPin*>(m_output->Peer())) writer->EndOfStream();
    return S_OK;
}
