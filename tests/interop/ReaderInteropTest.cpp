// DV AVIs made by ffmpeg's DV encoder, read through the graph and compared with what ffmpeg itself
// extracts from the same file: every video frame byte for byte, the whole audio, counts and timing.
#include "platform/media/AviSplitter.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/Interfaces.h"
#include "platform/media/MediaType.h"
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

struct TvSystem {
    const char* name;
    const char* size;
    const char* rate;
    const char* pixelFormat;  // what the DV encoder takes for the system
    size_t frameBytes;
    int64_t frameDuration;  // 100 ns units
};

constexpr TvSystem kPal{"pal", "720x576", "25", "yuv420p", 144000, 400000};
constexpr TvSystem kNtsc{"ntsc", "720x480", "30000/1001", "yuv411p", 120000, 333667};

std::string Quote(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int ExitStatus(int status) { return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int Shell(const std::string& command) { return ExitStatus(std::system(command.c_str())); }

bool HaveFfmpeg() { return Shell("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0; }

// Test pattern and a 1 kHz tone as a DV AVI with 48 kHz stereo PCM, the way ffmpeg writes type-2 files.
int Encode(const TvSystem& tv, int seconds, const std::string& path)
{
    return Shell(std::string("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=") + tv.size + ":rate=" + tv.rate +
                 " -f lavfi -i sine=frequency=1000:sample_rate=48000 -t " + std::to_string(seconds) +
                 " -c:v dvvideo -pix_fmt " + tv.pixelFormat + " -c:a pcm_s16le -ac 2 -vtag dvsd -f avi " + Quote(path));
}

// Video packets as ffprobe counts them by reading the file; -1 when ffprobe fails.
int64_t CountVideoPackets(const std::string& path)
{
    const std::string command = "ffprobe -v error -count_packets -select_streams v -show_entries "
                                "stream=nb_read_packets -of csv=p=0 " + Quote(path);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    long long n = -1;
    if (std::fscanf(pipe, "%lld", &n) != 1) n = -1;
    return ExitStatus(::pclose(pipe)) == 0 ? n : -1;
}

int64_t FileSize(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

struct CRemovedFile {
    std::string path;
    ~CRemovedFile() { std::remove(path.c_str()); }
};

// One stream as ffmpeg copies it out of the file, read from a pipe piece by piece as our samples arrive,
// so even a file over 1 GiB is compared without holding ffmpeg's copy anywhere.
class CFfmpegStream {
public:
    // map: "0:v" or "0:a"; format: ffmpeg's raw muxer for it (rawvideo, s16le).
    CFfmpegStream(const std::string& path, const char* map, const char* format)
    {
        const std::string command = std::string("ffmpeg -v error -nostdin -i ") + Quote(path) + " -map " + map +
                                    " -c copy -f " + format + " -";
        m_pipe = ::popen(command.c_str(), "r");
    }
    ~CFfmpegStream()
    {
        if (m_pipe) ::pclose(m_pipe);
    }
    CFfmpegStream(const CFfmpegStream&) = delete;
    CFfmpegStream& operator=(const CFfmpegStream&) = delete;

    // Compares our next sample with the next bytes of ffmpeg's stream.
    testing::AssertionResult Next(const std::vector<uint8_t>& ours, const char* what, int64_t index)
    {
        if (m_pipe == nullptr) return testing::AssertionFailure() << "ffmpeg did not start";
        m_scratch.resize(ours.size());
        const size_t got = std::fread(m_scratch.data(), 1, ours.size(), m_pipe);
        if (got < ours.size())
            return testing::AssertionFailure() << "ffmpeg's stream ends at byte " << m_offset + got << ", inside our "
                                               << what << " " << index;
        const auto diff = std::mismatch(ours.begin(), ours.end(), m_scratch.begin());
        if (diff.first != ours.end())
            return testing::AssertionFailure() << "our " << what << " " << index << " differs from ffmpeg's at byte "
                                               << diff.first - ours.begin() << " (stream byte "
                                               << m_offset + static_cast<int64_t>(diff.first - ours.begin()) << ")";
        m_offset += static_cast<int64_t>(ours.size());
        return testing::AssertionSuccess();
    }

    // ffmpeg's stream holds nothing beyond what we compared, and ffmpeg exited cleanly.
    testing::AssertionResult Finish()
    {
        if (m_pipe == nullptr) return testing::AssertionFailure() << "ffmpeg did not start";
        const bool more = std::fgetc(m_pipe) != EOF;
        const int status = ExitStatus(::pclose(std::exchange(m_pipe, nullptr)));
        if (more) return testing::AssertionFailure() << "ffmpeg's stream goes on after byte " << m_offset;
        if (status != 0) return testing::AssertionFailure() << "ffmpeg exited with status " << status;
        return testing::AssertionSuccess();
    }

private:
    FILE* m_pipe = nullptr;
    std::vector<uint8_t> m_scratch;
    int64_t m_offset = 0;
};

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
