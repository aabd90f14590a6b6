// zelmar-bench-metadata: what reading a DV frame's metadata costs beside a plain copy of the frame, the
// copy every conversion makes anyway. Over the frames of a raw DV file held in memory (each frame fresh
// from memory, as a long source's are), and over one frame again and again (in the cache, as a frame just
// read into its window is); each round times both, in alternating order. Prints each round, the medians
// per frame and the ratio reader / copy.
// Exit status: 0 measured, 1 the file could not be read or holds no frames with packs, 2 bad arguments.
#include "platform/media/DvFrameMetadata.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Keeps what the timed loops compute, so that the compiler cannot drop them.
volatile uint64_t g_sink = 0;

uint64_t Digest(const DvFrameMetadata& m)
{
    return (m.timecode ? m.timecode->frames : 0u) + (m.recorded ? m.recorded->second : 0u) + m.concealedBlocks +
           m.errorBlocks + m.audioErrorSamples + (m.audio ? m.audio->samples : 0u) + (m.marks.Start() ? 1u : 0u);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Pass {
    const uint8_t* data;
    size_t frameBytes;
    size_t frames;
    size_t stride;  // bytes from one frame to the next: frameBytes, or 0 for the same frame again
};

// Nanoseconds per frame of reading every frame's metadata.
double TimeReader(const Pass& p)
{
    uint64_t sum = 0;
    const auto t0 = Clock::now();
    for (size_t k = 0; k < p.frames; ++k) sum += Digest(ReadDvFrameMetadata(p.data + k * p.stride, p.frameBytes));
    const auto t1 = Clock::now();
    g_sink = g_sink + sum;
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(p.frames);
}

// Nanoseconds per frame of copying every frame into a buffer of a few MiB, as into the writer's buffer.
double TimeCopy(const Pass& p, std::vector<uint8_t>& target)
{
    const size_t slots = target.size() / p.frameBytes;
    uint64_t sum = 0;
    const auto t0 = Clock::now();
    for (size_t k = 0; k < p.frames; ++k) {
        uint8_t* to = target.data() + (k % slots) * p.frameBytes;
        std::memcpy(to, p.data + k * p.stride, p.frameBytes);
        sum += to[k % p.frameBytes];
    }
    const auto t1 = Clock::now();
    g_sink = g_sink + sum;
    return std::chrono::duration<double, std::nano>(t1 - t0).count() / static_cast<double>(p.frames);
}

void Race(const char* what, const Pass& p, int rounds, std::vector<uint8_t>& target)
{
    std::vector<double> reader, copy;
    std::printf("%s: %zu frames of %zu bytes, %d rounds\n", what, p.frames, p.frameBytes, rounds);
    TimeReader(p);  // once untimed: code and pages warm
    TimeCopy(p, target);
    for (int round = 1; round <= rounds; ++round) {
        if (round % 2) {
            reader.push_back(TimeReader(p));
            copy.push_back(TimeCopy(p, target));
        } else {
            copy.push_back(TimeCopy(p, target));
            reader.push_back(TimeReader(p));
        }
        std::printf("  round %d: metadata %8.0f ns/frame   memcpy %8.0f ns/frame\n", round, reader.back(), copy.back());
    }
    const double r = Median(reader), c = Median(copy);
    std::printf("median: metadata %.0f ns/frame, memcpy %.0f ns/frame; ratio metadata/memcpy %.3f\n", r, c, r / c);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fputs("usage: zelmar-bench-metadata FILE.dv [ROUNDS]\n", stderr);
        return 2;
    }
    const int rounds = argc == 3 ? std::atoi(argv[2]) : 7;
    if (rounds < 1) {
        std::fputs("zelmar-bench-metadata: ROUNDS must be a positive number\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const DvFrameMetadata first = ReadDvFrameMetadata(bytes.data(), bytes.size());
    const size_t frameBytes = first.system == DvSystem::Sd625   ? kDvFrameBytes625
                              : first.system == DvSystem::Sd525 ? kDvFrameBytes525
                                                                : 0;
    if (frameBytes == 0 || bytes.size() < frameBytes) {
        std::fprintf(stderr, "zelmar-bench-metadata: %s does not open with a 25 Mbps DV frame\n", argv[1]);
        return 1;
    }
    const size_t frames = bytes.size() / frameBytes;
    size_t withPacks = 0;
    for (size_t k = 0; k < frames; ++k) {
        const DvFrameMetadata m = ReadDvFrameMetadata(bytes.data() + k * frameBytes, frameBytes);
        withPacks += m.timecode && m.recorded && m.audio;
    }
    std::printf("%s: %zu frames, %zu with a timecode, a recording time and audio\n", argv[1], frames, withPacks);
    if (withPacks == 0) return 1;
    std::vector<uint8_t> target(std::max<size_t>(4u << 20, frameBytes));
    Race("every frame from memory", Pass{bytes.data(), frameBytes, frames, frameBytes}, rounds, target);
    Race("one frame in the cache", Pass{bytes.data(), frameBytes, std::max<size_t>(frames, 2000), 0}, rounds, target);
    return 0;
}
