// Graph manager: filter bookkeeping, direct connections, rendering of AVI files, state changes and events.
#include "platform/media/FilterGraph.h"

#include "platform/media/AviSplitter.h"
#include "platform/media/DvSplitter.h"
#include "platform/media/FileReader.h"
#include "platform/media/NullRenderer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

// Builds and runs a graph of shared filters. AddFilter and ConnectDirect assemble it piece by
// piece; RenderFile uses the same two calls to chain a reader, a splitter and null renderers, and
// removes them when it fails. Pause and Run start filters from the sinks up, Stop goes from the
// sources down. Filters report through NotifyEvent, which queues events under m_eventLock for
// WaitForCompletion. Pause from Stopped empties that queue and records the renderers whose end of
// stream completes the run.
CFilterGraph::~CFilterGraph()
{
    Stop();
    while (!m_filters.empty()) RemoveFilter(m_filters.back().get());
}

bool CFilterGraph::Contains(const CBaseFilter* filter) const
{
    return std::any_of(m_filters.begin(), m_filters.end(), [&](const FilterPtr& f) { return f.get() == filter; });
}

HRESULT CFilterGraph::AddFilter(const FilterPtr& filter, const std::string& name)
{
    if (!filter) return E_POINTER;
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    if (Contains(filter.get())) return VFW_E_ALREADY_CONNECTED;
    // The suffix goes on the original name, not on the last attempt: with "Null Renderer" taken,
    // the next is "Null Renderer 0001", then "Null Renderer 0002".
    std::string unique = name;
    for (int n = 1; FindFilterByName(unique); ++n) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " %04d", n);
        unique = name + suffix;
    }
    m_filters.push_back(filter);
    filter->JoinFilterGraph(this, unique);
    return S_OK;
}

// Unlike AddFilter it has no check of the graph state: it stops the filter itself if needed.
HRESULT CFilterGraph::RemoveFilter(CBaseFilter* filter)
{
    auto it = std::find_if(m_filters.begin(), m_filters.end(), [&](const FilterPtr& f) { return f.get() == filter; });
    if (it == m_filters.end()) return VFW_E_NOT_FOUND;
    FilterPtr keep = *it;  // the filter lives until it is fully out of the graph
    if (filter->State() != State_Stopped) filter->Stop();
    // Outputs first: a splitter's outputs depend on its input connection. Pins are looked up afresh after
    // every disconnection, since breaking a connection may remove pins (the splitter's outputs go with its input).
    for (const PIN_DIRECTION direction : {PINDIR_OUTPUT, PINDIR_INPUT}) {
        for (bool again = true; again;) {
            again = false;
            for (CBasePin* pin : filter->EnumPins())
                if (pin->Direction() == direction && pin->IsConnected()) {
                    CBasePin::Disconnect(pin);
                    again = true;
                    break;
                }
        }
    }
    m_filters.erase(std::find(m_filters.begin(), m_filters.end(), keep));
    filter->JoinFilterGraph(nullptr, std::string());
    {
        std::lock_guard lock(m_eventLock);
        // The set holds raw pointers, and an entry left behind could hold back EC_COMPLETE, since
        // the set would not become empty.
        m_pendingRenderers.erase(filter);
    }
    return S_OK;
}

std::vector<FilterPtr> CFilterGraph::Filters() const { return m_filters; }

FilterPtr CFilterGraph::FindFilterByName(const std::string& name) const
{
    for (const FilterPtr& f : m_filters)
        if (f->Name() == name) return f;
    return nullptr;
}

HRESULT CFilterGraph::ConnectDirect(CBasePin* output, CBasePin* input, const CMediaType* mt)
{
    if (output == nullptr || input == nullptr) return E_POINTER;
    if (!Contains(output->Filter()) || !Contains(input->Filter())) return VFW_E_NOT_FOUND;
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    // Both filter locks are taken together, which avoids a deadlock with a thread that takes the
    // same two in the opposite order.
    std::scoped_lock lock(output->Filter()->FilterLock(), input->Filter()->FilterLock());
    return CBasePin::Connect(output, input, mt);
}

HRESULT CFilterGraph::Disconnect(CBasePin* pin)
{
    if (pin == nullptr) return E_POINTER;
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    return CBasePin::Disconnect(pin);
}

void CFilterGraph::RemoveAllAdded(const std::vector<FilterPtr>& added)
{
    for (auto it = added.rbegin(); it != added.rend(); ++it) RemoveFilter(it->get());
}

HRESULT CFilterGraph::RenderFile(const std::string& path)
{
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    m_dvDecoderUnavailable.clear();
    auto reader = std::make_shared<CFileReaderFilter>();
    // Loading comes before AddFilter, so a file that fails to load leaves the graph unchanged.
    HRESULT hr = reader->Load(path);
    if (FAILED(hr)) return hr;
    std::vector<FilterPtr> added;
    AddFilter(reader, path);
    added.push_back(reader);

    FilterPtr splitter;
    hr = ConnectSplitter(reader, added, &splitter);
    if (FAILED(hr)) {
        RemoveAllAdded(added);
        return hr;
    }

    int rendered = 0, videoLeft = 0, audioLeft = 0, otherLeft = 0;
    for (CBasePin* out : splitter->EnumPins()) {
        if (out->Direction() != PINDIR_OUTPUT) continue;
        auto renderer = std::make_shared<CNullRenderer>();
        AddFilter(renderer, "Null Renderer");
        if (ConnectDirect(out, renderer->GetPin(0), nullptr) == S_OK) {
            ++rendered;
            added.push_back(renderer);
            continue;
        }
        RemoveFilter(renderer.get());
        // The first type a pin offers picks its counter; a pin that offers none counts as other.
        const Guid major = out->EnumMediaTypes().empty() ? GUID_NULL : out->EnumMediaTypes().front().majortype;
        if (major == MEDIATYPE_Video)
            ++videoLeft;
        else if (major == MEDIATYPE_Audio)
            ++audioLeft;
        else
            ++otherLeft;
    }
    if (rendered == 0) {
        RemoveAllAdded(added);
        return VFW_E_CANNOT_RENDER;
    }
    // The all-zero case comes first because it would also pass the two tests below. One audio pin
    // left gives VFW_S_AUDIO_NOT_RENDERED; one audio and one video pin left give
    // VFW_S_PARTIAL_RENDER.
    if (videoLeft + audioLeft + otherLeft == 0) return S_OK;
    if (videoLeft == 0 && otherLeft == 0) return VFW_S_AUDIO_NOT_RENDERED;
    if (audioLeft == 0 && otherLeft == 0) return VFW_S_VIDEO_NOT_RENDERED;
    return VFW_S_PARTIAL_RENDER;
}

// The AVI splitter first; a file it cannot use (no video stream: a type-1 AVI; not an AVI: raw DV) goes
// to the DV splitter when there is a decoder for its audio.
HRESULT CFilterGraph::ConnectSplitter(const FilterPtr& reader, std::vector<FilterPtr>& added, FilterPtr* splitter)
{
    auto avi = std::make_shared<CAviSplitterFilter>();
    AddFilter(avi, "AVI Splitter");
    HRESULT hr = ConnectDirect(reader->GetPin(0), avi->GetPin(0), nullptr);
    // Without a decoder factory, or with an error other than VFW_E_INVALID_FILE_FORMAT, the first
    // result stands. The splitter goes into added even on failure, so that RenderFile can remove
    // it.
    if (SUCCEEDED(hr) || !m_dvDecoders || hr != VFW_E_INVALID_FILE_FORMAT) {
        added.push_back(avi);
        *splitter = avi;
        return hr;
    }
    RemoveFilter(avi.get());
    auto dv = std::make_shared<CDvSplitterFilter>(m_dvDecoders);
    AddFilter(dv, "DV Splitter");
    added.push_back(dv);
    *splitter = dv;
    hr = ConnectDirect(reader->GetPin(0), dv->GetPin(0), nullptr);
    if (FAILED(hr)) m_dvDecoderUnavailable = dv->DecoderUnavailable();
    return hr;
}

// True for a filter with no output pin and at least one connected input. Unconnected sinks are
// left out, since no end of stream would reach them and the graph would wait in vain.
bool CFilterGraph::IsRenderer(CBaseFilter* filter)
{
    bool connectedInput = false;
    for (CBasePin* pin : filter->EnumPins()) {
        if (pin->Direction() == PINDIR_OUTPUT) return false;
        connectedInput = connectedInput || pin->IsConnected();
    }
    return connectedInput;
}

// Sources first: a filter comes after every filter that feeds one of its inputs.
std::vector<FilterPtr> CFilterGraph::OrderedSourcesFirst() const
{
    std::map<CBaseFilter*, int> depth;
    // Longest path from a source; bounded by the filter count, so a cycle cannot loop.
    for (const FilterPtr& f : m_filters) depth[f.get()] = 0;
    // Each round carries depths further down. For a chain added as renderer, splitter, reader,
    // round one gives 1, 1, 0, round two 2, 1, 0, and round three changes nothing and ends the
    // loop.
    for (size_t round = 0; round < m_filters.size(); ++round) {
        bool changed = false;
        for (const FilterPtr& f : m_filters)
            for (CBasePin* pin : f->EnumPins())
                if (pin->Direction() == PINDIR_OUTPUT && pin->Peer() != nullptr) {
                    CBaseFilter* down = pin->Peer()->Filter();
                    if (depth.count(down) && depth[down] < depth[f.get()] + 1) {
                        depth[down] = depth[f.get()] + 1;
                        changed = true;
                    }
                }
        if (!changed) break;
    }
    std::vector<FilterPtr> ordered = m_filters;
    // A stable sort keeps filters of equal depth in the order they were added.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const FilterPtr& a, const FilterPtr& b) { return depth[a.get()] < depth[b.get()]; });
    return ordered;
}

HRESULT CFilterGraph::Pause()
{
    if (m_state == State_Paused) return S_OK;
    const std::vector<FilterPtr> ordered = OrderedSourcesFirst();
    // Pausing a running graph skips this reset and keeps its events and pending renderers. The set
    // is filled before the first filter pauses, because NotifyEvent drops an EC_COMPLETE whose
    // sender is not in it.
    if (m_state == State_Stopped) {
        std::lock_guard lock(m_eventLock);
        m_events.clear();
        m_abortStatus = S_OK;
        m_pendingRenderers.clear();
        for (const FilterPtr& f : m_filters)
            if (IsRenderer(f.get())) m_pendingRenderers.insert(f.get());
    }
    // Sinks first, so a file is open before anything upstream writes to it.
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        const HRESULT hr = (*it)->Pause();
        if (FAILED(hr)) {
            Stop();
            return hr;
        }
    }
    m_state = State_Paused;
    return S_OK;
}

HRESULT CFilterGraph::Run()
{
    if (m_state == State_Running) return S_OK;
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
    const std::vector<FilterPtr> ordered = OrderedSourcesFirst();
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        hr = (*it)->Run(0);
        if (FAILED(hr)) {
            Stop();
            return hr;
        }
    }
    m_state = State_Running;
    // A graph with no renderer has nothing to wait for.
    std::lock_guard lock(m_eventLock);
    // An empty set can also mean that the renderers have already finished; the m_events test then
    // avoids queuing a second event.
    if (m_pendingRenderers.empty() && m_events.empty()) {
        m_events.push_back(EC_COMPLETE);
        m_eventSignal.notify_all();
    }
    return S_OK;
}

HRESULT CFilterGraph::Stop()
{
    HRESULT result = S_OK;
    // A failure does not end the loop: the other filters are stopped too, and the first failure is
    // returned. Queued events stay, so WaitForCompletion can still deliver them.
    for (const FilterPtr& f : OrderedSourcesFirst()) {
        const HRESULT hr = f->Stop();
        if (FAILED(hr) && result == S_OK) result = hr;
    }
    m_state = State_Stopped;
    return result;
}

HRESULT CFilterGraph::GetState(long, FILTER_STATE* state)
{
    if (state == nullptr) return E_POINTER;
    *state = m_state;  // state changes complete before they return
    return S_OK;
}

HRESULT CFilterGraph::WaitForCompletion(long timeoutMs, long* eventCode)
{
    if (eventCode == nullptr) return E_POINTER;
    std::unique_lock lock(m_eventLock);
    auto ready = [&] { return !m_events.empty(); };
    // Events are checked before the state, so one queued before Stop is still handed out. A
    // negative time-out becomes 0, which turns the call into a poll.
    if (!ready()) {
        if (m_state == State_Stopped) return VFW_E_WRONG_STATE;
        if (!m_eventSignal.wait_for(lock, std::chrono::milliseconds(std::max(0L, timeoutMs)), ready)) {
            *eventCode = 0;
            return E_ABORT;
        }
    }
    *eventCode = m_events.front();
    m_events.pop_front();
    return S_OK;
}

void CFilterGraph::NotifyEvent(CBaseFilter* sender, long code, intptr_t param1, intptr_t)
{
    std::lock_guard lock(m_eventLock);
    if (code == EC_COMPLETE) {
        // With two renderers, the first EC_COMPLETE erases one entry and returns; the second
        // empties the set and queues a single event. A sender not in the set, such as one
        // reporting twice, is ignored.
        if (m_pendingRenderers.erase(sender) == 0 || !m_pendingRenderers.empty()) return;
    } else if (code == EC_ERRORABORT || code == EC_USERABORT) {
        // The first status other than S_OK is kept until the next start from Stopped; later aborts
        // still queue their event.
        if (m_abortStatus == S_OK) m_abortStatus = static_cast<HRESULT>(param1);
    } else {
        return;
    }
    m_events.push_back(code);
    m_eventSignal.notify_all();
}

HRESULT CFilterGraph::AbortStatus() const
{
    std::lock_guard lock(m_eventLock);
    return m_abortStatus;
}

void CFilterGraph::SetStopWaitHook(std::function<void()> hook) { m_stopWaitHook = std::move(hook); }
