// DV AVIs made by ffmpeg's DV encoder, read through the graph and compared with what ffmpeg itself
// extracts from the same file: every video frame byte for byte, the whole audio, counts and timing.
#include "platform/media/AviSplitter.h"
#include "platform/media/ByteIo.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/Interfaces.h"
#include "platform/media/MediaType.h"
#include "tests/interop/InteropSupport.h"
#include "tests/media/TestGraph.h"
#include "tests/support/DamageWords.h"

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

// Rewrites one of ffmpeg's short files as a capture leaves it whose writer patched the sizes and then lost
// a block: no idx1, zeros in front of video frame k's chunk, and the RIFF and its movi list ending there.
bool EndRiffAtZerosBeforeFrame(const std::string& path, int k, size_t zeros)
{
    FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) return false;
    std::vector<uint8_t> f;
    uint8_t buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;) f.insert(f.end(), buf, buf + n);
    std::fclose(in);
    const auto id = [&](size_t at, const char* fcc) { return at + 4 <= f.size() && std::equal(fcc, fcc + 4, &f[at]); };
    size_t movi = 12;
    while (movi + 12 <= f.size() && !(id(movi, "LIST") && id(movi + 8, "movi")))
        movi += 8 + ((ReadLe32(&f[movi + 4]) + 1) & ~1u);
    if (movi + 12 > f.size()) return false;
    f.resize(std::min(f.size(), movi + 8 + ReadLe32(&f[movi + 4])));  // idx1 goes
    size_t at = movi + 12;
    for (int frame = 0; at + 8 <= f.size(); at += 8 + ((ReadLe32(&f[at + 4]) + 1) & ~1u))
        if (id(at, "00dc") && frame++ == k) break;
    if (at + 8 > f.size()) return false;
    f.insert(f.begin() + static_cast<std::ptrdiff_t>(at), zeros, 0);
    WriteLe32(&f[4], static_cast<uint32_t>(at - 8));
    WriteLe32(&f[movi + 4], static_cast<uint32_t>(at - movi - 8));
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(f.data(), 1, f.size(), out) == f.size();
    return std::fclose(out) == 0 && written;
}

// A whole run of a file against ffmpeg's streams of it: every frame ffprobe counted, and nothing more.
void ExpectFfmpegsStreams(CaptureGraph& g, const TvSystem& tv, const std::string& path, int64_t frames)
{
    ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
    CFfmpegStream video(path, "0:v", "rawvideo");
    CFfmpegStream audio(path, "0:a", "s16le");
    int64_t ourFrames = 0, chunks = 0;
    ASSERT_NO_FATAL_FAILURE(CompareRun(g, tv, video, audio, ourFrames, chunks));
    EXPECT_EQ(ourFrames, frames);
    EXPECT_TRUE(video.Finish());
    EXPECT_TRUE(audio.Finish());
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
        ExpectFfmpegsStreams(g, tv, file.path, frames);
    }
}

// A RIFF that ends at zeros with the chunks of its movi list after them: ffmpeg reads on past the zeros, and
// so does the reader, which says what it found and loses nothing.
TEST_F(ReaderInterop, ChunksAfterZerosPastTheRiffsEndAreReadAsFfmpegReadsThem)
{
    const CRemovedFile file{TempPath("interop_short_riff.avi")};
    ASSERT_EQ(Encode(kPal, 2, file.path), 0);
    ASSERT_TRUE(EndRiffAtZerosBeforeFrame(file.path, 25, 4096));
    const int64_t frames = CountVideoFrames(file.path);
    ASSERT_EQ(frames, 50);

    CaptureGraph g(file.path);
    ASSERT_NE(g.splitter, nullptr);
    ASSERT_TRUE(g.audio);
    const AviFileInfo& info = g.splitter->FileInfo();
    EXPECT_NE(EnglishWords(info.report).find("RIFF size short of its chunks, which go on after zeros at byte "),
              std::string::npos)
        << EnglishWords(info.report);
    EXPECT_FALSE(g.splitter->LostData()) << EnglishWords(info.report);
    ASSERT_NO_FATAL_FAILURE(CheckTiming(g, kPal, frames));
    ExpectFfmpegsStreams(g, kPal, file.path, frames);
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
