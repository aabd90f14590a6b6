// The engine's fixity work on the threads a conversion runs on (the streaming thread, the writer thread,
// the hash workers): every format's targets read back equal with their reports beside them, and a
// read-back the user cancels leaves the targets in place without a Success.
#include "engine/ConversionEngine.h"
#include "platform/system/Md5.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/FakeVolumeServices.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

struct FixityFixture : testing::Test {
    CFakeVolumeServices volumes;
    CSteadyTickSource ticks;
    // Built from volumes and ticks, so it must stay declared after them: members are constructed
    // in declaration order and destroyed in reverse.
    CConversionEngine engine{volumes, ticks};
    CRecordingProgress progress;
};

TEST_F(FixityFixture, EveryFormatReadsBackEqualWithItsReport)
{
    fixture::Recipe recipe;
    recipe.frames = 9;
    const std::string source = WriteFile("fixity.avi", fixture::Build(recipe));
    engine.SetFixity({true, true, &MakeMd5});
    // One engine serves all five formats, so each pass probes the source again and checks the
    // outcome before the next conversion.
    for (const TargetFormat format : {KdvAvi1, KdvReference, KdvAvi2, MsdvAvi1, MsdvAvi2}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        ASSERT_EQ(engine.Probe(source), S_OK);
        const std::string target = TempPath("fixity-target.avi");
        ASSERT_EQ(engine.ConvertToFormat(target, format, &progress, false), Success);
        const FixityOutcome& fixity = engine.Outcome().fixity;
        EXPECT_TRUE(fixity.verified);
        EXPECT_EQ(fixity.frames, 9);
        EXPECT_EQ(fixity.audioBytes, static_cast<int64_t>(fixture::AudioBytes(recipe).size()));
        EXPECT_EQ(fixity.reports, std::vector<std::string>{CConversionEngine::FrameMd5Name(target)});
        EXPECT_TRUE(fixity.unwritten.empty());
        // The outcome only lists the report's name; access returning 0 shows that a readable file
        // is there on disk.
        EXPECT_EQ(::access(CConversionEngine::FrameMd5Name(target).c_str(), R_OK), 0);
    }
}

TEST_F(FixityFixture, ACancelledReadBackIsNoSuccessAndKeepsTheTargets)
{
    fixture::Recipe recipe;
    recipe.frames = 200;
    const std::string source = WriteFile("fixity-long.avi", fixture::Build(recipe));
    engine.SetFixity({false, true, &MakeMd5});
    bool readingBack = false;
    // Flips the flag that cancelWhen returns. Until this hook runs each TakeCancel answers false,
    // so writing goes on undisturbed and the first poll afterwards cancels. Both lambdas hold the
    // local flag by reference while engine and progress outlive it, so no conversion may run after
    // the test body.
    engine.SetBeforeVerifying([&](const std::vector<FileIdentity>&) { readingBack = true; });
    progress.cancelWhen = [&](int) { return readingBack; };
    ASSERT_EQ(engine.Probe(source), S_OK);
    const std::string target = TempPath("fixity-long-target.avi");
    EXPECT_EQ(engine.ConvertToFormat(target, MsdvAvi2, &progress, false), Cancelled);
    EXPECT_FALSE(engine.Outcome().fixity.verified);
    // Must be an ASSERT: after a failed EXPECT the test would go on to index an empty vector.
    ASSERT_EQ(engine.Outcome().written.size(), 1u);
    EXPECT_EQ(engine.Outcome().written[0].path, target);
    EXPECT_EQ(::access(target.c_str(), R_OK), 0);
}

}  // namespace
