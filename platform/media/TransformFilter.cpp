// Transform-filter base: pin plumbing to the filter's callbacks and the per-sample receive path.
#include "platform/media/TransformFilter.h"

// Connects two pins to one filter object: the pins pass connection and streaming calls on to the
// filter, and the filter turns what arrives at its input into what its output delivers. A media
// type is checked against the opposite pin's type, so the input has to be connected before the
// output can agree on one. Once paused with both pins connected, each sample runs through Receive,
// either changed in place or transformed into a fresh output buffer. Stop takes the filter lock
// and then the receive lock, so streaming ends between two samples.
CTransformInputPin::CTransformInputPin(CTransformFilter* filter)
    : CBaseInputPin(filter, "XForm In"), m_transform(filter)
{
}

HRESULT CTransformInputPin::CheckConnect(CBasePin* peer)
{
    const HRESULT hr = CBasePin::CheckConnect(peer);
    return FAILED(hr) ? hr : m_transform->CheckConnect(PINDIR_INPUT, peer);
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* mt)
{
    HRESULT hr = m_transform->CheckInputType(mt);
    // Anything but S_OK is a refusal, S_FALSE included, and goes back unchanged.
    if (hr != S_OK) return hr;
    CTransformOutputPin* out = m_transform->OutputPin();
    // With the output already connected, a new input type must also suit the type agreed there, or
    // the filter would be left with a pair it can't convert.
    if (out->IsConnected()) hr = m_transform->CheckTransform(mt, &out->CurrentMediaType());
    return hr;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* mt)
{
    // The base goes first: the filter hears only of a type the base has accepted.
    const HRESULT hr = CBasePin::SetMediaType(mt);
    return FAILED(hr) ? hr : m_transform->SetMediaType(PINDIR_INPUT, mt);
}

HRESULT CTransformInputPin::CompleteConnect(CBasePin* peer) { return m_transform->CompleteConnect(PINDIR_INPUT, peer); }

HRESULT CTransformInputPin::BreakConnect() { return m_transform->BreakConnect(PINDIR_INPUT); }

HRESULT CTransformInputPin::Receive(CMediaSample* sample) { return m_transform->Receive(sample); }

HRESULT CTransformInputPin::EndOfStream() { return m_transform->EndOfStream(); }

HRESULT CTransformInputPin::BeginFlush() { return m_transform->BeginFlush(); }

HRESULT CTransformInputPin::EndFlush() { return m_transform->EndFlush(); }

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    return m_transform->NewSegment(start, stop, rate);
}

std::shared_ptr<IMemAllocator> CTransformInputPin::GetAllocator() { return m_transform->InputAllocator(); }

CTransformOutputPin::CTransformOutputPin(CTransformFilter* filter)
    : CBaseOutputPin(filter, "XForm Out"), m_transform(filter)
{
}

HRESULT CTransformOutputPin::CheckConnect(CBasePin* peer)
{
    const HRESULT hr = CBasePin::CheckConnect(peer);
    return FAILED(hr) ? hr : m_transform->CheckConnect(PINDIR_OUTPUT, peer);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* mt)
{
    if (!m_transform->InputPin()->IsConnected()) return VFW_S_NO_MORE_ITEMS;
    return m_transform->GetMediaType(position, mt);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* mt)
{
    CTransformInputPin* in = m_transform->InputPin();
    if (!in->IsConnected()) return E_UNEXPECTED;
    return m_transform->CheckTransform(&in->CurrentMediaType(), mt);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* mt)
{
    const HRESULT hr = CBasePin::SetMediaType(mt);
    return FAILED(hr) ? hr : m_transform->SetMediaType(PINDIR_OUTPUT, mt);
}

HRESULT CTransformOutputPin::CompleteConnect(CBasePin* peer)
{
    // The filter can still refuse here, before the base does its part of completing the
    // connection.
    const HRESULT hr = m_transform->CompleteConnect(PINDIR_OUTPUT, peer);
    return FAILED(hr) ? hr : CBaseOutputPin::CompleteConnect(peer);
}

HRESULT CTransformOutputPin::BreakConnect()
{
    // Undone in the reverse order of CompleteConnect: the base first, then the filter.
    CBaseOutputPin::BreakConnect();
    return m_transform->BreakConnect(PINDIR_OUTPUT);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request)
{
    return m_transform->DecideBufferSize(allocator, request);
}

CTransformFilter::CTransformFilter(const char* name) : m_objectName(name ? name : "") {}

CTransformFilter::~CTransformFilter() = default;

CBasePin* CTransformFilter::GetPin(int n)
{
    // Both pins are made together, and InputPin() and OutputPin() come through here, so neither
    // returns null whichever is asked for first.
    if (!m_input) {
        m_input = std::make_unique<CTransformInputPin>(this);
        m_output = std::make_unique<CTransformOutputPin>(this);
    }
    if (n == 0) return m_input.get();
    if (n == 1) return m_output.get();
    return nullptr;
}

HRESULT CTransformFilter::Pause()
{
    std::lock_guard lock(m_csFilter);
    // Coming from running, only the state changes; StartStreaming must not be called a second
    // time.
    if (m_State == State_Stopped) {
        if (!InputPin()->IsConnected() || !OutputPin()->IsConnected()) {
            m_State = State_Paused;  // an unconnected transform just sits in the graph
            return S_OK;
        }
        HRESULT hr = StartStreaming();
        if (FAILED(hr)) return hr;
        m_eosDelivered = false;
        hr = CBaseFilter::Pause();
        if (FAILED(hr)) {
            // Undoes StartStreaming; m_State has not been touched yet, so the filter counts as
            // stopped after a failure.
            StopStreaming();
            return hr;
        }
    }
    m_State = State_Paused;
    return S_OK;
}

HRESULT CTransformFilter::Stop()
{
    // Lock order: m_csFilter, then m_csReceive. A Transform that took m_csFilter could deadlock
    // with a Stop waiting for it to finish.
    std::lock_guard lock(m_csFilter);
    if (m_State == State_Stopped) return S_OK;
    // The same test Pause makes before StartStreaming, so the two callbacks pair up while the
    // connections stay as they were.
    const bool streaming = InputPin()->IsConnected() && OutputPin()->IsConnected();
    InputPin()->Inactive();
    // Waits for a Receive in progress before the output's buffers go.
    std::lock_guard receive(m_csReceive);
    OutputPin()->Inactive();
    if (streaming) StopStreaming();
    // Set with m_csReceive still held: a Receive that was waiting for the lock then finds
    // State_Stopped and is turned away.
    m_State = State_Stopped;
    return S_OK;
}

std::shared_ptr<IMemAllocator> CTransformFilter::InputAllocator()
{
    // The cast gives null for an unconnected output as well as for a peer of another class; no
    // allocator is offered in either case.
    auto* downstream = dynamic_cast<CBaseInputPin*>(OutputPin()->Peer());
    return m_inPlace && downstream ? downstream->GetAllocator() : nullptr;
}

// This default and the next three accept everything, so a derived filter overrides only the
// callbacks it needs.
HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }

HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION, CBasePin*) { return S_OK; }

HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION) { return S_OK; }

HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION, CBasePin*) { return S_OK; }

HRESULT CTransformFilter::InitializeOutputSample(CMediaSample* in, SamplePtr* out)
{
    const HRESULT hr = OutputPin()->GetDeliveryBuffer(out);
    if (FAILED(hr)) return hr;
    CMediaSample* o = out->get();
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT timeHr = in->GetTime(&start, &stop);
    // Both codes count as success, so they are told apart by value: one carries two times, the
    // other a start only. On any other result no time is set here.
    if (timeHr == S_OK)
        o->SetTime(&start, &stop);
    else if (timeHr == VFW_S_NO_STOP_TIME)
        o->SetTime(&start, nullptr);
    // Compared with S_OK because S_FALSE, the "no" answer, is a success code too.
    o->SetSyncPoint(in->IsSyncPoint() == S_OK);
    o->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
    int64_t mediaStart = 0, mediaStop = 0;
    if (in->GetMediaTime(&mediaStart, &mediaStop) == S_OK) o->SetMediaTime(&mediaStart, &mediaStop);
    return S_OK;
}

HRESULT CTransformFilter::Receive(CMediaSample* sample)
{
    // Held through Deliver as well, so samples go downstream one at a time and in the order they
    // were taken in.
    std::lock_guard lock(m_csReceive);
    if (m_State == State_Stopped) return VFW_E_WRONG_STATE;
    if (sample == nullptr) return E_POINTER;
    // In-place work needs the sample to lie in the output's own allocator. One from elsewhere
    // takes the path below even with m_inPlace set, so such a filter still needs a working
    // Transform. The null test keeps a sample without an allocator from matching an output without
    // one.
    if (m_inPlace && sample->Allocator() != nullptr && sample->Allocator() == OutputPin()->Allocator()) {
        const HRESULT hr = TransformInPlace(sample);
        // S_FALSE would pass the FAILED test and be delivered, so it is caught first. Upstream
        // gets S_OK, since S_FALSE from Receive tells it to stop sending.
        if (hr == S_FALSE) return S_OK;
        if (FAILED(hr)) return hr;
        return OutputPin()->Deliver(sample);
    }
    SamplePtr out;
    HRESULT hr = InitializeOutputSample(sample, &out);
    if (FAILED(hr)) return hr;
    hr = Transform(sample, out.get());
    if (hr == S_FALSE) return S_OK;  // the filter dropped this sample
    if (FAILED(hr)) return hr;
    return OutputPin()->Deliver(out.get());
}

HRESULT CTransformFilter::EndOfStream()
{
    // Waits for a Receive in progress, so the end of the stream can't overtake its sample.
    std::lock_guard lock(m_csReceive);
    m_eosDelivered = true;
    return OutputPin()->IsConnected() ? OutputPin()->DeliverEndOfStream() : S_OK;
}

HRESULT CTransformFilter::BeginFlush() { return OutputPin()->IsConnected() ? S_OK : VFW_E_NOT_CONNECTED; }

HRESULT CTransformFilter::EndFlush() { return OutputPin()->IsConnected() ? S_OK : VFW_E_NOT_CONNECTED; }

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    // An unconnected output has nobody to tell, which counts as success.
    return OutputPin()->IsConnected() ? OutputPin()->DeliverNewSegment(start, stop, rate) : S_OK;
}
