// zelmar-bench-pictures: what a DV frame's picture costs at each scale the picture decoder offers, through
// the module the programs load, and what sizing it to square pixels adds. Over the frames of a raw DV file
// held in memory; each round times every scale once, in an order that turns from round to round. Prints
// each round and the median per frame of each scale.
// Exit status: 0 measured, 1 the file or the module could not be used, 2 bad arguments.
#include "platform/dvaudio/DvAudioModule.h"
#include "platform/media/DvSquarePixels.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr DvPictureScale kScales[] = {DvPictureScale::Half, DvPictureScale::Quarter, DvPictureScale::Eighth};
constexpr size_t kMostFrames = 250;

// Keeps what the timed loops compute, so that the compiler cannot drop them.
volatile uint64_t g_sink = 0;

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Times {
    double decode = 0;  // microseconds per frame
    double square = 0;
};

// Microseconds per frame of decoding every frame at the scale, and of sizing each picture to square pixels;
// negative when a frame does not decode.
Times TimeScale(IDvPictureDecoder& decoder, const std::vector<uint8_t>& bytes, size_t frameBytes, size_t frames,
                DvPictureScale scale)
{
    DvPicture picture, square;
    std::chrono::duration<double, std::micro> decoding{}, squaring{};
    uint64_t sum = 0;
    for (size_t k = 0; k < frames; ++k) {
        const auto t0 = Clock::now();
        if (!decoder.DecodeFrame(bytes.data() + k * frameBytes, frameBytes, scale, picture)) return {-1, -1};
        const auto t1 = Clock::now();
        ToSquarePixels(picture, square);
        const auto t2 = Clock::now();
        decoding += t1 - t0;
        squaring += t2 - t1;
        sum += picture.rgb[picture.rgb.size() / 2] + square.width;
    }
    g_sink = g_sink + sum;
    return {decoding.count() / static_cast<double>(frames), squaring.count() / static_cast<double>(frames)};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fputs("usage: zelmar-bench-pictures FILE.dv [ROUNDS]\n", stderr);
        return 2;
    }
    const int rounds = argc == 3 ? std::atoi(argv[2]) : 7;
    if (rounds < 1) {
        std::fputs("zelmar-bench-pictures: ROUNDS must be a positive number\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const DvSystem system = DvSystemOfFrameHeader(bytes.data(), bytes.size());
    const size_t frameBytes = DvFrameBytes(system);
    if (frameBytes == 0 || bytes.size() < frameBytes) {
        std::fprintf(stderr, "zelmar-bench-pictures: %s does not open with a 25 Mbps DV frame\n", argv[1]);
        return 1;
    }
    std::string why;
    const std::unique_ptr<IDvPictureDecoder> decoder = DvPictureModuleFactory(DvAudioModulePath())(&why);
    if (decoder == nullptr) {
        std::fprintf(stderr, "zelmar-bench-pictures: %s\n", why.c_str());
        return 1;
    }
    const size_t frames = std::min(bytes.size() / frameBytes, kMostFrames);
    std::printf("%s: %zu frames of %s, %d rounds\n", argv[1], frames, system == DvSystem::Sd625 ? "625/50" : "525/60",
                rounds);
    std::vector<Times> times[3];
    for (const DvPictureScale scale : kScales) TimeScale(*decoder, bytes, frameBytes, frames, scale);  // warm
    for (int round = 0; round < rounds; ++round) {
        std::printf("  round %d:", round + 1);
        for (size_t i = 0; i < 3; ++i) {
            const size_t s = (i + static_cast<size_t>(round)) % 3;
            const Times t = TimeScale(*decoder, bytes, frameBytes, frames, kScales[s]);
            if (t.decode < 0) {
                std::fprintf(stderr, "\nzelmar-bench-pictures: a frame of %s does not decode\n", argv[1]);
                return 1;
            }
            times[s].push_back(t);
        }
        for (size_t s = 0; s < 3; ++s)
            std::printf("   1/%d %7.1f us", static_cast<int>(kScales[s]), times[s].back().decode);
        std::printf("\n");
    }
    for (size_t s = 0; s < 3; ++s) {
        std::vector<double> decode, square;
        for (const Times& t : times[s]) {
            decode.push_back(t.decode);
            square.push_back(t.square);
        }
        std::printf("median 1/%d: decode %.1f us/frame, square pixels %.1f us/frame\n", static_cast<int>(kScales[s]),
                    Median(decode), Median(square));
    }
    return 0;
}
