// The DV frame metadata reader against a real encoder and a public analyser: ffmpeg's DV muxer writes a
// timecode and a creation time into every frame's packs and its encoder the display mode, and we read them
// back frame by frame, with error samples ffmpeg put at known sample numbers; mediainfo (when installed)
// must read the same first frame as we do, from ffmpeg's files and from the fixture builder's.
#include "platform/media/DvFrameMetadata.h"
#include "tests/fixtures/FixtureBuilder.h"
#include "tests/interop/InteropSupport.h"
#include "tests/media/DvMetadataText.h"
#include "tests/support/TestScratch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using fixture::Tv;

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool HaveMediainfo() { return Shell("command -v mediainfo >/dev/null 2>&1") == 0; }

// One field of mediainfo's report, without the line's end.
std::string Mediainfo(const std::string& path, const std::string& field)
{
    auto [status, out] = Capture("mediainfo --Output=" + Quote(field) + " " + Quote(path));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return status == 0 ? out : "(mediainfo failed)";
}

std::string ClockText(const fixture::ClockTime& c, const char* place)
{
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d %s", c.year, c.month, c.day, c.hour, c.minute,
                  c.second, place);
    return text;
}

std::string TimecodeOf(const fixture::Timecode& t)
{
    return TimecodeText(DvTimecode{static_cast<uint8_t>(t.hours), static_cast<uint8_t>(t.minutes),
                                   static_cast<uint8_t>(t.seconds), static_cast<uint8_t>(t.frames), t.dropFrame});
}

// The sample numbers in [from, to) that are k mod 1000.
int64_t CountMod1000(int64_t from, int64_t to, int64_t k)
{
    auto upTo = [k](int64_t n) { return n <= k ? 0 : (n - k - 1) / 1000 + 1; };  // numbers below n
    return upTo(to) - upTo(from);
}

class DvMetadataInterop : public testing::Test {
protected:
    void SetUp() override
    {
        if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is needed for the interop tests";
    }
};

TEST_F(DvMetadataInterop, FfmpegsTimecodeDateDisplayAndErrorSamplesReadBackFrameByFrame)
{
    // The left channel is -1 (the error code once quantised) at the last 16 samples of every frame, as the
    // muxer hands out samples (1920 a frame in PAL; 1600, then 1602 four times in NTSC), where the samples
    // a frame carries end and its unused slots begin; the right channel at the samples 500 mod 1000.
    const std::string palLeft = "if(gte(mod(n\\,1920)\\,1904)\\,-1\\,0.25)";
    std::string lastOfFrame;
    for (int end : {1600, 3202, 4804, 6406, 8008})
        lastOfFrame += std::string(lastOfFrame.empty() ? "" : "+") + "between(mod(n\\,8008)\\," +
                       std::to_string(end - 16) + "\\," + std::to_string(end - 1) + ")";
    const std::string ntscLeft = "if(" + lastOfFrame + "\\,-1\\,0.25)";
    const std::string right = "if(eq(mod(n\\,1000)\\,500)\\,-1\\,0.25)";
    struct Case {
        Tv tv;
        const TvSystem& system;
        const char* timecode;
        fixture::Timecode start;
        const char* aspect;
        std::string left;
    } cases[] = {
        {Tv::Pal, kPal, "01:02:03:04", {1, 2, 3, 4, false}, "4:3", palLeft},
        {Tv::Ntsc, kNtsc, "01:02:03;04", {1, 2, 3, 4, true}, "16:9", ntscLeft},
    };
    const fixture::ClockTime created{2004, 5, 6, 7, 8, 9};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.system.name);
        const CRemovedFile file{TestScratchDir() + "metadata_" + c.system.name + ".dv"};
        const std::string command = std::string("ffmpeg -v error -nostdin -y -f lavfi -i testsrc2=size=") +
                                    c.system.size + ":rate=" + c.system.rate + " -f lavfi -i " +
                                    Quote("aevalsrc=exprs=" + c.left + "|" + right + ":s=48000") +
                                    " -t 2 -c:v dvvideo -pix_fmt " + c.system.pixelFormat + " -aspect " + c.aspect +
                                    " -c:a pcm_s16le -ac 2 -timecode " + Quote(c.timecode) +
                                    " -metadata creation_time=2004-05-06T07:08:09 -f dv " + Quote(file.path);
        ASSERT_EQ(Shell(command), 0) << command;
        const std::vector<uint8_t> bytes = ReadFile(file.path);
        const size_t frames = bytes.size() / c.system.frameBytes;
        ASSERT_GE(frames, 40u);

        int64_t sample = 0, errors = 0;
        std::vector<int> counts;
        for (size_t k = 0; k < frames; ++k) {
            const DvFrameMetadata m = ReadDvFrameMetadata(bytes.data() + k * c.system.frameBytes, c.system.frameBytes);
            const int n = static_cast<int>(k);
            ASSERT_EQ(m.system, c.tv == Tv::Pal ? DvSystem::Sd625 : DvSystem::Sd525) << "frame " << k;
            EXPECT_EQ(TimecodeText(m.timecode), TimecodeOf(fixture::TimecodePlus(c.tv, c.start, n))) << "frame " << k;
            // The muxer writes the date into the VAUX, the AAUX and the subcode; the VAUX's is taken.
            EXPECT_EQ(RecordedText(m.recorded), ClockText(fixture::ClockAtFrame(c.tv, created, n), "vaux"))
                << "frame " << k;
            EXPECT_EQ(DisplayText(m.display), c.aspect) << "frame " << k;
            EXPECT_FALSE(m.marks.Start() || m.marks.End()) << "frame " << k;
            ASSERT_TRUE(m.audio) << "frame " << k;
            EXPECT_EQ(m.audio->sampleRate, 48000u);
            EXPECT_EQ(m.audio->bits, 16);
            EXPECT_EQ(m.audio->channels, 2);
            counts.push_back(m.audio->samples);
            const int64_t expected = 16 + CountMod1000(sample, sample + m.audio->samples, 500);
            EXPECT_EQ(m.audioErrorSamples, expected) << "frame " << k << ", samples " << sample << " on";
            errors += m.audioErrorSamples;
            sample += m.audio->samples;
            EXPECT_EQ(m.concealedBlocks + m.errorBlocks, 0u) << "frame " << k;
        }
        EXPECT_GT(errors, 16 * static_cast<int64_t>(frames));
        // Samples per frame: 1920 in PAL; in NTSC a pattern of five frames that holds 8008.
        for (size_t k = 0; k + 5 <= counts.size(); k += 5) {
            const int window = counts[k] + counts[k + 1] + counts[k + 2] + counts[k + 3] + counts[k + 4];
            EXPECT_EQ(window, c.tv == Tv::Pal ? 5 * 1920 : 8008) << "frames " << k << " on";
        }

        if (!HaveMediainfo()) continue;
        const DvFrameMetadata first = ReadDvFrameMetadata(bytes.data(), c.system.frameBytes);
        EXPECT_EQ(Mediainfo(file.path, "General;%Recorded_Date%"), RecordedText(first.recorded).substr(0, 19) + ".000");
        EXPECT_EQ(Mediainfo(file.path, "Video;%TimeCode_FirstFrame%"), TimecodeText(first.timecode));
        EXPECT_EQ(Mediainfo(file.path, "Video;%DisplayAspectRatio/String%"), DisplayText(first.display));
    }
}

TEST_F(DvMetadataInterop, MediainfoReadsTheFixtureStoriesFirstFramesAsWeDo)
{
    if (!HaveMediainfo()) GTEST_SKIP() << "mediainfo is not installed";
    for (Tv tv : {Tv::Pal, Tv::Ntsc})
        for (fixture::PackStory story :
             {fixture::PackStory::TwoRecordings, fixture::PackStory::WideAfterNormal, fixture::PackStory::Damage}) {
            SCOPED_TRACE(std::string(tv == Tv::Pal ? "PAL" : "NTSC") + " story " +
                         std::to_string(static_cast<int>(story)));
            fixture::Recipe recipe = fixture::PackStoryRecipe(story, tv);
            const CRemovedFile file{TestScratchDir() + "story.dv"};
            ASSERT_TRUE(fixture::Write(file.path, recipe));
            const std::vector<uint8_t> frame = fixture::DvFrameWithAudio(recipe, 0);
            const DvFrameMetadata first = ReadDvFrameMetadata(frame.data(), frame.size());
            ASSERT_TRUE(first.recorded && first.timecode);
            EXPECT_EQ(Mediainfo(file.path, "General;%Recorded_Date%"),
                      RecordedText(first.recorded).substr(0, 19) + ".000");
            EXPECT_EQ(Mediainfo(file.path, "Video;%TimeCode_FirstFrame%"), TimecodeText(first.timecode));
            EXPECT_EQ(Mediainfo(file.path, "Video;%DisplayAspectRatio/String%"), DisplayText(first.display));
            EXPECT_EQ(Mediainfo(file.path, "Audio;%SamplingRate%"), std::to_string(first.audio->sampleRate));
        }
}

}  // namespace
