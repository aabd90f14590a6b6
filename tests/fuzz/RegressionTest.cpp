// Replays every input a fuzzer once failed on (tests/fuzz/regressions/<target>/) through its target,
// and a few inputs every target must survive.
#include "tests/fixtures/FixtureBuilder.h"
#include "tests/fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::vector<uint8_t> ReadAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void Replay(const char* folder, int (*target)(const uint8_t*, size_t))
{
    const std::filesystem::path dir = std::filesystem::path(ZELMAR_SOURCE_DIR) / "tests/fuzz/regressions" / folder;
    ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
        const std::vector<uint8_t> bytes = ReadAll(entry.path());
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(target(bytes.data(), bytes.size()), 0);
    }
}

TEST(FuzzRegressions, SavedInputsStillPass)
{
    Replay("avi", FuzzAviGraph);
    Replay("dv", FuzzDvGraph);
    Replay("record", FuzzReferenceRecord);
    Replay("cmdline", FuzzCommandLine);
}

TEST(FuzzRegressions, TargetsSurviveEmptyAndCutInputs)
{
    fixture::Recipe recipe;
    recipe.frames = 2;
    recipe.layout = fixture::Layout::OpenDml;
    recipe.videoPayload = [](int k) { return std::vector<uint8_t>(40, static_cast<uint8_t>(k)); };
    const std::vector<uint8_t> avi = fixture::Build(recipe);
    ASSERT_FALSE(avi.empty());
    for (size_t cut : {size_t{0}, size_t{12}, avi.size() / 2, avi.size()}) {
        EXPECT_EQ(FuzzAviGraph(avi.data(), cut), 0);
        EXPECT_EQ(FuzzDvGraph(avi.data(), cut), 0);
        EXPECT_EQ(FuzzReferenceRecord(avi.data(), cut), 0);
        EXPECT_EQ(FuzzCommandLine(avi.data(), cut), 0);
    }
}

// The DV target's inputs as its seeds make them: settings, then one DIF sequence of a real frame per frame,
// in each container and with each kind of damage the settings can ask for.
TEST(FuzzRegressions, DvTargetRunsFramesMadeOfRealDifSequences)
{
    fixture::Recipe recipe;
    recipe.layout = fixture::Layout::RawDv;
    recipe.frames = 4;
    for (const uint8_t settings : {0x00, 0x01, 0x0c, 0x1c, 0x3c, 0x1d, 0x4c, 0x4d, 0x5d}) {
        SCOPED_TRACE(static_cast<int>(settings));
        std::vector<uint8_t> input = {settings, 0x41};
        for (int k = 0; k < 1 + ((settings >> 2) & 3); ++k) {
            const std::vector<uint8_t> frame = fixture::DvFrameWithAudio(recipe, k);
            input.insert(input.end(), frame.begin(), frame.begin() + 12000);
        }
        EXPECT_EQ(FuzzDvGraph(input.data(), input.size()), 0);
    }
}

}  // namespace
