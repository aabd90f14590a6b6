// Base of one-input, one-output filters that turn each input sample into one output sample.
//
// Callbacks, in the order a graph calls them:
//   input connects:   CheckConnect(INPUT), CheckInputType, SetMediaType(INPUT), CompleteConnect(INPUT)
//   output connects:  CheckConnect(OUTPUT), GetMediaType(0..) (VFW_S_NO_MORE_ITEMS from the base while
//                     the input is unconnected), CheckTransform, SetMediaType(OUTPUT),
//                     CompleteConnect(OUTPUT), DecideBufferSize
//   streaming:        StartStreaming (at pause), then per sample Receive -> Transform (the output sample
//                     is preset from the input: times, sync point, discontinuity, media times), or
//                     TransformInPlace when m_inPlace is set and the input sample already lies in the
//                     output's allocator (the downstream pin's buffers, which the input pin then offers),
//                     EndOfStream / BeginFlush / EndFlush / NewSegment passed downstream,
//                     StopStreaming (at stop)
//   disconnects:      BreakConnect(direction)
// Required: Transform, CheckInputType, CheckTransform, DecideBufferSize, GetMediaType. The rest are optional;
// TransformInPlace only with m_inPlace set in the constructor.
// Receive runs under m_csReceive on the upstream streaming thread; everything else on the graph's thread
// under the filter lock.
#pragma once

#include "platform/media/BaseFilter.h"

#include <memory>
#include <mutex>

class CTransformFilter;

class CTransformInputPin final : public CBaseInputPin {
public:
    explicit CTransformInputPin(CTransformFilter* filter);
    HRESULT CheckConnect(CBasePin* peer) override;
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT SetMediaType(const CMediaType* mt) override;
    HRESULT CompleteConnect(CBasePin* peer) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(CMediaSample* sample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    // The filter's InputAllocator.
    std::shared_ptr<IMemAllocator> GetAllocator() override;

private:
    CTransformFilter* m_transform;
};

class CTransformOutputPin final : public CBaseOutputPin {
public:
    explicit CTransformOutputPin(CTransformFilter* filter);
    HRESULT CheckConnect(CBasePin* peer) override;
    HRESULT GetMediaType(int position, CMediaType* mt) override;
    HRESULT CheckMediaType(const CMediaType* mt) override;
    HRESULT SetMediaType(const CMediaType* mt) override;
    HRESULT CompleteConnect(CBasePin* peer) override;
    HRESULT BreakConnect() override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

private:
    CTransformFilter* m_transform;
};

class CTransformFilter : public CBaseFilter {
public:
    explicit CTransformFilter(const char* name);
    ~CTransformFilter() override;

    int GetPinCount() override { return 2; }
    // Creates "XForm In" and "XForm Out" on first request.
    CBasePin* GetPin(int n) override;

    HRESULT Stop() override;
    HRESULT Pause() override;

    virtual HRESULT Transform(CMediaSample* in, CMediaSample* out) = 0;
    // Changes the sample where it lies and hands it on; S_FALSE drops it.
    virtual HRESULT TransformInPlace(CMediaSample*) { return E_NOTIMPL; }
    virtual HRESULT CheckInputType(const CMediaType* mtIn) = 0;
    virtual HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) = 0;
    virtual HRESULT GetMediaType(int position, CMediaType* mt) = 0;

    // The allocator the input pin offers upstream: with m_inPlace the downstream input's (so that samples
    // pass through where they lie), else none. A filter that keeps the bytes somewhere itself offers its own.
    virtual std::shared_ptr<IMemAllocator> InputAllocator();

    virtual HRESULT StartStreaming() { return S_OK; }
    virtual HRESULT StopStreaming() { return S_OK; }
    virtual HRESULT AlterQuality() { return S_FALSE; }
    virtual HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* mt);
    virtual HRESULT CheckConnect(PIN_DIRECTION direction, CBasePin* pin);
    virtual HRESULT BreakConnect(PIN_DIRECTION direction);
    virtual HRESULT CompleteConnect(PIN_DIRECTION direction, CBasePin* receivePin);
    virtual HRESULT Receive(CMediaSample* sample);
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    CTransformInputPin* InputPin() { return static_cast<CTransformInputPin*>(GetPin(0)); }
    CTransformOutputPin* OutputPin() { return static_cast<CTransformOutputPin*>(GetPin(1)); }

protected:
    friend class CTransformInputPin;
    // Gets an output buffer and presets it from the input sample.
    HRESULT InitializeOutputSample(CMediaSample* in, SamplePtr* out);

    std::unique_ptr<CTransformInputPin> m_input;
    std::unique_ptr<CTransformOutputPin> m_output;
    bool m_inPlace = false;  // set by a derived constructor that implements TransformInPlace
    std::mutex m_csReceive;  // held for the whole of each Receive
    bool m_eosDelivered = false;  // guarded by m_csReceive
    std::string m_objectName;
};
