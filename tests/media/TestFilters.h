// Small filters for graph tests: a sink that records what it receives, and one that refuses after a count.
#pragma once

#include "platform/media/BaseFilter.h"
#include "platform/media/FilterGraph.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

// Provides the two ends of a test graph and a bounded wait for its completion. CPushSource takes a
// delivery buffer, fills it and passes it downstream; CCaptureSink copies what arrives into
// CapturedSample records that the test reads later. The sink's list is shared between the
// delivering thread and the test under m_lock, while the end-of-stream flag is atomic. End of
// stream also raises EC_COMPLETE, the event a test can wait for through WaitForGraph.
struct CapturedSample {
    std::vector<uint8_t> data;
    HRESULT timeResult = S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    bool sync = false;
    bool discontinuity = false;
};

class CCaptureSink final : public CBaseFilter {
public:
    // refuseAfter >= 0: Receive fails from that sample on.
    explicit CCaptureSink(long refuseAfter = -1) : m_input(this), m_refuseAfter(refuseAfter) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_input : nullptr; }

    // Returns a copy, so the test can inspect it while delivery goes on.
    std::vector<CapturedSample> Samples()
    {
        std::lock_guard lock(m_lock);
        return m_samples;
    }
    std::vector<uint8_t> AllBytes()
    {
        std::lock_guard lock(m_lock);
        std::vector<uint8_t> all;
        for (auto& s : m_samples) all.insert(all.end(), s.data.begin(), s.data.end());
        return all;
    }
    bool GotEndOfStream() const { return m_eos; }
    void Clear()
    {
        std::lock_guard lock(m_lock);
        m_samples.clear();
        m_eos = false;
    }

private:
    class CInput final : public CBaseInputPin {
    public:
        explicit CInput(CCaptureSink* owner) : CBaseInputPin(owner, "In"), m_owner(owner) {}
        HRESULT CheckMediaType(const CMediaType* mt) override { return mt ? S_OK : E_POINTER; }
        HRESULT Receive(CMediaSample* sample) override
        {
            std::lock_guard lock(m_owner->m_lock);
            // Refused samples are not stored, so the count stays at the limit and later samples
            // fail as well until Clear. With a limit of 2, two samples are kept and the third gets
            // E_FAIL; a negative limit turns the check off.
            if (m_owner->m_refuseAfter >= 0 && static_cast<long>(m_owner->m_samples.size()) >= m_owner->m_refuseAfter)
                return E_FAIL;
            CapturedSample c;
            uint8_t* p = nullptr;
            sample->GetPointer(&p);
            // The bytes are copied because the buffer goes back to its pool and is filled again
            // after delivery.
            c.data.assign(p, p + sample->GetActualDataLength());
            c.timeResult = sample->GetTime(&c.start, &c.stop);
            c.sync = sample->IsSyncPoint() == S_OK;
            c.discontinuity = sample->IsDiscontinuity() == S_OK;
            m_owner->m_samples.push_back(std::move(c));
            return S_OK;
        }
        HRESULT EndOfStream() override
        {
            // Set before the event goes out, so a test woken by EC_COMPLETE already sees the flag.
            m_owner->m_eos = true;
            m_owner->NotifyEvent(EC_COMPLETE);
            return S_OK;
        }

    private:
        CCaptureSink* m_owner;
    };
    CInput m_input;
    long m_refuseAfter;
    std::mutex m_lock;
    std::vector<CapturedSample> m_samples;  // guarded by m_lock
    std::atomic<bool> m_eos{false};
};

// Offers one type and delivers samples the test pushes, on the test's thread.
class CPushSource final : public CBaseFilter {
public:
    explicit CPushSource(CMediaType type) : m_out(this, std::move(type)) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_out : nullptr; }

    // setup adjusts the sample's properties before delivery.
    HRESULT Push(const std::vector<uint8_t>& bytes, const std::function<void(CMediaSample&)>& setup = {})
    {
        SamplePtr s;
        // Fails when the allocator is not committed, for instance after the graph has stopped, and
        // Push hands that code to the test.
        HRESULT hr = m_out.GetDeliveryBuffer(&s);
        if (FAILED(hr)) return hr;
        uint8_t* p = nullptr;
        s->GetPointer(&p);
        std::copy(bytes.begin(), bytes.end(), p);
        s->SetActualDataLength(static_cast<long>(bytes.size()));
        // Runs after the data and length are in place, so setup may override the length as well.
        if (setup) setup(*s);
        return m_out.Deliver(s.get());
    }

private:
    class COut final : public CBaseOutputPin {
    public:
        COut(CBaseFilter* f, CMediaType type) : CBaseOutputPin(f, "Out"), m_type(std::move(type)) {}
        HRESULT GetMediaType(int pos, CMediaType* mt) override
        {
            if (pos != 0) return VFW_S_NO_MORE_ITEMS;
            *mt = m_type;
            return S_OK;
        }
        // Accepts any type, which leaves a refusal to the input pin on the other side.
        HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
        HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* r) override
        {
            r->cBuffers = 1;
            // The data of one Push has to fit into this size.
            r->cbBuffer = 200000;
            ALLOCATOR_PROPERTIES actual;
            return a->SetProperties(r, &actual);
        }

    private:
        CMediaType m_type;
    };
    COut m_out;
};

// Waits for the graph to end, up to a bound; returns the wait's status and the event.
inline HRESULT WaitForGraph(CFilterGraph& graph, long* event, int maxMs = 20000)
{
    // E_ABORT stands for "not finished yet" and also lets the loop start; with maxMs of 0 it is
    // returned without any wait.
    HRESULT hr = E_ABORT;
    // Waits in slices of 100 ms and stops at the first other status. The bound rounds up to whole
    // slices: maxMs 250 allows three waits, 300 ms in total.
    for (int waited = 0; waited < maxMs && hr == E_ABORT; waited += 100) hr = graph.WaitForCompletion(100, event);
    return hr;
}
