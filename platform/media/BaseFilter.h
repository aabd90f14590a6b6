// Pins and filters: the base classes every filter of the graph derives from.
//
// Contract of CBasePin (callbacks a derived pin provides, in the order a connection calls them):
//   CheckConnect(peer)      optional: refuse a peer before any type is tried (default: direction check)
//   GetMediaType(pos, mt)   optional: the pin's preferred types, 0.., VFW_S_NO_MORE_ITEMS at the end
//   CheckMediaType(mt)      required: S_OK when the pin takes the type
//   SetMediaType(mt)        optional: the connection's type is settled (default: stores it)
//   CompleteConnect(peer)   optional: the connection is made; a failure undoes it
//   BreakConnect()          optional: the connection goes away
//   Active() / Inactive()   optional: the filter starts / stops streaming
// Pins are owned by their filter and point back to it; a pin's peer is cleared on both sides at once.
#pragma once

#include "platform/media/HResult.h"
#include "platform/media/MediaSample.h"
#include "platform/media/MediaType.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CBaseFilter;
class CFilterGraph;

class CBasePin {
public:
    CBasePin(CBaseFilter* filter, std::string name, PIN_DIRECTION direction);
    virtual ~CBasePin() = default;
    CBasePin(const CBasePin&) = delete;
    CBasePin& operator=(const CBasePin&) = delete;

    const std::string& Name() const { return m_name; }
    PIN_DIRECTION Direction() const { return m_direction; }
    CBaseFilter* Filter() const { return m_filter; }

    bool IsConnected() const { return m_peer != nullptr; }
    CBasePin* Peer() const { return m_peer; }
    // S_OK with the peer, or VFW_E_NOT_CONNECTED.
    HRESULT ConnectedTo(CBasePin** peer) const;
    // S_OK with a copy of the connection's type, or VFW_E_NOT_CONNECTED.
    HRESULT ConnectionMediaType(CMediaType* mt) const;
    const CMediaType& CurrentMediaType() const { return m_mt; }
    // Every type GetMediaType offers, in order.
    std::vector<CMediaType> EnumMediaTypes();

    virtual HRESULT CheckConnect(CBasePin* peer);
    virtual HRESULT GetMediaType(int position, CMediaType* mt);
    virtual HRESULT CheckMediaType(const CMediaType* mt) = 0;
    virtual HRESULT SetMediaType(const CMediaType* mt);
    virtual HRESULT CompleteConnect(CBasePin* peer);
    virtual HRESULT BreakConnect();
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }

    // Connects output to input. With no type given, the output's preferred types are tried against the
    // input, then the input's against the output. VFW_E_ALREADY_CONNECTED, VFW_E_INVALID_DIRECTION,
    // VFW_E_NO_ACCEPTABLE_TYPES, or the failure of a callback.
    static HRESULT Connect(CBasePin* output, CBasePin* input, const CMediaType* mt);
    // Breaks a connection on both sides; S_FALSE when the pin was not connected.
    static HRESULT Disconnect(CBasePin* pin);

protected:
    CMediaType m_mt;  // the connection's type; written while the graph is stopped

private:
    static HRESULT TryType(CBasePin* output, CBasePin* input, const CMediaType& mt);
    CBaseFilter* m_filter;
    std::string m_name;
    PIN_DIRECTION m_direction;
    CBasePin* m_peer = nullptr;
};

class CBaseInputPin : public CBasePin {
public:
    CBaseInputPin(CBaseFilter* filter, std::string name) : CBasePin(filter, std::move(name), PINDIR_INPUT) {}
    // Called on the upstream filter's streaming thread, one sample at a time; the caller keeps the sample.
    virtual HRESULT Receive(CMediaSample* sample) = 0;
    virtual HRESULT EndOfStream() { return S_OK; }
    virtual HRESULT BeginFlush() { return S_OK; }
    virtual HRESULT EndFlush() { return S_OK; }
    virtual HRESULT NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }
    // Optional: an allocator whose buffers already lie where this pin keeps the bytes (a writer's output),
    // offered to the upstream output pin when it becomes active; null (the default) for none.
    virtual std::shared_ptr<IMemAllocator> GetAllocator() { return nullptr; }
};

// An output pin that owns the allocator of its samples. DecideBufferSize sizes it when the connection
// completes; Active commits it and Inactive decommits it (waking a GetDeliveryBuffer that waits). When the
// peer offers an allocator of its own that DecideBufferSize accepts, Active takes that one for the run.
class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(CBaseFilter* filter, std::string name) : CBasePin(filter, std::move(name), PINDIR_OUTPUT) {}

    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;

    HRESULT CompleteConnect(CBasePin* peer) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    HRESULT GetDeliveryBuffer(SamplePtr* sample);
    HRESULT Deliver(CMediaSample* sample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    IMemAllocator* Allocator() const { return m_inUse ? m_inUse.get() : m_allocator.get(); }

private:
    std::shared_ptr<CMemAllocator> m_allocator;
    std::shared_ptr<IMemAllocator> m_inUse;  // set by Active, cleared by Inactive and BreakConnect
};

// Contract of CBaseFilter: GetPinCount/GetPin are required; Pause/Run/Stop are optional and are called by
// the graph with the filter lock free, sinks first on start and sources first on stop.
class CBaseFilter {
public:
    CBaseFilter() = default;
    virtual ~CBaseFilter() = default;
    CBaseFilter(const CBaseFilter&) = delete;
    CBaseFilter& operator=(const CBaseFilter&) = delete;

    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int n) = 0;
    std::vector<CBasePin*> EnumPins();

    virtual HRESULT Stop();
    virtual HRESULT Pause();
    virtual HRESULT Run(REFERENCE_TIME start);
    FILTER_STATE State() const { return m_State; }

    // Set by the graph when the filter is added (graph non-null) or removed (null).
    virtual void JoinFilterGraph(CFilterGraph* graph, const std::string& name);
    CFilterGraph* Graph() const { return m_graph; }
    const std::string& Name() const { return m_name; }

    // Posts a graph event (EC_COMPLETE from a renderer, EC_ERRORABORT on a failure).
    HRESULT NotifyEvent(long code, intptr_t param1 = 0, intptr_t param2 = 0);

    std::recursive_mutex& FilterLock() { return m_csFilter; }

protected:
    std::recursive_mutex m_csFilter;  // guards the filter's connection state and m_State
    FILTER_STATE m_State = State_Stopped;

private:
    CFilterGraph* m_graph = nullptr;
    std::string m_name;
};

using FilterPtr = std::shared_ptr<CBaseFilter>;
