// An engine over a volume double and the steady clock, for the interop suites that convert through it;
// skipped where ffmpeg's tools are missing.
#pragma once

#include "engine/ConversionEngine.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/interop/InteropSupport.h"
#include "tests/support/FakeVolumeServices.h"

#include <gtest/gtest.h>

struct EngineInteropFixture : testing::Test {
    CFakeVolumeServices volumes;
    CSteadyTickSource ticks;
    CConversionEngine engine{volumes, ticks};
    CRecordingProgress progress;
    void SetUp() override
    {
        if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    }
};
