// The recording date in the header of every AVI target: IDIT and ICRD of the first frame that went into
// that file, in each format, each part of a split target, a reference target's AVI and a target made from
// a reference's records; none for a first frame without a date.
#include "engine/ConversionEngine.h"
#include "platform/media/AviHeader.h"
#include "platform/media/DvFrameMetadata.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/AviHeaderDates.h"
#include "tests/support/FakeVolumeServices.h"

#include <gtest/gtest.h>

#include <set>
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

}  // namespace
