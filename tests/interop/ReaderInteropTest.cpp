// DV AVIs made by ffmpeg's DV encoder, read through the graph and compared with what ffmpeg itself
// extracts from the same file: every video frame byte for byte, the whole audio, counts and timing.
#include "platform/media/AviSplitter.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/Interfaces.h"
#include "platform/media/MediaType.h"
#include "tests/interop/InteropSupport.h"
#include "tests/media/TestGraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace {

// Compares a finished run's samples with ffmpeg's streams; frames and audio chunks count on across runs.
void CompareRun(CaptureGraph& g, const TvSystem& tv, CFfmpegStream& video, CFfmpegStream& audio, int64_t& frames,
                int64_t& chunks)
{
    for (const CapturedSample& s : g.video->Samples()) {
        ASSERT_EQ(s.data.size(), tv.frameBytes) << "frame " << frames;
        ASSERT_TRUE(video.Next(s.data, "video frame", frames));
        ++frames;
    }
    for (const CapturedSample& s : g.audio->Samples()) {
        ASSERT_TRUE(audio.Next(s.data, "audio sample", chunks));
        ++chunks;
    }
}

// What the splitter reports about a file ffprobe counted frames in.
void CheckTiming(CaptureGraph& g, const TvSystem& tv, int64_t frames)
{
    EXPECT_EQ(g.splitter->FrameCount(), frames);
    EXPECT_EQ(g.splitter->FrameDuration(), tv.frameDuration);
    CMediaType mt;
    ASSERT_EQ(g.video->GetPin(0)->ConnectionMediaType(&mt), S_OK);
    VideoInfoHeader vih;
    ASSERT_TRUE(mt.GetVideoInfo(vih));
    EXPECT_EQ(vih.AvgTimePerFrame, tv.frameDuration);
    int64_t duration = 0;
    ASSERT_EQ(g.seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, frames * tv.frameDuration);

    ASSERT_EQ(g.audio->GetPin(0)->ConnectionMediaType(&mt), S_OK);
    WaveFormatEx wfx;
    ASSERT_TRUE(mt.GetWaveFormat(wfx));
    EXPECT_EQ(wfx.nSamplesPerSec, 48000u);
    EXPECT_EQ(wfx.nChannels, 2);
    EXPECT_EQ(wfx.wBitsPerSample, 16);
}

class ReaderInterop : public testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are needed for the interop tests";
    }
    // About 300 s of PAL DV: ffmpeg closes the first RIFF near 1 GiB and goes on in RIFF AVIX.
    // Made once per test program and removed when its tests are done.
    static const std::string& LargePalFile()
    {
        if (!s_large) {
            s_large = std::make_unique<CRemovedFile>(CRemovedFile{TempPath("interop_large_pal.avi")});
            if (Encode(kPal, 300, s_large->path) != 0) std::remove(s_large->path.c_str());
        }
        return s_large->path;
    }
    static void TearDownTestSuite() { s_large.reset(); }

private:
    static inline std::unique_ptr<CRemovedFile> s_large;
};

TEST_F(ReaderInterop, ShortPalAndNtscFilesMatchFfmpeg)
{
    for (const TvSystem& tv : {kPal, kNtsc}) {
        SCOPED_TRACE(tv.name);
        const CRemovedFile file{TempPath(std::string("interop_short_") + tv.name + ".avi")};
        ASSERT_EQ(Encode(tv, 3, file.path), 0);
        const int64_t frames = CountVideoPackets(file.path);
        ASSERT_GT(frames, 0);

        CaptureGraph g(file.path);
        ASSERT_NE(g.splitter, nullptr);
        ASSERT_TRUE(g.audio);
        EXPECT_EQ(g.splitter->FileInfo().riffCount, 1);
        EXPECT_FALSE(g.splitter->FileInfo().damaged) << g.splitter->FileInfo().damage;
        ASSERT_NO_FATAL_FAILURE(CheckTiming(g, tv, frames));

        ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
        CFfmpegStream video(file.path, "0:v", "rawvideo");
        CFfmpegStream audio(file.path, "0:a", "s16le");
        int64_t ourFrames = 0, chunks = 0;
        ASSERT_NO_FATAL_FAILURE(CompareRun(g, tv, video, audio, ourFrames, chunks));
        EXPECT_EQ(ourFrames, frames);
        EXPECT_TRUE(video.Finish());
        EXPECT_TRUE(audio.Finish());
    }
}

// Read in consecutive ranges [0, D], [D + F, 2D + F], ..., one of which spans the RIFF AVIX boundary;
// joined, they give ffmpeg's streams exactly. Ranges also keep the captured bytes small.
TEST_F(ReaderInterop, OpenDmlFileOverOneGibMatchesFfmpegInConsecutiveRanges)
{
    const std::string& path = LargePalFile();
    ASSERT_GT(FileSize(path), int64_t{1} << 30) << "ffmpeg did not make " << path;
    const int64_t frames = CountVideoPackets(path);
    ASSERT_GT(frames, 0);

    CaptureGraph g(path);
    ASSERT_NE(g.splitter, nullptr);
    ASSERT_TRUE(g.audio);
    EXPECT_GE(g.splitter->FileInfo().riffCount, 2);
    EXPECT_EQ(g.splitter->FileInfo().indexSource, AviIndexSource::OpenDml);
    EXPECT_FALSE(g.splitter->FileInfo().damaged) << g.splitter->FileInfo().damage;
    ASSERT_NO_FATAL_FAILURE(CheckTiming(g, kPal, frames));

    CFfmpegStream video(path, "0:v", "rawvideo");
    CFfmpegStream audio(path, "0:a", "s16le");
    const int64_t F = kPal.frameDuration, D = 1000 * F, duration = frames * F;
    int64_t ourFrames = 0, chunks = 0;
    for (int64_t position = 0; position < duration; position += D + F) {
        SCOPED_TRACE(testing::Message() << "range from frame " << position / F);
        int64_t start = position, stop = std::min(position + D, duration);
        ASSERT_EQ(g.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning),
                  S_OK);
        g.video->Clear();
        g.audio->Clear();
        ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
        ASSERT_NO_FATAL_FAILURE(CompareRun(g, kPal, video, audio, ourFrames, chunks));
    }
    EXPECT_EQ(ourFrames, frames);
    EXPECT_TRUE(video.Finish());
    EXPECT_TRUE(audio.Finish());
}

}  // namespace
