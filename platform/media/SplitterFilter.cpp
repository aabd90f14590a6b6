// What the two splitters share: pins, positions and the streaming thread of a run.
#include "platform/media/SplitterFilter.h"

#include "platform/media/FilterGraph.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <tuple>

// Connects and runs a splitter around one range in media time. Connecting clears the previous
// source, lets the derived Open fill in grid and outputs, then sets the range to the whole source.
// A run turns that range into frame numbers for Deliver, which needs no lock for them because grid
// and range change only while stopped.
CSplitterFilter::CSplitterFilter()
    : m_input(std::make_unique<CSplitterInputPin>(this, static_cast<ISplitterSource*>(this)))
{
}

int CSplitterFilter::GetPinCount() { return 1 + static_cast<int>(m_outputs.size()); }

CBasePin* CSplitterFilter::GetPin(int n)
{
    if (n == 0) return m_input.get();
    if (n < 0 || n > static_cast<int>(m_outputs.size())) return nullptr;
    return m_outputs[static_cast<size_t>(n - 1)].get();
}

HRESULT CSplitterFilter::OpenSource(IAsyncReader* reader)
{
    DropOutputs();
    const HRESULT hr = Open(reader);
    // Any result but S_OK, other success codes included, ends here before the reader is kept and
    // the range set.
    if (hr != S_OK) return hr;
    m_reader = reader;
    m_start = 0;
    m_stop = m_frameCount * m_frameDuration;
    return S_OK;
}

void CSplitterFilter::DropOutputs()
{
    // Pins are disconnected while they still exist, since clear() destroys them.
    for (auto& out : m_outputs) CBasePin::Disconnect(out.get());
    m_outputs.clear();
    m_reader = nullptr;
    m_frameDuration = m_frameCount = 0;
    m_start = m_stop = 0;
    DropSource();
}

HRESULT CSplitterFilter::Run(REFERENCE_TIME start)
{
    std::lock_guard lock(m_csFilter);
    const HRESULT hr = CBaseFilter::Run(start);
    // The graph runs sources last, so everything downstream takes samples by now.
    if (SUCCEEDED(hr) && !m_thread.Started()) {
        PrepareRun();
        m_thread.Start([this] { Deliver(); });
    }
    return hr;
}

HRESULT CSplitterFilter::Stop()
{
    m_thread.RequestStop();
    // Allocators are decommitted after the thread ends: an in-flight sample finishes its way downstream.
    m_thread.Join(Graph() ? Graph()->StopWaitHook() : std::function<void()>());
    return CBaseFilter::Stop();
}

void CSplitterFilter::EndStreaming()
{
    m_thread.RequestStop();
    m_thread.Join({});
}

int64_t CSplitterFilter::FirstFrame() const
{
    return std::clamp<int64_t>(FloorDiv(m_start, m_frameDuration), 0, m_frameCount);
}

int64_t CSplitterFilter::LastFrame() const
{
    // With F = 400000 and N = 100, a stop of 800000 includes frame 2, while a stop at the
    // duration, 40000000, gives 100 and is cut to 99.
    return std::min<int64_t>(FloorDiv(m_stop, m_frameDuration), m_frameCount - 1);
}

HRESULT CSplitterFilter::SetPositions(int64_t* current, uint32_t currentFlags, int64_t* stop, uint32_t stopFlags)
{
    std::lock_guard lock(FilterLock());
    if (State() != State_Stopped) return VFW_E_NOT_STOPPED;
    // Changes go to copies, so a bad stop leaves the start as it was too. An end given no
    // positioning keeps its old value and is still checked against the other.
    int64_t from = m_start, to = m_stop;
    for (auto [value, flags, target] : {std::tuple{current, currentFlags, &from}, std::tuple{stop, stopFlags, &to}}) {
        const uint32_t how = flags & AM_SEEKING_PositioningBitsMask;
        if (how == AM_SEEKING_NoPositioning) continue;
        if (how != AM_SEEKING_AbsolutePositioning) return E_INVALIDARG;
        if (value == nullptr) return E_POINTER;
        *target = *value;
    }
    if (from < 0 || to < from) return E_INVALIDARG;
    m_start = from;
    m_stop = to;
    return S_OK;
}
