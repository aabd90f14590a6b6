// The DV stream target (.dv) against the tools archives check it with: ffmpeg's framemd5 of a target is
// that of its source's video stream, and mediainfo reads a target's recorded date and timecode as it reads
// the source's; an AVI from ffmpeg's DV encoder, whose frames' audio blocks are empty, is refused.
#include "engine/ConversionEngine.h"
#include "platform/dvaudio/DvAudioModule.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/interop/InteropSupport.h"
#include "tests/support/FakeVolumeServices.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unistd.h>

namespace {

// Each video packet's size and hash as ffmpeg's framemd5 gives them for a stream copy.
std::string VideoHashes(const std::string& path)
{
    const auto [status, out] =
        Capture("ffmpeg -v error -nostdin -i " + Quote(path) + " -map 0:v -c copy -f framemd5 -");
    std::string hashes;
    std::istringstream lines(status == 0 ? out : std::string());
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') hashes += line.substr(line.rfind(',', line.rfind(',') - 1)) + "\n";
    return hashes;
}

bool HaveMediainfo() { return Shell("command -v mediainfo >/dev/null 2>&1") == 0; }

std::string Mediainfo(const std::string& path, const std::string& field)
{
    auto [status, out] = Capture("mediainfo --Output=" + Quote(field) + " " + Quote(path));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return status == 0 ? out : "(mediainfo failed)";
}

struct RawDvInterop : testing::Test {
    CFakeVolumeServices volumes;
    CSteadyTickSource ticks;
    CConversionEngine engine{volumes, ticks};
    CRecordingProgress progress;

    void SetUp() override
    {
        if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
        EnableDvSources(engine.Graph(), ZELMAR_DVAUDIO_MODULE);
    }
    std::string Convert(const std::string& source, TargetFormat format, const std::string& target)
    {
        EXPECT_EQ(engine.Probe(source), S_OK) << source;
        EXPECT_EQ(engine.ConvertToFormat(target, format, &progress, false), Success) << engine.Outcome().cause.Line();
        return target;
    }
};

// A story of two recordings, as a type-2 AVI of each FOURCC and a reference AVI, becomes a DV stream that
// ffmpeg hashes frame for frame as it hashes the AVI's video, and that mediainfo dates as the source.
TEST_F(RawDvInterop, FfmpegHashesTheTargetsFramesAsTheSourcesAndMediainfoReadsTheirDate)
{
    for (const fixture::Tv tv : {fixture::Tv::Pal, fixture::Tv::Ntsc}) {
        const fixture::Recipe story = fixture::PackStoryRecipe(fixture::PackStory::TwoRecordings, tv);
        const std::string raw = WriteFile("story.dv", fixture::BuildDvStream(story));
        for (const TargetFormat via : {MsdvAvi2, KdvAvi1, KdvReference}) {
            SCOPED_TRACE(testing::Message() << (tv == fixture::Tv::Pal ? "PAL" : "NTSC") << " via format " << via);
            const std::string avi = Convert(raw, via, TempPath("story-source.avi"));
            const std::string target = Convert(avi, RawDv, TempPath("story-target.dv"));
            const std::string hashes = VideoHashes(target);
            EXPECT_EQ(std::count(hashes.begin(), hashes.end(), '\n'), story.frames);
            // A reference's video chunks are records: its frames are the raw source's.
            EXPECT_EQ(hashes, VideoHashes(via == KdvReference ? raw : avi));
            if (!HaveMediainfo()) continue;
            EXPECT_EQ(Mediainfo(target, "General;%Recorded_Date%"), "2004-05-06 07:08:09.000");
            EXPECT_EQ(Mediainfo(target, "Video;%TimeCode_FirstFrame%"),
                      tv == fixture::Tv::Pal ? "01:02:03:04" : "01:02:59;20");
            EXPECT_EQ(Mediainfo(target, "General;%Recorded_Date%"), Mediainfo(raw, "General;%Recorded_Date%"));
            EXPECT_EQ(Mediainfo(target, "Video;%TimeCode_FirstFrame%"), Mediainfo(raw, "Video;%TimeCode_FirstFrame%"));
        }
    }
}

// ffmpeg's DV encoder writes frames whose audio blocks hold nothing; its AVI's audio is only its own
// stream. zelmar-convert -t 5 refuses it with the reason and writes nothing; -t 4 converts it.
TEST_F(RawDvInterop, AnFfmpegMadeDvsdAviIsRefusedWithTheReason)
{
    const std::string dir = TempPath("ffmpeg-made");
    Shell("rm -rf " + Quote(dir) + " && mkdir -p " + Quote(dir));
    const std::string source = dir + "/made.avi";
    ASSERT_EQ(Encode(kPal, 1, source), 0);
    const auto [status, out] =
        Capture("LANGUAGE=en " + std::string(ZELMAR_CONVERT) + " --quiet -t 5 " + Quote(source) + " 2>&1");
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("its DV frames carry no audio (their audio blocks are empty), so a DV stream (.dv) would "
                       "lose audio stream 1"),
              std::string::npos)
        << out;
    EXPECT_NE(::access((dir + "/made-DV.dv").c_str(), F_OK), 0);
    const auto [japanese, said] =
        Capture("LANGUAGE=ja " + std::string(ZELMAR_CONVERT) + " --quiet -t 5 " + Quote(source) + " 2>&1");
    EXPECT_EQ(japanese, 1);
    EXPECT_NE(said.find("DV フレームに音声が含まれていない"), std::string::npos) << said;
    const auto [converted, told] = Capture(std::string(ZELMAR_CONVERT) + " --quiet -t 4 " + Quote(source) + " 2>&1");
    EXPECT_EQ(converted, 0) << told;
    Shell("rm -rf " + Quote(dir));
}

}  // namespace
