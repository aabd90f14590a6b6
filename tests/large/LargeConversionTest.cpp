// Conversions that write real part files: 10-minute sources split at 275 s into AVI 1 parts, a
// 20-minute source on FAT32 split at 1100 s, and the 275 s boundary. Joined, the parts must hold every
// frame and audio sample of the source exactly once, in order.
#include "engine/ConversionEngine.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/large/LargeSupport.h"
#include "tests/support/DamageWords.h"
#include "tests/support/FakeVolumeServices.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fixture {
// Names the parameter of the TV-standard tests.
void PrintTo(Tv tv, std::ostream* os) { *os << (tv == Tv::Pal ? "PAL" : "NTSC"); }
}  // namespace fixture

namespace {

constexpr int64_t kGib = int64_t{1} << 30;

fixture::Recipe DvSource(fixture::Tv tv, int frames)
{
    fixture::Recipe s;
    s.tv = tv;
    s.fourcc = "dvsd";
    s.frames = frames;
    s.layout = fixture::Layout::OpenDml;
    s.riffLimit = kGib;  // extents as capture tools write them
    return s;
}

int FramesIn(fixture::Tv tv, int seconds)
{
    return static_cast<int>(int64_t{seconds} * fixture::FrameRate(tv) / fixture::FrameScale(tv));
}

// What every part file of a target must be.
struct PartRule {
    uint32_t fourcc;
    bool avi1;          // one RIFF with idx1; otherwise no idx1
    int64_t maxBytes;   // each part stays below
};

// The stem of a target path: the parts are stem + "_NN.avi".
std::vector<std::string> PartNames(const std::string& stem, int count)
{
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) names.push_back(stem + (i < 10 ? "_0" : "_") + std::to_string(i) + ".avi");
    return names;
}

std::vector<std::string> WithTarget(const std::string& stem, std::vector<std::string> parts)
{
    parts.push_back(stem + ".avi");
    return parts;
}

// Reads the parts in order through one pair of expectations, so the joined streams must be the
// source's streams exactly; framesPerPart is each part's share.
void ExpectPartsJoinExactly(const std::vector<std::string>& parts, const fixture::Recipe& desc,
                            const std::vector<int64_t>& framesPerPart, const PartRule& rule)
{
    ASSERT_EQ(parts.size(), framesPerPart.size());
    const auto video = ExpectedFixtureFrames(desc);
    const auto audio = ExpectedFixtureAudio(desc);
    const int64_t audioBytes = fixture::AudioSampleAt(desc.tv, desc.audioRate, desc.frames) * 2 * desc.audioChannels;
    for (size_t i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(parts[i]);
        ASSERT_TRUE(Exists(parts[i]));
        EXPECT_LT(FileSize(parts[i]), rule.maxBytes);
        const int64_t before = video->Samples();
        const CheckedRead read = ReadChecked(parts[i], *video, *audio);
        EXPECT_EQ(read.event, EC_COMPLETE);
        EXPECT_FALSE(read.info.damaged) << read.info.damage;
        EXPECT_EQ(video->Samples() - before, framesPerPart[i]);
        ASSERT_EQ(read.info.streams.size(), 2u);
        const AviStreamInfo& v = read.info.streams[0];
        EXPECT_EQ(FourccText(v.fccHandler), FourccText(rule.fourcc));
        ASSERT_GE(v.format.size(), 20u);
        EXPECT_EQ(FourccText(ReadLe32(v.format.data() + 16)), FourccText(rule.fourcc));  // biCompression

        RiffLayout layout;
        EXPECT_EQ(WalkRiffLayout(parts[i], layout), "");
        EXPECT_EQ(layout.hasIdx1, rule.avi1);
        if (rule.avi1) {
            EXPECT_EQ(layout.riffs.size(), 1u);
        }
        for (const auto& [start, end] : layout.riffs) EXPECT_LE(end - start, kGib) << "RIFF at " << start;
        EXPECT_EQ(layout.dmlhTotalFrames, framesPerPart[i]);
    }
    EXPECT_EQ(video->Samples(), desc.frames);
    EXPECT_EQ(video->FirstError(), "");
    EXPECT_EQ(audio->Bytes(), audioBytes);
    EXPECT_EQ(audio->FirstError(), "");
}

struct LargeConversion : testing::Test {
    CFakeVolumeServices volumes;  // ext4 with a TiB free unless a test says otherwise
    CSteadyTickSource ticks;
    CConversionEngine engine{volumes, ticks};
    CRecordingProgress progress;

    void OnFat32()
    {
        volumes.name = "vfat";
        volumes.total = uint64_t{1} << 40;
    }
};

struct TenMinutes : LargeConversion, testing::WithParamInterface<fixture::Tv> {};

// Part files follow the frame grid: [0, D], [D + F, 2D + F], then the rest (D = 275 s, F the frame duration).
TEST_P(TenMinutes, Avi1SplitsIntoThreePartsAndAvi2StaysOneFile)
{
    const fixture::Tv tv = GetParam();
    const fixture::Recipe desc = DvSource(tv, FramesIn(tv, 600));
    const std::vector<int64_t> shares = tv == fixture::Tv::Pal ? std::vector<int64_t>{6876, 6876, 1248}
                                                               : std::vector<int64_t>{8242, 8243, 1497};
    const CRemovedFile source{TempPath("ten-minutes.avi")};
    ASSERT_TRUE(fixture::Write(source.path, desc));
    ASSERT_GT(FileSize(source.path), 2 * kGib);
    ASSERT_EQ(engine.Probe(source.path), S_OK);

    {
        const std::string stem = TempPath("ten-minutes-kdv");
        const std::vector<std::string> parts = PartNames(stem, 4);
        const CRemovedFiles removed(WithTarget(stem, parts));
        ASSERT_EQ(engine.ConvertToFormat(stem + ".avi", KdvAvi1, &progress, false), Success);
        EXPECT_FALSE(Exists(stem + ".avi"));
        EXPECT_FALSE(Exists(parts[3]));
        ExpectPartsJoinExactly({parts.begin(), parts.begin() + 3}, desc, shares, {MakeFourcc("KDVC"), true, kGib});
        EXPECT_TRUE(std::is_sorted(progress.percents.begin(), progress.percents.end()));
    }
    {
        // FAT32 holds it: the need stays under the 4,194,304,000-byte rule.
        OnFat32();
        const std::string stem = TempPath("ten-minutes-msdv");
        const CRemovedFiles removed(WithTarget(stem, PartNames(stem, 1)));
        ASSERT_EQ(engine.ConvertToFormat(stem + ".avi", MsdvAvi2, &progress, false), Success);
        EXPECT_FALSE(Exists(PartNames(stem, 1)[0]));
        ExpectPartsJoinExactly({stem + ".avi"}, desc, {desc.frames}, {MakeFourcc("dvsd"), false, int64_t{1} << 32});
    }
}

INSTANTIATE_TEST_SUITE_P(Tv, TenMinutes, testing::Values(fixture::Tv::Pal, fixture::Tv::Ntsc),
                         [](const testing::TestParamInfo<fixture::Tv>& info) {
                             return info.param == fixture::Tv::Pal ? "Pal" : "Ntsc";
                         });

TEST_F(LargeConversion, TwentyMinutesOnFat32AreRefusedThenSplitAt1100Seconds)
{
    const fixture::Recipe desc = DvSource(fixture::Tv::Pal, FramesIn(fixture::Tv::Pal, 1200));
    const CRemovedFile source{TempPath("twenty-minutes.avi")};
    ASSERT_TRUE(fixture::Write(source.path, desc));
    ASSERT_EQ(engine.Probe(source.path), S_OK);
    OnFat32();
    const std::string stem = TempPath("twenty-minutes-msdv");
    const std::vector<std::string> parts = PartNames(stem, 3);
    const CRemovedFiles removed(WithTarget(stem, parts));

    EXPECT_EQ(engine.ConvertToFormat(stem + ".avi", MsdvAvi2, &progress, false), FileSystemLimit);
    EXPECT_FALSE(Exists(stem + ".avi"));
    EXPECT_FALSE(Exists(parts[0]));
    EXPECT_TRUE(progress.shown.empty());

    ASSERT_EQ(engine.ConvertToFormat(stem + ".avi", MsdvAvi2, &progress, true), Success);
    EXPECT_FALSE(Exists(stem + ".avi"));
    EXPECT_FALSE(Exists(parts[2]));
    // FAT32 holds files below 4 GiB.
    ExpectPartsJoinExactly({parts[0], parts[1]}, desc, {27501, 2499}, {MakeFourcc("dvsd"), false, int64_t{1} << 32});
}

// Only a source longer than 275 s is split; one frame more gives a single part holding everything.
TEST_F(LargeConversion, Avi1SplitStartsOnlyPast275Seconds)
{
    struct Case {
        int frames;
        bool split;
    } cases[] = {{6875, false}, {6876, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames");
        const fixture::Recipe desc = DvSource(fixture::Tv::Pal, c.frames);
        const CRemovedFile source{TempPath("boundary.avi")};
        ASSERT_TRUE(fixture::Write(source.path, desc));
        ASSERT_EQ(engine.Probe(source.path), S_OK);
        const std::string stem = TempPath("boundary-msdv");
        const std::vector<std::string> parts = PartNames(stem, 2);
        const CRemovedFiles removed(WithTarget(stem, parts));
        ASSERT_EQ(engine.ConvertToFormat(stem + ".avi", MsdvAvi1, &progress, false), Success);
        EXPECT_EQ(Exists(stem + ".avi"), !c.split);
        EXPECT_EQ(Exists(parts[0]), c.split);
        EXPECT_FALSE(Exists(parts[1]));
        ExpectPartsJoinExactly({c.split ? parts[0] : stem + ".avi"}, desc, {c.frames}, {MakeFourcc("dvsd"), true, kGib});
    }
}

// An AVI 1 file past 4 GiB in one RIFF, as old writers leave it: the RIFF and movi sizes and the idx1
// offsets have wrapped. It is read to the end of the file and converts whole. Without asking for that
// layout, the fixture builder writes OpenDML past 1 GiB.
TEST_F(LargeConversion, AWrappedAvi1PastFourGibConvertsWhole)
{
    fixture::Recipe desc = DvSource(fixture::Tv::Pal, 30000);
    desc.layout = fixture::Layout::Avi1Idx1;
    desc.singleRiff = true;
    const CRemovedFile source{TempPath("wrapped.avi")};
    ASSERT_TRUE(fixture::Write(source.path, desc));
    ASSERT_GT(FileSize(source.path), 4 * kGib);
    ASSERT_EQ(engine.Probe(source.path), S_OK);
    EXPECT_NE(EnglishWords(engine.sourceInfo.damage).find("RIFF size short of the file"), std::string::npos)
        << EnglishWords(engine.sourceInfo.damage);
    EXPECT_EQ(engine.sourceInfo.duration, 30000 * engine.sourceInfo.frameDuration);
    const std::string stem = TempPath("wrapped-msdv");
    const CRemovedFiles removed(WithTarget(stem, {}));
    ASSERT_EQ(engine.ConvertToFormat(stem + ".avi", MsdvAvi2, &progress, false), Success);
    ExpectPartsJoinExactly({stem + ".avi"}, desc, {30000}, {MakeFourcc("dvsd"), false, 8 * kGib});

    fixture::Recipe plain = DvSource(fixture::Tv::Pal, 7500);
    plain.layout = fixture::Layout::Avi1Idx1;
    const CRemovedFile odml{TempPath("past-1-gib.avi")};
    ASSERT_TRUE(fixture::Write(odml.path, plain));
    RiffLayout layout;
    EXPECT_EQ(WalkRiffLayout(odml.path, layout), "");
    EXPECT_EQ(layout.riffs.size(), 2u);
    EXPECT_TRUE(layout.hasIdx1);
    for (const auto& [start, end] : layout.riffs) EXPECT_LE(end - start, kGib);
}

}  // namespace
