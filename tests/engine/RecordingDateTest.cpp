// The recording date in the header of every AVI target: IDIT and ICRD of the first frame that went into
// that file, in each format, each part of a split target, a reference target's AVI and a target made from
// a reference's records; none for a first frame without a date. And the subtitle files of the recording
// clock beside the target files, put in place after them.
#include "engine/ConversionEngine.h"
#include "platform/media/AviHeader.h"
#include "platform/media/DvFrameMetadata.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/AviHeaderDates.h"
#include "tests/support/FakeVolumeServices.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using fixture::PackStory;
using fixture::Tv;

struct RecordingDateFixture : testing::Test {
    CFakeVolumeServices volumes;
    CSteadyTickSource ticks;
    CConversionEngine engine{volumes, ticks};
    CRecordingProgress progress;

    void TearDown() override
    {
        for (const std::string& f : engine.writtenFiles) ::unlink(f.c_str());
    }
};

// A type-2 source whose frames tell the story; the first recording begins 2004-05-06 07:08:09, the second
// (from frame 36) 2005-11-12 18:30:00.
std::string StorySource(const std::string& name, PackStory story, Tv tv)
{
    fixture::Recipe recipe = fixture::PackStoryRecipe(story, tv);
    std::vector<std::vector<uint8_t>> frames;
    for (int k = 0; k < recipe.frames; ++k) frames.push_back(fixture::DvFrameWithAudio(recipe, k));
    recipe.layout = fixture::Layout::Avi1Idx1;
    recipe.videoPayload = [frames](int k) { return frames[static_cast<size_t>(k)]; };
    return WriteFile(name, fixture::Build(recipe));
}

std::string Idit(const char* text) { return std::string(text) + '\0'; }
std::string Icrd(const char* text) { return std::string(text) + '\0'; }

TEST_F(RecordingDateFixture, EveryFormatCarriesTheFirstFramesDateAndAnUndatedOneNone)
{
    const std::string dated = StorySource("dates-story.avi", PackStory::TwoRecordings, Tv::Pal);
    fixture::Recipe plain;  // the builder's frames carry no date
    plain.frames = 8;
    const std::string undated = WriteFile("dates-plain.avi", fixture::Build(plain));
    for (const bool withDate : {true, false})
        for (const TargetFormat format : {KdvAvi1, KdvReference, KdvAvi2, MsdvAvi1, MsdvAvi2}) {
            SCOPED_TRACE(testing::Message() << (withDate ? "dated" : "undated") << " format " << format);
            ASSERT_EQ(engine.Probe(withDate ? dated : undated), S_OK);
            const std::string target = TempPath("dates-target.avi");
            ASSERT_EQ(engine.ConvertToFormat(target, format, &progress, false), Success);
            AviHeaderDates dates = ReadAviHeaderDates(target);
            EXPECT_TRUE(dates.walked);
            if (withDate) {
                EXPECT_EQ(dates.idit, Idit("Thu May 06 07:08:09 2004\n"));
                EXPECT_EQ(dates.icrd, Icrd("2004-05-06"));
            } else {
                EXPECT_FALSE(dates.idit || dates.icrd);
            }
            if (format != KdvReference) continue;
            // The reference's records go back to frames, whose date the new target carries.
            ASSERT_EQ(engine.Probe(target), S_OK);
            const std::string back = TempPath("dates-back.avi");
            ASSERT_EQ(engine.ConvertToFormat(back, MsdvAvi2, &progress, false), Success);
            dates = ReadAviHeaderDates(back);
            EXPECT_EQ(dates.idit, withDate ? std::optional(Idit("Thu May 06 07:08:09 2004\n")) : std::nullopt);
            EXPECT_EQ(dates.icrd, withDate ? std::optional(Icrd("2004-05-06")) : std::nullopt);
        }
}

TEST_F(RecordingDateFixture, EachPartOfASplitTargetCarriesItsOwnFirstFramesDate)
{
    const std::string source = StorySource("dates-split.avi", PackStory::TwoRecordings, Tv::Pal);
    // Parts of a second: the first two begin in the first recording a second apart, the third in the second.
    engine.SetPartDurations(10000000, kAvi2PartDuration);
    for (const TargetFormat format : {KdvAvi1, MsdvAvi1}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        ASSERT_EQ(engine.Probe(source), S_OK);
        ASSERT_EQ(engine.ConvertToFormat(TempPath("dates-parts.avi"), format, &progress, false), Success);
        const std::vector<FileIdentity>& parts = engine.Outcome().written;
        ASSERT_EQ(parts.size(), 3u);
        std::vector<std::string> idits;
        for (const FileIdentity& part : parts) {
            SCOPED_TRACE(part.path);
            const ReadBack frames = ReadTarget(part.path);
            ASSERT_TRUE(frames.ok && !frames.frames.empty());
            const DvFrameMetadata first = ReadDvFrameMetadata(frames.frames[0].data(), frames.frames[0].size());
            ASSERT_TRUE(first.recorded);
            const AviHeaderDates dates = ReadAviHeaderDates(part.path);
            EXPECT_EQ(dates.idit, AviDigitizingDate(*first.recorded) + '\0');
            EXPECT_EQ(dates.icrd, AviCreationDate(*first.recorded) + '\0');
            idits.push_back(dates.idit.value_or(""));
        }
        EXPECT_EQ(idits,
                  (std::vector<std::string>{Idit("Thu May 06 07:08:09 2004\n"), Idit("Thu May 06 07:08:10 2004\n"),
                                            Idit("Sat Nov 12 18:30:00 2005\n")}));
    }
}

// Beside a reference target's AVI only, not its segment files; a target without a date gets none and is
// named; a name that holds a directory keeps the subtitles out and the conversion in place.
TEST_F(RecordingDateFixture, SubtitlesGoBesideEachTargetFileThatHasADate)
{
    const std::string dated = StorySource("srt-story.avi", PackStory::TwoRecordings, Tv::Pal);
    fixture::Recipe plain;
    plain.frames = 8;
    const std::string undated = WriteFile("srt-plain.avi", fixture::Build(plain));
    engine.SetSubtitles(true);
    const std::string target = TempPath("srt-target.avi");
    const std::string srt = CConversionEngine::SubtitleName(target);

    ASSERT_EQ(engine.Probe(dated), S_OK);
    EXPECT_EQ(engine.PlannedFiles(target, KdvReference),
              (std::vector<std::string>{target, TempPath("srt-target.000"), srt}));
    ASSERT_EQ(engine.ConvertToFormat(target, KdvReference, &progress, false), Success);
    EXPECT_EQ(engine.Outcome().subtitles.files, std::vector<std::string>{srt});
    EXPECT_TRUE(engine.Outcome().subtitles.undated.empty());
    EXPECT_EQ(engine.writtenFiles.back(), srt);
    const std::vector<uint8_t> bytes = ReadAll(srt);
    const std::string text(bytes.begin(), bytes.end());
    // 25 frames of each second from the recording's start; the first recording's 36 frames, then the second's.
    EXPECT_EQ(text, "1\n00:00:00,000 --> 00:00:01,000\n2004-05-06 07:08:09\n\n"
                    "2\n00:00:01,000 --> 00:00:01,440\n2004-05-06 07:08:10\n\n"
                    "3\n00:00:01,440 --> 00:00:02,440\n2005-11-12 18:30:00\n\n"
                    "4\n00:00:02,440 --> 00:00:02,880\n2005-11-12 18:30:01\n\n");
    ::unlink(srt.c_str());

    ASSERT_EQ(engine.Probe(undated), S_OK);
    ASSERT_EQ(engine.ConvertToFormat(target, MsdvAvi2, &progress, false), Success);
    EXPECT_TRUE(engine.Outcome().subtitles.files.empty());
    EXPECT_EQ(engine.Outcome().subtitles.undated, std::vector<std::string>{target});
    EXPECT_NE(::access(srt.c_str(), F_OK), 0);

    ASSERT_EQ(::mkdir(srt.c_str(), 0755), 0);
    ASSERT_EQ(engine.Probe(dated), S_OK);
    ASSERT_EQ(engine.ConvertToFormat(target, MsdvAvi2, &progress, false), Success);
    const SubtitlesOutcome& subtitles = engine.Outcome().subtitles;
    EXPECT_TRUE(subtitles.files.empty());
    ASSERT_EQ(subtitles.unwritten.size(), 1u);
    EXPECT_EQ(subtitles.unwritten[0].path, srt);
    EXPECT_EQ(subtitles.unwritten[0].error, EISDIR);
    EXPECT_TRUE(ReadTarget(target).ok);
    EXPECT_EQ(LeftoverTemporaries(TempPath("")), 0);
    ::rmdir(srt.c_str());
}

}  // namespace
