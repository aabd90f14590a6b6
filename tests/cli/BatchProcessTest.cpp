// The zelmar-convert executable as a child process: its exit statuses, names relative to its working
// directory, and SIGINT in the middle of a conversion, while the streaming thread waits at a question on
// the terminal, so the moment of the signal is known without any timing.
#include "tests/cli/CliProcess.h"
#include "tests/cli/CliTestSupport.h"

#include "ui/resources/ResourceIds.h"

using namespace cli;

namespace {

TEST(BatchProcess, SourcesNamedInTheWorkingDirectoryGetTargetsBesideThem)
{
    CScratchDir dir;
    WriteSource(dir / "a.avi", SmallRecipe("dvsd", 3));
    WriteSource(dir / "b.avi", SmallRecipe("dvsd", 4));
    CToolProcess several({"-t", "4", "a.avi", "b.avi"}, dir.Path(), false);
    ASSERT_TRUE(several.Started());
    EXPECT_EQ(several.Finish(), kBatchSucceeded) << several.Err();
    EXPECT_EQ(several.Out(), "a-MSDV(AVI2).avi\nb-MSDV(AVI2).avi\n");
    EXPECT_TRUE(HoldsFrames(dir / "b-MSDV(AVI2).avi", fixture::Tv::Pal, 4));

    CToolProcess one({"-t", "3", "a.avi"}, dir.Path(), false);
    EXPECT_EQ(one.Finish(), kBatchSucceeded) << one.Err();
    EXPECT_EQ(one.Out(), "a-MSDV.avi\n");  // -t is honoured, even for the source's own format
}

TEST(BatchProcess, TheExitStatusTellsRefusalFromFailure)
{
    CScratchDir dir;
    WriteSource(dir / "a.avi", SmallRecipe());
    dir.File("old.avi", "old");
    CToolProcess refused({"-t", "5", "a.avi"}, dir.Path(), false, {"LANGUAGE=en"});
    EXPECT_EQ(refused.Finish(), kBatchRefused);
    EXPECT_EQ(refused.Err(), "zelmar-convert: Error in command line parameter: -t 5\n");
    // Standard input at its end is no terminal: the question is declined.
    CToolProcess declined({"-o", "old.avi", "a.avi"}, dir.Path(), false);
    EXPECT_EQ(declined.Finish(), kBatchFailed);
    EXPECT_EQ(declined.Out(), "");
}

TEST(BatchProcess, SigintCancelsTheConversionAndLeavesTheTargetAsFarAsWritten)
{
    CScratchDir dir;
    // Frames 0-3 lie in a segment file that is there, frames 4-9 in one that was lost: the converter
    // asks for it in the middle of the run, and the tool asks on its terminal.
    const std::string source = WriteReferenceAvi(
        dir / "clip.avi", SmallRecipe(), {{dir / "a.000", dir / "a.000", 4}, {"", dir / "lost.000", 6}});
    CToolProcess tool({"-t", "4", "-o", "target.avi", source}, dir.Path(), true);
    ASSERT_TRUE(tool.Started());
    ASSERT_TRUE(tool.WaitForError(MessageLine(res::kStrLocateQuestion) + " [y/N] ")) << tool.Err();
    EXPECT_TRUE(Exists(dir / "target.avi"));
    tool.Signal(SIGINT);
    EXPECT_EQ(tool.Finish(), kBatchFailed) << tool.Err();
    EXPECT_TRUE(HasLine(tool.Err(), MessageLine(res::kStrCancelled))) << tool.Err();
    EXPECT_EQ(tool.Out(), "target.avi\n");
    EXPECT_TRUE(HoldsFrames(dir / "target.avi", fixture::Tv::Pal, 4));
}

}  // namespace
