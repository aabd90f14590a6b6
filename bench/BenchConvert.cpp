// zelmar-bench-convert: probes a source and converts it with the engine and the real volume services,
// as the benchmarks time it; prints the result, the files written, the bytes copied in user space (of the
// last part) and the time taken.
// Exit status: 0 converted, 1 the probe or the conversion failed, 2 bad arguments.
#include "engine/ConversionEngine.h"
#include "engine/TargetFormats.h"
#include "platform/dvaudio/DvAudioModule.h"
#include "platform/system/Tick.h"
#include "platform/system/Volume.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string Usage()
{
    std::string usage = "usage: zelmar-bench-convert SOURCE TARGET FORMAT [--no-tape-log]\n"
                        "Converts SOURCE to TARGET (a split target becomes TARGET's stem + _NN.avi).\n"
                        "--no-tape-log: without gathering the source's tape log, to measure what it costs.\n"
                        "FORMAT:";
    for (int i = 0; i < kTargetFormatCount; ++i)
        usage += std::string(i == 0 ? " " : i + 1 < kTargetFormatCount ? ", " : " or ") + kTargetFormats[i].name;
    return usage + ".\n";
}

bool ParseFormat(const char* text, TargetFormat* format)
{
    for (const TargetFormatRow& row : kTargetFormats)
        if (std::strcmp(text, row.name) == 0) {
            *format = row.format;
            return true;
        }
    return false;
}

int64_t SizeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    TargetFormat format = MsdvAvi2;
    const bool tapeLog = argc != 5 || std::strcmp(argv[4], "--no-tape-log") != 0;
    if ((argc != 4 && tapeLog) || !ParseFormat(argv[3], &format)) {
        std::fputs(Usage().c_str(), stderr);
        return 2;
    }
    const std::string source = argv[1], target = argv[2];

    CLinuxVolumeServices volumes;
    CSteadyTickSource ticks;
    CConversionEngine engine(volumes, ticks);
    EnableDvSources(engine.Graph());
    engine.SetTapeLogging(tapeLog);
    const auto t0 = std::chrono::steady_clock::now();
    if (engine.Probe(source) != S_OK) {
        std::fprintf(stderr, "zelmar-bench-convert: cannot probe %s\n", source.c_str());
        return 1;
    }
    const ConversionResult result = engine.ConvertToFormat(target, format, nullptr, false);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    // One file, or the parts of a split target.
    int files = 0;
    int64_t bytes = SizeOf(target);
    if (bytes >= 0) {
        files = 1;
    } else {
        bytes = 0;
        const std::string extension = kTargetFormats[format].extension;
        for (int64_t n; (n = SizeOf(CConversionEngine::PartFileName(target, files, extension))) >= 0; ++files)
            bytes += n;
    }
    const SourceInfo& info = engine.sourceInfo;
    const long long frames = info.frameDuration > 0 ? static_cast<long long>(info.duration / info.frameDuration) : 0;
    std::printf("result %d, %d file(s), %lld bytes, %lld frames, copied %llu bytes in %llu chunks (%llu read in place), "
                "%.3f s\n",
                static_cast<int>(result), files, static_cast<long long>(bytes), frames,
                static_cast<unsigned long long>(engine.copies.copiedBytes + engine.segmentCopies.copiedBytes),
                static_cast<unsigned long long>(engine.copies.copiedChunks + engine.segmentCopies.copiedFrames),
                static_cast<unsigned long long>(engine.copies.placedChunks + engine.segmentCopies.placedFrames), seconds);
    return result == Success ? 0 : 1;
}
