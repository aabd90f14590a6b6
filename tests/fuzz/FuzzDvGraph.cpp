// Fuzz target: DV frames made of arbitrary bytes, in a type-1 AVI or a raw DV stream, through rendering and
// a whole run of the graph with the FFmpeg DV audio decoder. A whole frame is larger than the fuzzer's
// inputs, so the input is two bytes of settings and a region per frame that is repeated over the frame
// (every DIF sequence alike: header, subcode, VAUX, audio and video blocks all come from the region). The
// settings choose the container, the system, one to four frames, and one dropped frame (an empty or short
// "00__" chunk) or a raw stream cut inside its last frame, and one odd frame: a type-1 chunk larger than a
// frame, or in a raw stream bytes from the input after a frame (which the splitter must resynchronise
// after).
#include "platform/dvaudio/DvAudioModule.h"
#include "platform/media/FilterGraph.h"
#include "tests/fixtures/FixtureBuilder.h"
#include "tests/fuzz/FuzzTargets.h"

#include <cstdlib>

namespace {

// The input's settings bytes.
constexpr size_t kSettings = 2;

std::vector<uint8_t> Tiled(const uint8_t* region, size_t n, uint32_t bytes)
{
    std::vector<uint8_t> frame(bytes, 0);
    for (size_t i = 0; n > 0 && i < bytes; ++i) frame[i] = region[i % n];
    return frame;
}

}  // namespace

int FuzzDvGraph(const uint8_t* data, size_t size)
{
    if (size < kSettings) return 0;
    const uint8_t mode = data[0], where = data[1];
    const uint8_t* regions = data + kSettings;
    const size_t left = size - kSettings;

    fixture::Recipe recipe;
    recipe.layout = (mode & 1) ? fixture::Layout::RawDv : fixture::Layout::Type1;
    recipe.tv = (mode & 2) ? fixture::Tv::Ntsc : fixture::Tv::Pal;
    recipe.frames = 1 + ((mode >> 2) & 3);
    const uint32_t frameBytes = fixture::FrameBytes(recipe.tv);
    const size_t region = (left + static_cast<size_t>(recipe.frames) - 1) / static_cast<size_t>(recipe.frames);
    const int damaged = where % recipe.frames;
    const bool drop = (mode & 0x10) != 0;
    const bool odd = (mode & 0x40) != 0;
    recipe.videoPayload = [&](int k) {
        const size_t from = std::min(left, static_cast<size_t>(k) * region);
        const size_t n = std::min(region, left - from);
        std::vector<uint8_t> frame = Tiled(regions + from, n, frameBytes);
        // A dropped frame: an empty chunk, or one cut to a multiple of 64 bytes.
        if (drop && k == damaged && recipe.layout == fixture::Layout::Type1) frame.resize((mode & 0x20) ? where * 64u : 0);
        if (odd && k == damaged) {
            if (recipe.layout == fixture::Layout::Type1) {
                // Larger than a frame, up to two frames' worth.
                frame.resize(where == 0xFF ? 2u * frameBytes : frameBytes + 1u + where * 512u, 0);
            } else {
                // The frame's region again, cut to a length that is no multiple of a block.
                const std::vector<uint8_t> extra = Tiled(regions + from, n, 1u + where * 97u);
                frame.insert(frame.end(), extra.begin(), extra.end());
            }
        }
        return frame;
    };
    if (drop && recipe.layout == fixture::Layout::RawDv)
        recipe.truncateAt = int64_t{frameBytes} * (recipe.frames - 1) + where * 512;
    const std::vector<uint8_t> bytes = fixture::Build(recipe);

    RenderAndRunAsFile(bytes.data(), bytes.size(), "zelmar-fuzz.dv",
                       [](CFilterGraph& graph) { EnableDvSources(graph, ZELMAR_DVAUDIO_MODULE); });
    return 0;
}
