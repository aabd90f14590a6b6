// Graph fixtures for tests: temporary files, and a reader -> splitter graph whose outputs feed capture sinks.
#pragma once

#include "platform/media/AviSplitter.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/Interfaces.h"
#include "tests/media/TestFilters.h"
#include "tests/support/TestScratch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

// A file in the test process's scratch directory, which goes when the process ends.
inline std::string TempPath(const std::string& name)
{
    return TestScratchDir() + "zelmar_graph_" + std::to_string(::getpid()) + "_" + name;
}

inline std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = TempPath(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

inline CAviSplitterFilter* FindSplitter(CFilterGraph& graph)
{
    for (const FilterPtr& f : graph.Filters())
        if (auto* s = dynamic_cast<CAviSplitterFilter*>(f.get())) return s;
    return nullptr;
}

// reader -> splitter -> a capture sink on each output (video first, then audio).
struct CaptureGraph {
    CFilterGraph graph;
    CAviSplitterFilter* splitter = nullptr;
    std::shared_ptr<CCaptureSink> video = std::make_shared<CCaptureSink>();
    std::shared_ptr<CCaptureSink> audio;
    IMediaSeeking* seeking = nullptr;

    explicit CaptureGraph(const std::string& path, long refuseVideoAfter = -1)
        : video(std::make_shared<CCaptureSink>(refuseVideoAfter))
    {
        if (graph.RenderFile(path) < 0) return;
        splitter = FindSplitter(graph);
        // Swap the null renderers for capture sinks.
        for (const FilterPtr& f : graph.Filters())
            if (f.get() != splitter && f->GetPinCount() == 1 && f->GetPin(0)->Direction() == PINDIR_INPUT)
                graph.RemoveFilter(f.get());
        for (CBasePin* out : splitter->EnumPins()) {
            if (out->Direction() != PINDIR_OUTPUT) continue;
            const bool isVideo = out->EnumMediaTypes().front().majortype == MEDIATYPE_Video;
            std::shared_ptr<CCaptureSink> sink = isVideo ? video : (audio = std::make_shared<CCaptureSink>());
            graph.AddFilter(sink, isVideo ? "video" : "audio");
            graph.ConnectDirect(out, sink->GetPin(0), nullptr);
            if (isVideo) seeking = QueryInterface<IMediaSeeking>(out);
        }
    }
    long RunToEnd()
    {
        long event = 0;
        if (graph.Run() != S_OK) return -1;
        const HRESULT hr = WaitForGraph(graph, &event);
        graph.Stop();
        return hr == S_OK ? event : -1;
    }
};

