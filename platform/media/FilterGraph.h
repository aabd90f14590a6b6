// The graph manager: owns the filters of one graph, connects their pins, renders a file, runs and stops
// the graph, and collects the events that end a run.
#pragma once

#include "platform/media/BaseFilter.h"
#include "platform/media/DvAudioDecoder.h"
#include "platform/media/HResult.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class CFilterGraph {
public:
    CFilterGraph() = default;
    ~CFilterGraph();
    CFilterGraph(const CFilterGraph&) = delete;
    CFilterGraph& operator=(const CFilterGraph&) = delete;

    // S_OK; a name already in use gets " 0001", " 0002", ... appended. Only while stopped.
    HRESULT AddFilter(const FilterPtr& filter, const std::string& name);
    // Disconnects every pin of the filter, then removes it. VFW_E_NOT_FOUND when it is not in the graph.
    HRESULT RemoveFilter(CBaseFilter* filter);
    // The filters in the order they were added.
    std::vector<FilterPtr> Filters() const;
    FilterPtr FindFilterByName(const std::string& name) const;

    // Both pins must belong to filters of this graph; only while stopped.
    HRESULT ConnectDirect(CBasePin* output, CBasePin* input, const CMediaType* mt);
    HRESULT Disconnect(CBasePin* pin);

    // File reader -> AVI splitter -> a null renderer on every output that one accepts. S_OK when every
    // output is rendered, VFW_S_AUDIO_NOT_RENDERED or VFW_S_VIDEO_NOT_RENDERED when only that kind is
    // left, VFW_S_PARTIAL_RENDER for other mixes; a failure (and nothing added) when the file is missing,
    // is not an AVI, has no usable video stream, or nothing at all can be rendered.
    // With a DV audio decoder factory set, a file the AVI splitter refuses gets a second try through the
    // DV splitter (type-1 DV AVIs, raw DV); without one such files stay refused.
    HRESULT RenderFile(const std::string& path);
    void SetDvAudioDecoderFactory(DvAudioDecoderFactory factory) { m_dvDecoders = std::move(factory); }
    // The factory set, for other filters that take DV audio out of frames; empty when none is.
    const DvAudioDecoderFactory& DvAudioDecoders() const { return m_dvDecoders; }
    // When the last RenderFile failed at a DV source because its factory had no decoder, what it said;
    // "" otherwise.
    const std::string& DvDecoderUnavailable() const { return m_dvDecoderUnavailable; }

    HRESULT Run();
    HRESULT Pause();
    // Stops sources first, so no sample is in flight when a sink stops. Waits for streaming threads.
    HRESULT Stop();
    HRESULT GetState(long timeoutMs, FILTER_STATE* state);
    // E_ABORT on time-out; S_OK with EC_COMPLETE once every renderer saw end of stream, or with the
    // abort event a filter posted; VFW_E_WRONG_STATE when stopped with nothing to report.
    HRESULT WaitForCompletion(long timeoutMs, long* eventCode);

    // From filters, on any thread.
    void NotifyEvent(CBaseFilter* sender, long code, intptr_t param1, intptr_t param2);
    // The status of the last abort event (EC_ERRORABORT's first parameter), S_OK when none.
    HRESULT AbortStatus() const;

    // Called repeatedly while Stop waits for a streaming thread, so the caller's thread can serve
    // requests that streaming thread is waiting on.
    void SetStopWaitHook(std::function<void()> hook);
    const std::function<void()>& StopWaitHook() const { return m_stopWaitHook; }

private:
    std::vector<FilterPtr> OrderedSourcesFirst() const;
    bool Contains(const CBaseFilter* filter) const;
    static bool IsRenderer(CBaseFilter* filter);
    void RemoveAllAdded(const std::vector<FilterPtr>& added);

    HRESULT ConnectSplitter(const std::shared_ptr<CBaseFilter>& reader, std::vector<FilterPtr>& added, FilterPtr* splitter);

    std::vector<FilterPtr> m_filters;
    DvAudioDecoderFactory m_dvDecoders;
    std::string m_dvDecoderUnavailable;
    FILTER_STATE m_state = State_Stopped;
    std::function<void()> m_stopWaitHook;

    mutable std::mutex m_eventLock;
    std::condition_variable m_eventSignal;
    std::set<CBaseFilter*> m_pendingRenderers;  // guarded by m_eventLock
    std::deque<long> m_events;                  // guarded by m_eventLock
    HRESULT m_abortStatus = S_OK;               // guarded by m_eventLock
};
