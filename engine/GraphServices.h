// What the probe and the run do with the filters of a graph: find a free pin of a filter (of a major
// type), connect two filters by their first free pins, find the filter whose output carries a type, the
// source reader's pin, and remove everything downstream of a filter.
#pragma once

#include "platform/media/FilterGraph.h"
#include "platform/media/Interfaces.h"

class CGraphServices {
public:
    // The graph outlives the services.
    explicit CGraphServices(CFilterGraph& graph) : m_graph(graph) {}

    // The first pin of direction that is free (or any, when connectedAllowed); null when none.
    static CBasePin* FindFreePin(CBaseFilter* filter, PIN_DIRECTION direction, bool connectedAllowed);
    // The same among the pins that offer a media type of majorType.
    static CBasePin* FindFreePinByMajorType(CBaseFilter* filter, PIN_DIRECTION direction, const Guid& majorType,
                                            bool connectedAllowed);
    // Connects upstream's first free output to downstream's first free input, each of its major type when
    // one is given (GUID_NULL: any), else the first free one.
    bool ConnectFirstFreePins(CBaseFilter* upstream, const Guid& upstreamMajor, CBaseFilter* downstream,
                              const Guid& downstreamMajor);
    // The filter of the graph with an output connected in that video type; null when none.
    FilterPtr FindFilterByOutputType(const Guid& majorType, const Guid& subtype) const;
    // The output pin of the filter that has that pin only: the source reader's.
    CBasePin* FindSourceReaderPin() const;
    // Removes every filter connected downstream of filter from the graph, depth first.
    HRESULT RemoveDownstream(CBaseFilter* filter);
    // Stops the graph and removes every filter from it.
    void RemoveAll();

private:
    CFilterGraph& m_graph;
};
