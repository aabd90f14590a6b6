// Connection protocol of pins, the allocator-owning output pin, and the filter state machine.
#include "platform/media/BaseFilter.h"

#include "platform/media/FilterGraph.h"

// Negotiates connections between pins, passes samples from an output pin to its peer, and switches
// a filter between stopped, paused and running. Connect checks both pins and gives candidate types
// to TryType, which links the two sides and unlinks them again when a callback fails. An output
// pin creates its allocator when the connection completes; Active commits either that one or the
// peer's, and Inactive decommits it. A filter's Pause activates its pins on leaving the stopped
// state, and Stop deactivates them.
CBasePin::CBasePin(CBaseFilter* filter, std::string name, PIN_DIRECTION direction)
    : m_filter(filter), m_name(std::move(name)), m_direction(direction)
{
}

HRESULT CBasePin::ConnectedTo(CBasePin** peer) const
{
    if (peer == nullptr) return E_POINTER;
    *peer = m_peer;
    return m_peer ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT CBasePin::ConnectionMediaType(CMediaType* mt) const
{
    if (mt == nullptr) return E_POINTER;
    // An unconnected pin still overwrites the caller's type with an empty one, so no stale type is
    // left behind.
    if (!m_peer) {
        *mt = CMediaType();
        return VFW_E_NOT_CONNECTED;
    }
    *mt = m_mt;
    return S_OK;
}

std::vector<CMediaType> CBasePin::EnumMediaTypes()
{
    std::vector<CMediaType> types;
    // A bound keeps a misbehaving pin from looping for ever.
    for (int i = 0; i < 256; ++i) {
        CMediaType mt;
        // Any result but S_OK ends the list: VFW_S_NO_MORE_ITEMS is a success code, so SUCCEEDED
        // would not stop here.
        if (GetMediaType(i, &mt) != S_OK) break;
        types.push_back(std::move(mt));
    }
    return types;
}

HRESULT CBasePin::CheckConnect(CBasePin* peer)
{
    if (peer == nullptr) return E_POINTER;
    return peer->Direction() == m_direction ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::GetMediaType(int position, CMediaType*)
{
    return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CBasePin::SetMediaType(const CMediaType* mt)
{
    if (mt == nullptr) return E_POINTER;
    m_mt = *mt;
    return S_OK;
}

HRESULT CBasePin::CompleteConnect(CBasePin*) { return S_OK; }

HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::TryType(CBasePin* output, CBasePin* input, const CMediaType& mt)
{
    // A type that either pin refuses ends here, before either side is linked, so there is nothing
    // to undo.
    if (output->CheckMediaType(&mt) != S_OK || input->CheckMediaType(&mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    // The input side settles first, as a receiving pin does, then the output.
    output->m_peer = input;
    // Both peers are set before the callbacks run, so Peer() already answers inside SetMediaType
    // and CompleteConnect.
    input->m_peer = output;
    HRESULT hr = input->SetMediaType(&mt);
    if (SUCCEEDED(hr)) hr = output->SetMediaType(&mt);
    if (SUCCEEDED(hr)) hr = input->CompleteConnect(output);
    if (SUCCEEDED(hr)) hr = output->CompleteConnect(input);
    // BreakConnect runs on both pins even when a CompleteConnect was never reached, so an override
    // must cope with a half-made connection. The peers are cleared after it and can still be used
    // there.
    if (FAILED(hr)) {
        output->BreakConnect();
        input->BreakConnect();
        output->m_peer = input->m_peer = nullptr;
        output->m_mt = input->m_mt = CMediaType();
        return hr;
    }
    return S_OK;
}

HRESULT CBasePin::Connect(CBasePin* output, CBasePin* input, const CMediaType* mt)
{
    if (output == nullptr || input == nullptr) return E_POINTER;
    if (output->IsConnected() || input->IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (output->Direction() != PINDIR_OUTPUT || input->Direction() != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
    HRESULT hr = output->CheckConnect(input);
    if (SUCCEEDED(hr)) hr = input->CheckConnect(output);
    // BreakConnect also follows a refused CheckConnect, with no peer set yet, so that a pin can
    // let go of what it took there.
    if (FAILED(hr)) {
        output->BreakConnect();
        input->BreakConnect();
        return hr;
    }
    if (mt != nullptr) return TryType(output, input, *mt);

    HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
    for (CBasePin* offering : {output, input}) {
        for (const CMediaType& candidate : offering->EnumMediaTypes()) {
            hr = TryType(output, input, candidate);
            if (hr == S_OK) return S_OK;
            // A plain refusal does not replace an earlier, more telling failure: E_FAIL from one
            // candidate and VFW_E_TYPE_NOT_ACCEPTED from the next return E_FAIL. Of several such
            // failures the latest counts.
            if (hr != VFW_E_TYPE_NOT_ACCEPTED) last = hr;
        }
    }
    return last;
}

HRESULT CBasePin::Disconnect(CBasePin* pin)
{
    if (pin == nullptr) return E_POINTER;
    CBasePin* peer = pin->m_peer;
    if (peer == nullptr) return S_FALSE;
    pin->BreakConnect();
    peer->BreakConnect();
    pin->m_peer = peer->m_peer = nullptr;
    pin->m_mt = peer->m_mt = CMediaType();
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(CBasePin*)
{
    m_allocator = CMemAllocator::Create();
    ALLOCATOR_PROPERTIES request;
    HRESULT hr = DecideBufferSize(m_allocator.get(), &request);
    // The failure goes back to TryType, which breaks the connection on both sides.
    if (FAILED(hr)) m_allocator.reset();
    return hr;
}

HRESULT CBaseOutputPin::BreakConnect()
{
    // Decommitting needs the allocator, so this comes before the reset.
    Inactive();
    m_allocator.reset();
    return S_OK;
}

HRESULT CBaseOutputPin::Active()
{
    if (!IsConnected()) return S_OK;
    if (!m_allocator) return VFW_E_NO_ALLOCATOR;
    m_inUse.reset();
    // The peer's allocator is taken only if it is offered, DecideBufferSize accepts it and Commit
    // succeeds, in that order. Otherwise m_inUse stays empty and the pin's own allocator is
    // committed instead.
    if (auto* input = dynamic_cast<CBaseInputPin*>(Peer())) {
        std::shared_ptr<IMemAllocator> offered = input->GetAllocator();
        ALLOCATOR_PROPERTIES request;
        if (offered && DecideBufferSize(offered.get(), &request) == S_OK && offered->Commit() == S_OK)
            m_inUse = std::move(offered);
    }
    return m_inUse ? S_OK : m_allocator->Commit();
}

HRESULT CBaseOutputPin::Inactive()
{
    // Either pointer may be null: this also runs from BreakConnect and, after a failed Pause, for
    // pins that were never activated.
    if (m_inUse) m_inUse->Decommit();
    m_inUse.reset();
    if (m_allocator) m_allocator->Decommit();
    return S_OK;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(SamplePtr* sample)
{
    IMemAllocator* allocator = Allocator();
    if (allocator == nullptr) return VFW_E_NO_ALLOCATOR;
    return allocator->GetBuffer(sample);
}

HRESULT CBaseOutputPin::Deliver(CMediaSample* sample)
{
    // The cast gives null without a peer and also for a peer that is not a CBaseInputPin; both are
    // reported as not connected.
    auto* input = dynamic_cast<CBaseInputPin*>(Peer());
    return input ? input->Receive(sample) : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    auto* input = dynamic_cast<CBaseInputPin*>(Peer());
    return input ? input->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    auto* input = dynamic_cast<CBaseInputPin*>(Peer());
    return input ? input->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

std::vector<CBasePin*> CBaseFilter::EnumPins()
{
    std::vector<CBasePin*> pins;
    const int n = GetPinCount();
    for (int i = 0; i < n; ++i)
        if (CBasePin* p = GetPin(i)) pins.push_back(p);
    return pins;
}

HRESULT CBaseFilter::Stop()
{
    std::lock_guard lock(m_csFilter);
    if (m_State == State_Stopped) return S_OK;
    // Inactive is called with the filter lock held, so an override must not wait for a thread that
    // needs this lock.
    for (CBasePin* p : EnumPins()) p->Inactive();
    m_State = State_Stopped;
    return S_OK;
}

HRESULT CBaseFilter::Pause()
{
    std::lock_guard lock(m_csFilter);
    // Pins are activated only on leaving the stopped state; going from running to paused changes
    // just the state.
    if (m_State == State_Stopped) {
        for (CBasePin* p : EnumPins()) {
            const HRESULT hr = p->Active();
            if (FAILED(hr)) {
                // One failure deactivates all pins, and the state stays stopped, so Pause can be
                // tried again.
                for (CBasePin* q : EnumPins()) q->Inactive();
                return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME)
{
    std::lock_guard lock(m_csFilter);
    if (m_State == State_Stopped) {
        // Pause takes the filter lock again, which works because the mutex is recursive.
        const HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    m_State = State_Running;
    return S_OK;
}

void CBaseFilter::JoinFilterGraph(CFilterGraph* graph, const std::string& name)
{
    m_graph = graph;
    m_name = graph ? name : std::string();
}

HRESULT CBaseFilter::NotifyEvent(long code, intptr_t param1, intptr_t param2)
{
    CFilterGraph* graph = m_graph;
    if (graph == nullptr) return E_UNEXPECTED;
    graph->NotifyEvent(this, code, param1, param2);
    return S_OK;
}
