// zelmar-inspect: renders an AVI file through the media graph and prints what the graph sees;
// with --run it also plays the file into null renderers, as fast as the disk allows.
#include "engine/DamageText.h"
#include "platform/media/AviSplitter.h"
#include "platform/media/ByteIo.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/Interfaces.h"
#include "platform/media/NullRenderer.h"
#include "resources/StringTable.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Renders one file through a media graph, prints the connections it finds, and on request plays
// the graph to its end. main makes the whole walk from filters to pins to connected media types;
// TypeText turns a type into one line of text, and Direction pads its word to three letters so
// that the pin names line up. The exit code is 2 without a path, 1 when rendering or running fails
// or playback ends in something other than completion, and 0 otherwise.
const char* Direction(const CBasePin* pin) { return pin->Direction() == PINDIR_INPUT ? "in " : "out"; }

std::string TypeText(const CMediaType& mt)
{
    // A subtype's fourcc can be named even when the format block cannot be read, so the size and
    // frame time are added only after GetVideoInfo succeeds.
    if (mt.majortype == MEDIATYPE_Video) {
        VideoInfoHeader vih;
        std::string s = "video " + std::string(1, '"') + FourccText(GuidFourcc(mt.subtype)) + "\"";
        if (mt.GetVideoInfo(vih))
            s += " " + std::to_string(vih.bmiHeader.biWidth) + "x" + std::to_string(vih.bmiHeader.biHeight) +
                 ", " + std::to_string(vih.AvgTimePerFrame) + " units per frame, format block " +
                 std::to_string(mt.FormatLength()) + " bytes";
        return s;
    }
    if (mt.majortype == MEDIATYPE_Audio) {
        WaveFormatEx wfx;
        if (mt.GetWaveFormat(wfx))
            return "audio tag " + std::to_string(wfx.wFormatTag) + ", " + std::to_string(wfx.nSamplesPerSec) + " Hz, " +
                   std::to_string(wfx.nChannels) + " channels, " + std::to_string(wfx.wBitsPerSample) + " bits";
        return "audio";
    }
    if (mt.majortype == MEDIATYPE_Stream) return "byte stream";
    return "other";
}

}  // namespace

int main(int argc, char** argv)
{
    bool run = false;
    const char* path = nullptr;
    // --help ends the program as soon as it is reached; among several paths the last one wins.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--run") == 0)
            run = true;
        else if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("usage: zelmar-inspect [--run] FILE.avi\n");
            return 0;
        } else
            path = argv[i];
    }
    if (path == nullptr) {
        std::fprintf(stderr, "usage: zelmar-inspect [--run] FILE.avi\n");
        return 2;
    }

    CFilterGraph graph;
    const HRESULT hr = graph.RenderFile(path);
    // Printed before the check, so that a failing code is seen too. FAILED looks at the sign
    // alone: a success code other than S_OK still goes on to the listing.
    std::printf("RenderFile: 0x%08X\n", static_cast<unsigned>(hr));
    if (FAILED(hr)) return 1;

    for (const FilterPtr& f : graph.Filters()) {
        std::printf("filter \"%s\"\n", f->Name().c_str());
        for (CBasePin* pin : f->EnumPins()) {
            CMediaType mt;
            const bool connected = pin->ConnectionMediaType(&mt) == S_OK;
            // The string TypeText returns is a temporary that lives until printf has returned,
            // which keeps its c_str() valid for the call.
            std::printf("  %s \"%s\"%s%s\n", Direction(pin), pin->Name().c_str(), connected ? ": " : " (free)",
                        connected ? TypeText(mt).c_str() : "");
            if (auto* seeking = QueryInterface<IMediaSeeking>(pin)) {
                int64_t duration = 0;
                if (seeking->GetDuration(&duration) == S_OK)
                    std::printf("      duration %lld units (%.3f s)\n", static_cast<long long>(duration),
                                static_cast<double>(duration) / kUnitsPerSecond);
            }
        }
        if (auto* splitter = dynamic_cast<CAviSplitterFilter*>(f.get())) {
            const AviFileInfo& info = splitter->FileInfo();
            // Subscripted with the numeric value of info.indexSource, so the order here must
            // follow that enumeration.
            static const char* kIndex[] = {"OpenDML indexes", "idx1", "scan of movi"};
            std::printf("  %lld frames, %d RIFF, tables from %s%s%s\n", static_cast<long long>(splitter->FrameCount()),
                        info.riffCount, kIndex[static_cast<int>(info.indexSource)], info.damaged ? ", damaged: " : "",
                        info.damage.c_str());
            if (!info.report.empty()) std::printf("  recovered: %s\n", Render(DamageLine(info.report)).c_str());
        }
    }
    if (!run) return 0;

    const auto t0 = std::chrono::steady_clock::now();
    if (graph.Run() != S_OK) return 1;
    long event = 0;
    // Starts as E_ABORT to enter the loop. That is also the result of a wait that timed out, so
    // the loop repeats until the graph reports something else; if no event is stored, event stays
    // 0 and the exit code is 1.
    HRESULT wait = E_ABORT;
    while (wait == E_ABORT) wait = graph.WaitForCompletion(100, &event);
    graph.Stop();
    // Taken after Stop, so the time printed includes stopping the graph.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (const FilterPtr& f : graph.Filters())
        if (auto* r = dynamic_cast<CNullRenderer*>(f.get()))
            std::printf("%s: %ld samples\n", r->Name().c_str(), r->SamplesReceived());
    std::printf("run: event %ld in %.3f s\n", event, seconds);
    return event == EC_COMPLETE ? 0 : 1;
}
