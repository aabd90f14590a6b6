// The probe of a source: a file in; out, the graph reader -> splitter -> converter built for it and what
// it measured of the source (SourceInfo). DV that is recognised but not converted is refused by name
// before anything is rendered. A probe that fails after rendering leaves the graph empty.
#pragma once

#include "engine/EngineTypes.h"
#include "filter/ConverterFilter.h"
#include "filter/ReferenceLocator.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/Interfaces.h"

#include <memory>
#include <string>

// The filters of a probed source, which the runs of its conversion build on; they live in the graph.
struct ProbedGraph {
    FilterPtr splitter;
    std::shared_ptr<CConverterFilter> converter;
    IAsyncReader* reader = nullptr;    // the source reader's output
    IMediaSeeking* seeking = nullptr;  // the splitter's video output
};

struct ProbeResult {
    bool ok = false;
    // Whether the graph rendered the file: only then does info hold what was measured, as far as it got.
    bool rendered = false;
    SourceInfo info;
    ProbedGraph graph;
    // The DV flavour refused by name ("dv50", "dvsd (DVCPRO50)"), and why a DV source had no decoder for
    // its audio; "" when neither refused it.
    std::string refusal;
    std::string dvAudioUnavailable;
};

class CSourceProbe {
public:
    // The graph and the locator outlive the probe; the locator (null: none) goes to the converter, for
    // segment files that moved.
    CSourceProbe(CFilterGraph& graph, IReferenceLocator* locator) : m_graph(graph), m_locator(locator) {}

    // Renders path into the graph, which must be empty, and measures it.
    ProbeResult Probe(const std::string& path);

private:
    CFilterGraph& m_graph;
    IReferenceLocator* m_locator;
};
