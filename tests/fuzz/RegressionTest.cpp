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
    Replay("segment", FuzzReferenceSegment);
    Replay("cmdline", FuzzCommandLine);
    Replay("metadata", FuzzDvMetadata);
    Replay("picture", FuzzDvPicture);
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
        EXPECT_EQ(FuzzReferenceSegment(avi.data(), cut), 0);
        EXPECT_EQ(FuzzCommandLine(avi.data(), cut), 0);
        EXPECT_EQ(FuzzDvMetadata(avi.data(), cut), 0);
        EXPECT_EQ(FuzzDvPicture(avi.data(), cut), 0);
    }
}

// The segment target's inputs as its seeds make them: records of every kind of name, on the chain, off it
// and past its end, against whole chains and chains that break.
TEST(FuzzRegressions, SegmentTargetRunsRecordsAgainstWholeAndBrokenChains)
{
    const uint32_t frame = 48;
    auto chunk = [&](const char* id, uint32_t length) {
        std::vector<uint8_t> c(id, id + 4);
        for (int i = 0; i < 4; ++i) c.push_back(static_cast<uint8_t>(length >> (8 * i)));
        c.resize(8 + frame, 'f');
        return c;
    };
    const std::vector<std::vector<uint8_t>> records = {
        {0x80, 0, 0, 0, 0}, {0x81, 1, 0, 0, 0}, {0x82, 0, 0, 0, 0}, {0x83, 2, 0, 0, 0},
        {0x80, 1, 1, 0, 0}, {0x01, 4, 0, 0, 0}, {0x80, 9, 0, 0, 0}, {0x03, 0, 0, 0, 0},
    };
    const std::vector<std::vector<uint8_t>> files = {
        [&] {
            std::vector<uint8_t> f = chunk("00db", frame), g = chunk("00dc", frame), h = chunk("00db", frame);
            f.insert(f.end(), g.begin(), g.end());
            f.insert(f.end(), h.begin(), h.end());
            return f;
        }(),
        [&] {
            std::vector<uint8_t> f = chunk("00db", frame), g = chunk("01wb", frame), h = chunk("00db", frame);
            f.insert(f.end(), g.begin(), g.end());
            f.insert(f.end(), h.begin(), h.end());
            return f;
        }(),
        [&] {
            std::vector<uint8_t> f = chunk("00db", frame), g = chunk("00dc", frame + 1), h = chunk("00db", frame);
            f.insert(f.end(), g.begin(), g.end());
            f.insert(f.end(), h.begin(), h.end());
            return f;
        }(),
        {},
    };
    for (const std::vector<uint8_t>& file : files) {
        std::vector<uint8_t> input = {static_cast<uint8_t>(frame - 8), 7};
        for (const std::vector<uint8_t>& r : records) input.insert(input.end(), r.begin(), r.end());
        input.insert(input.end(), file.begin(), file.end());
        EXPECT_EQ(FuzzReferenceSegment(input.data(), input.size()), 0);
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

// The metadata target's inputs as its seeds make them: the heads of the frames of each pack story (so each
// piece is one frame's head and the scene rule cuts them), and whole frames.
TEST(FuzzRegressions, MetadataTargetReadsTheHeadsAndTheWholeOfStoryFrames)
{
    for (const auto story : {fixture::PackStory::TwoRecordings, fixture::PackStory::DateJumps,
                             fixture::PackStory::RecordStartMark, fixture::PackStory::NoPacks}) {
        SCOPED_TRACE(static_cast<int>(story));
        const fixture::Recipe recipe = fixture::PackStoryRecipe(story, fixture::Tv::Ntsc);
        std::vector<uint8_t> heads, whole;
        for (int k = 0; k < recipe.frames; ++k) {
            const std::vector<uint8_t> frame = fixture::DvFrameWithAudio(recipe, k);
            heads.insert(heads.end(), frame.begin(), frame.begin() + 480);
            if (k < 2) whole.insert(whole.end(), frame.begin(), frame.end());
        }
        EXPECT_EQ(FuzzDvMetadata(heads.data(), heads.size()), 0);
        EXPECT_EQ(FuzzDvMetadata(whole.data(), whole.size()), 0);
    }
}

// The picture target's inputs as its seeds make them: one DIF sequence of a real frame (PAL, NTSC, one of
// colour), laid over a frame at each scale and length, and cut.
TEST(FuzzRegressions, PictureTargetRunsFramesTiledFromOneDifSequence)
{
    fixture::Recipe pal, ntsc;
    pal.layout = ntsc.layout = fixture::Layout::RawDv;
    ntsc.tv = fixture::Tv::Ntsc;
    const std::vector<std::vector<uint8_t>> frames = {fixture::DvFrameWithAudio(pal, 0),
                                                      fixture::DvFrameWithAudio(ntsc, 1),
                                                      fixture::DvFrameOfColour(fixture::Tv::Pal, 100, 150, 110)};
    for (const std::vector<uint8_t>& frame : frames)
        for (const uint8_t settings : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x08, 0x0a}) {
            SCOPED_TRACE(static_cast<int>(settings));
            std::vector<uint8_t> input = {settings};
            input.insert(input.end(), frame.begin(), frame.begin() + 12000);
            EXPECT_EQ(FuzzDvPicture(input.data(), input.size()), 0);
        }
}

}  // namespace
