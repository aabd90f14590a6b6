// zelmar-convert --srt: a subtitle file of the recording clock beside each target file, each part timed from
// its own first frame (whose date its header carries) and listed after the targets; a source without dates
// gets none, said once.
#include "tests/cli/CliTestSupport.h"

#include "engine/ConversionEngine.h"
#include "platform/dvaudio/DvAudioModule.h"
#include "resources/ResourceIds.h"
#include "tests/support/AviHeaderDates.h"

#include <algorithm>

using namespace cli;

namespace {

std::string ReadText(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

TEST(Subtitles, EachPartOfASplitTargetGetsItsOwnTimedFromItsFirstFrame)
{
    CScratchDir dir;
    const std::string source = dir / "tape.dv";
    ASSERT_TRUE(fixture::Write(source, fixture::PackStoryRecipe(fixture::PackStory::TwoRecordings, fixture::Tv::Pal)));
    ToolSetup setup;
    // Parts of a second: frames 0-25, 26-51 and 52-71; the second recording begins at frame 36. A raw DV
    // source needs the DV module for its audio.
    setup.prepareEngine = [](CConversionEngine& engine) {
        EnableDvSources(engine.Graph(), ZELMAR_DVAUDIO_MODULE);
        engine.SetPartDurations(10000000, kAvi2PartDuration);
    };
    const ToolResult r = RunTool({"--quiet", "--srt", "-t", "3", "-o", dir / "target.avi", source}, setup);
    EXPECT_EQ(r.status, kBatchSucceeded) << r.err;
    const std::string parts[] = {dir / "target_00.avi", dir / "target_01.avi", dir / "target_02.avi"};
    EXPECT_EQ(r.out, parts[0] + "\n" + parts[1] + "\n" + parts[2] + "\n" + parts[0] + ".srt\n" + parts[1] + ".srt\n" +
                         parts[2] + ".srt\n");
    EXPECT_EQ(ReadText(parts[0] + ".srt"), "1\n00:00:00,000 --> 00:00:01,000\n2004-05-06 07:08:09\n\n"
                                           "2\n00:00:01,000 --> 00:00:01,040\n2004-05-06 07:08:10\n\n");
    EXPECT_EQ(ReadText(parts[1] + ".srt"), "1\n00:00:00,000 --> 00:00:00,400\n2004-05-06 07:08:10\n\n"
                                           "2\n00:00:00,400 --> 00:00:01,040\n2005-11-12 18:30:00\n\n");
    EXPECT_EQ(ReadText(parts[2] + ".srt"), "1\n00:00:00,000 --> 00:00:00,360\n2005-11-12 18:30:00\n\n"
                                           "2\n00:00:00,360 --> 00:00:00,800\n2005-11-12 18:30:01\n\n");
    EXPECT_FALSE(HasLine(r.err, MessageLine(res::kStrSubtitlesNotWritten))) << r.err;
    // The headers say the same of each part's first frame.
    const char* const idits[] = {"Thu May 06 07:08:09 2004\n", "Thu May 06 07:08:10 2004\n",
                                 "Sat Nov 12 18:30:00 2005\n"};
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(ReadAviHeaderDates(parts[i]).idit, std::string(idits[i]) + '\0') << i;
}

TEST(Subtitles, ASourceWithoutDatesGetsNoneAndIsToldOnce)
{
    CScratchDir dir;
    const std::string source = WriteSource(dir / "clip.avi", SmallRecipe("dvsd", 9));
    ToolSetup setup;
    setup.prepareEngine = [](CConversionEngine& engine) { engine.SetPartDurations(3 * 400000, kAvi2PartDuration); };
    const ToolResult r = RunTool({"--quiet", "--srt", "-t", "0", "-o", dir / "target.avi", source}, setup);
    EXPECT_EQ(r.status, kBatchSucceeded) << r.err;
    const std::string parts[] = {dir / "target_00.avi", dir / "target_01.avi", dir / "target_02.avi"};
    EXPECT_EQ(r.out, parts[0] + "\n" + parts[1] + "\n" + parts[2] + "\n");
    for (const std::string& part : parts) EXPECT_FALSE(Exists(part + ".srt")) << part;
    const std::vector<std::string> lines = Lines(r.err);
    const std::string told = MessageLine(res::kStrSubtitlesUndated, parts[0] + ", " + parts[1] + ", " + parts[2]);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), told), 1) << r.err;
    EXPECT_TRUE(HasLine(r.err, MessageLine(res::kStrConvertedOne))) << r.err;
}

}  // namespace
