// zelmar-convert --framemd5 and --verify checked with ffmpeg: for a table of targets (both AVI types and
// both brands, PAL and NTSC, with audio and without, two audio streams, a split target and a reference
// target, a source whose audio chunks are ffmpeg's) the data lines of every TARGET.framemd5 are those ffmpeg's framemd5
// prints for a stream copy of that file, and every target reads back equal to its source.
#include "tests/cli/CliTestSupport.h"
#include "tests/interop/InteropSupport.h"

#include "engine/ConversionEngine.h"
#include "platform/dvaudio/DvAudioModule.h"
#include "resources/ResourceIds.h"

#include <fstream>
#include <sstream>

using namespace cli;

namespace {

// The lines of a framemd5 text that are not comments: one per packet.
std::string DataLines(const std::string& text)
{
    std::string data;
    for (const std::string& line : Lines(text))
        if (!line.empty() && line[0] != '#') data += line + "\n";
    return data;
}

std::string FfmpegFrameMd5(const std::string& path)
{
    const auto [status, text] = Capture("ffmpeg -v error -nostdin -i " + Quote(path) + " -map 0 -c copy -f framemd5 -");
    return status == 0 ? DataLines(text) : "ffmpeg failed on " + path;
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FixityInterop, EveryReportHoldsFfmpegsFramemd5LinesAndEveryTargetReadsBackEqual)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    struct Case {
        const char* name;
        fixture::Tv tv;
        uint32_t audioRate;  // 0: no audio
        fixture::Layout layout;
        const char* format;
        int frames;
        int parts;                 // of a split target; 0: one file
        bool ffmpegStyle = false;  // 4096-byte audio chunks that do not follow the frames
    } cases[] = {
        {"PAL to Korvast AVI 1", fixture::Tv::Pal, 48000, fixture::Layout::Avi1Idx1, "0", 12, 0},
        {"PAL to Microsoft DV AVI 2", fixture::Tv::Pal, 32000, fixture::Layout::OpenDml, "4", 12, 0},
        {"NTSC to Microsoft DV AVI 1", fixture::Tv::Ntsc, 48000, fixture::Layout::Avi1Idx1, "3", 13, 0},
        {"NTSC to Korvast AVI 2", fixture::Tv::Ntsc, 44100, fixture::Layout::Avi1Idx1, "2", 13, 0},
        {"silent PAL to Microsoft DV AVI 2", fixture::Tv::Pal, 0, fixture::Layout::Avi1Idx1, "4", 8, 0},
        {"silent NTSC to Korvast AVI 1", fixture::Tv::Ntsc, 0, fixture::Layout::Avi1Idx1, "0", 8, 0},
        {"two audio streams (type 1, 12-bit) to AVI 2", fixture::Tv::Pal, 32000, fixture::Layout::Type1, "4", 10, 0},
        {"split into parts", fixture::Tv::Pal, 48000, fixture::Layout::Avi1Idx1, "3", 11, 3},
        {"NTSC split into parts", fixture::Tv::Ntsc, 48000, fixture::Layout::Avi1Idx1, "0", 11, 2},
        {"reference", fixture::Tv::Pal, 48000, fixture::Layout::Avi1Idx1, "1", 9, 0},
        {"NTSC reference without audio", fixture::Tv::Ntsc, 0, fixture::Layout::Avi1Idx1, "1", 9, 0},
        {"ffmpeg's audio chunks to Korvast AVI 2", fixture::Tv::Pal, 48000, fixture::Layout::Avi1Idx1, "2", 12, 0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScratchDir dir;
        fixture::Recipe recipe;
        recipe.tv = c.tv;
        recipe.frames = c.frames;
        recipe.audioRate = c.audioRate;
        recipe.layout = c.layout;
        recipe.audio12Bit = c.layout == fixture::Layout::Type1;
        recipe.ffmpegStyle = c.ffmpegStyle;
        const std::string source = WriteSource(dir / "clip.avi", recipe);
        const std::string target = dir / "target.avi";
        ToolSetup setup;
        const int64_t frame = c.tv == fixture::Tv::Pal ? 400000 : 333667;
        setup.prepareEngine = [&](CConversionEngine& engine) {
            // In-process the module is not beside the executable.
            EnableDvSources(engine.Graph(), ZELMAR_DVAUDIO_MODULE);
            if (c.parts > 0) engine.SetPartDurations((c.frames / c.parts) * frame, kAvi2PartDuration);
        };
        const ToolResult r =
            RunTool({"--quiet", "--framemd5", "--verify", "--yes", "-t", c.format, "-o", target, source}, setup);
        ASSERT_EQ(r.status, kBatchSucceeded) << r.err;
        std::vector<std::string> files;
        for (int i = 0; i < c.parts; ++i) files.push_back(CConversionEngine::PartFileName(target, i));
        if (files.empty()) files.push_back(target);
        for (const std::string& file : files) {
            SCOPED_TRACE(file);
            const std::string report = ReadText(CConversionEngine::FrameMd5Name(file));
            EXPECT_EQ(DataLines(report), FfmpegFrameMd5(file));
            EXPECT_NE(report.find("\n#stream#, dts,        pts, duration,     size, hash\n"), std::string::npos);
            // The reports are listed with the files written, each after its target file.
            EXPECT_NE(r.out.find(file + "\n"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find(CConversionEngine::FrameMd5Name(file) + "\n"), std::string::npos) << r.out;
        }
        // Every frame of the source and all of its audio (10 frames of two 32 kHz streams: 2 * 10 * 1280 * 4).
        const int64_t audio = c.layout == fixture::Layout::Type1
                                  ? 2 * 10 * 1280 * 4
                                  : static_cast<int64_t>(fixture::AudioBytes(recipe).size());
        EXPECT_TRUE(HasLine(r.err, "zelmar-convert: " + FormatStrings(res::kStrVerified, {std::to_string(c.frames),
                                                                                          std::to_string(audio)})))
            << r.err;
        // A segment file is no target file of its own: the reference AVI's report stands for it.
        if (std::string(c.format) == "1") {
            EXPECT_TRUE(Exists(dir / "target.000"));
            EXPECT_FALSE(Exists(dir / "target.000.framemd5"));
        }
    }
}

}  // namespace
