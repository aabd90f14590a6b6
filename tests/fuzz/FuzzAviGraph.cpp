// Fuzz target: arbitrary bytes as an AVI file, through rendering and a whole run of the graph; and through
// the parser with the movi scan in small regions side by side, which must give the tables of one walk, and
// a report that reads in both languages.
#include "engine/DamageText.h"
#include "platform/media/AviParser.h"
#include "platform/media/FilterGraph.h"
#include "resources/StringTable.h"
#include "tests/fuzz/FuzzTargets.h"
#include "tests/support/MemoryByteStream.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

bool SameTables(const AviFileInfo& a, const AviFileInfo& b)
{
    if (a.damaged != b.damaged || a.damage != b.damage || a.report != b.report || a.lostChunks != b.lostChunks ||
        a.recoveredChunks != b.recoveredChunks || a.repeatedFrames != b.repeatedFrames ||
        a.otherSystemFrames != b.otherSystemFrames || a.gapFrames != b.gapFrames ||
        a.gapAudioBytes != b.gapAudioBytes || a.targetGrowth != b.targetGrowth || a.indexSource != b.indexSource ||
        a.streams.size() != b.streams.size())
        return false;
    for (size_t s = 0; s < a.streams.size(); ++s) {
        const auto& x = a.streams[s].chunks;
        const auto& y = b.streams[s].chunks;
        if (x.size() != y.size() || a.streams[s].format != b.streams[s].format ||
            a.streams[s].headerRecovered != b.streams[s].headerRecovered)
            return false;
        for (size_t k = 0; k < x.size(); ++k)
            if (x[k].offset != y[k].offset || x[k].size != y[k].size || x[k].keyframe != y[k].keyframe ||
                x[k].repeated != y[k].repeated || x[k].emptyRun != 1 || y[k].emptyRun != 1)
                return false;
    }
    return true;
}

}  // namespace

int FuzzAviGraph(const uint8_t* data, size_t size)
{
    {
        CMemoryByteSource bytes(std::vector<uint8_t>(data, data + size));
        AviParseOptions one;
        one.scanThreads = 1;
        AviParseOptions regions;
        regions.scanThreads = 4;
        regions.scanRegionBytes = 4096;
        AviFileInfo plain, regioned;
        if (ParseAvi(bytes, plain, one) != ParseAvi(bytes, regioned, regions) || !SameTables(plain, regioned))
            std::abort();
        for (const Language language : {Language::English, Language::Japanese})
            if (plain.report.empty() != Render(DamageLine(plain.report), language).empty()) std::abort();
    }
    RenderAndRunAsFile(data, size, "zelmar-fuzz.avi", nullptr);
    return 0;
}

void RenderAndRunAsFile(const uint8_t* data, size_t size, const char* name, void (*prepare)(CFilterGraph&))
{
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0) return;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    {
        CFilterGraph graph;
        if (prepare) prepare(graph);
        const HRESULT rendered = graph.RenderFile(path);
        if (SUCCEEDED(rendered) && graph.Run() == S_OK) {
            long event = 0;
            // A run of a damaged file still ends; 30 s without an event is a hang worth reporting.
            HRESULT wait = E_ABORT;
            for (int i = 0; i < 300 && wait == E_ABORT; ++i) wait = graph.WaitForCompletion(100, &event);
            if (wait == E_ABORT) std::abort();
            graph.Stop();
        }
    }
    ::close(fd);
}
