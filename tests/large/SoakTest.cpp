// Soak: hundreds of probe, convert and clear cycles in one process over a mix of sources and formats,
// with no growth in open descriptors or threads, and resident memory flat after the first cycles.
#include "engine/ConversionEngine.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/FakeVolumeServices.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <unistd.h>

namespace {

int OpenDescriptors()
{
    // The count takes in "." and ".." and the descriptor that opendir itself holds. That surplus
    // is the same at each call, so results can be compared with one another but are not a true
    // number of open files.
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr) ++n;
        ::closedir(d);
    }
    return n;
}

// The name is passed with its colon, as "VmRSS:", and must begin the line. stol skips the blanks
// after it and stops at the unit, and -1 means that no line began with the name.
long StatusField(const char* name)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name, 0) == 0) return std::stol(line.substr(std::string(name).size()));
    return -1;
}

TEST(Soak, TwoHundredCyclesLeaveNothingBehind)
{
    CFakeVolumeServices volumes;
    CSteadyTickSource ticks;
    CConversionEngine engine(volumes, ticks);
    CRecordingProgress progress;

    std::vector<std::string> sources;
    for (fixture::Tv tv : {fixture::Tv::Pal, fixture::Tv::Ntsc})
        for (const char* fourcc : {"dvsd", "KDVC"}) {
            fixture::Recipe recipe;
            recipe.tv = tv;
            recipe.fourcc = fourcc;
            recipe.frames = 8;
            recipe.layout = tv == fixture::Tv::Pal ? fixture::Layout::OpenDml : fixture::Layout::Avi1Idx1;
            sources.push_back(WriteFile(std::string("soak-") + fourcc + std::to_string(static_cast<int>(tv)) + ".avi",
                                        fixture::Build(recipe)));
        }
    fixture::Recipe ref;
    ref.frames = 8;
    sources.push_back(WriteReferenceSource("soak-ref.avi", ref, TempPath("soak-ref.000"), TempPath("soak-ref.000")));

    int baseFds = 0;
    long baseThreads = 0, baseRssKb = 0;
    for (int cycle = 0; cycle < 200; ++cycle) {
        const std::string& source = sources[static_cast<size_t>(cycle) % sources.size()];
        const auto format = static_cast<TargetFormat>(cycle % kTargetFormatCount);
        ASSERT_EQ(engine.Probe(source), S_OK) << cycle;
        // The fixtures' frames carry no audio of their own: a DV stream of them is refused, nothing written.
        const ConversionResult expected = format == RawDv ? Failed : Success;
        ASSERT_EQ(engine.ConvertToFormat(TempPath("soak-target.avi"), format, &progress, false), expected) << cycle;
        engine.ClearGraph();
        engine.writtenFiles.clear();
        progress.Clear();
        if (cycle == 19) {
            baseFds = OpenDescriptors();
            baseThreads = StatusField("Threads:");
            baseRssKb = StatusField("VmRSS:");
        }
    }
    EXPECT_EQ(OpenDescriptors(), baseFds);
    EXPECT_EQ(StatusField("Threads:"), baseThreads);
    EXPECT_LE(StatusField("VmRSS:"), baseRssKb + 8 * 1024) << "resident memory grew by more than 8 MiB";
    EXPECT_TRUE(engine.Graph().Filters().empty());
}

}  // namespace
