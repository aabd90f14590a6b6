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

namespace {

// The video packets' checksums of a file's framemd5 lines, in order, without their times (a scene's
// target starts its own clock).
std::vector<std::string> VideoHashes(const std::string& path)
{
    const auto [status, text] =
        Capture("ffmpeg -v error -nostdin -i " + Quote(path) + " -map 0:v -c copy -f framemd5 -");
    std::vector<std::string> hashes;
    if (status != 0) return {"ffmpeg failed on " + path};
    for (const std::string& line : Lines(DataLines(text))) hashes.push_back(line.substr(line.rfind(',') + 1));
    return hashes;
}

TEST(FixityInterop, EveryPartOfAnFfmpegMadeTapeSplitByScenePassesItsFramesOnUnchanged)
{
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    // Two recordings as ffmpeg's DV muxer writes them: each its own timecode and recording date, joined.
    CScratchDir dir;
    const std::string halves[][3] = {{"a.dv", "01:00:00:00", "2003-04-05T10:00:00"},
                                     {"b.dv", "05:00:00:00", "2004-06-07T15:30:00"}};
    std::string joined = "cat";
    for (const auto& [name, timecode, when] : halves) {
        ASSERT_EQ(Shell("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i "
                        "sine=frequency=1000:sample_rate=48000 -t 3 -c:v dvvideo -pix_fmt yuv420p -ac 2 -timecode " +
                        std::string(timecode) + " -metadata creation_time=" + when + " -f dv " + Quote(dir / name)),
                  0);
        joined += " " + Quote(dir / name);
    }
    const std::string source = dir / "tape.dv";
    ASSERT_EQ(Shell(joined + " > " + Quote(source)), 0);
    const std::vector<std::string> sourceHashes = VideoHashes(source);
    ASSERT_EQ(sourceHashes.size(), 150u);

    for (const char* format : {"4", "0"}) {
        SCOPED_TRACE(format);
        const std::string out = dir.Dir(std::string("scenes-") + format);
        ToolSetup setup;
        setup.prepareEngine = [format](CConversionEngine& engine) {
            EnableDvSources(engine.Graph(), ZELMAR_DVAUDIO_MODULE);
            // AVI 1 parts of 2 s: each recording of 3 s in two.
            engine.SetPartDurations(50 * 400000, kAvi2PartDuration);
        };
        const ToolResult r = RunTool({"--split-scenes", "--framemd5", "-t", format, "-r", out, source}, setup);
        ASSERT_EQ(r.status, kBatchSucceeded) << r.err;
        std::vector<std::string> targets;
        for (const std::string& line : Lines(r.out))
            if (line.size() > 4 && line.compare(line.size() - 4, 4, ".avi") == 0) targets.push_back(line);
        ASSERT_EQ(targets.size(), std::string(format) == "0" ? 4u : 2u) << r.out;
        EXPECT_NE(targets.front().find("tape 2003-04-05 10-00-00"), std::string::npos) << targets.front();
        EXPECT_NE(targets.back().find("tape 2004-06-07 15-30-00"), std::string::npos) << targets.back();
        std::vector<std::string> hashes;
        for (const std::string& target : targets) {
            const std::vector<std::string> part = VideoHashes(target);
            hashes.insert(hashes.end(), part.begin(), part.end());
            // Each part's own report holds what ffmpeg reads of it.
            EXPECT_EQ(DataLines(ReadText(CConversionEngine::FrameMd5Name(target))), FfmpegFrameMd5(target)) << target;
        }
        EXPECT_EQ(hashes, sourceHashes);
    }
}

}  // namespace
