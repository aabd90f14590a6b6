// Splitting by scene as a table: scenes and their selection against the targets, their ranges and the
// format's parts inside them; and selections as a user writes them.
#include "engine/ScenePlan.h"

#include <gtest/gtest.h>

namespace {

constexpr int64_t F = 400000;  // a PAL frame, 100 ns

DvScene Scene(int64_t first, int64_t count)
{
    DvScene scene;
    scene.firstFrame = first;
    scene.frameCount = count;
    return scene;
}

TEST(ScenePlan, EachSceneIsATargetOfExactlyItsFramesWithTheFormatsPartsInside)
{
    // Two recordings of 75 and 50 frames, then one of 12.
    const std::vector<DvScene> scenes = {Scene(0, 75), Scene(75, 50), Scene(125, 12)};
    PlanFacts avi2;
    avi2.frameDuration = F;
    avi2.volume.kind = FsLargeFile;
    PlanFacts avi1 = avi2;
    avi1.aviType = 1;
    avi1.avi1PartDuration = 30 * F;  // parts of 31 frames
    const struct {
        const char* what;
        PlanFacts facts;
        std::vector<int> selected;
        std::vector<SceneTarget> targets;
    } cases[] = {
        {"every scene, one target each",
         avi2,
         {},
         {{0, {0, 74 * F}, {}}, {1, {75 * F, 124 * F}, {}}, {2, {125 * F, 136 * F}, {}}}},
        {"chosen scenes, in their order, each once",
         avi2,
         {2, 0, 2},
         {{0, {0, 74 * F}, {}}, {2, {125 * F, 136 * F}, {}}}},
        {"AVI 1 parts inside a scene, the last ending at its last frame",
         avi1,
         {0, 2},
         {{0, {0, 74 * F}, {{0, 30 * F}, {31 * F, 61 * F}, {62 * F, 74 * F}}}, {2, {125 * F, 136 * F}, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::vector<SceneTarget>> plan = PlanScenes(scenes, c.selected, c.facts);
        ASSERT_TRUE(plan);
        EXPECT_EQ(*plan, c.targets);
    }
    // Every frame of the source goes to exactly one target: the scenes' ranges meet frame to frame.
    const std::vector<SceneTarget> all = *PlanScenes(scenes, {}, avi1);
    for (size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i].range.start, all[i - 1].range.stop + F);
    EXPECT_FALSE(PlanScenes(scenes, {3}, avi2));
    EXPECT_FALSE(PlanScenes(scenes, {-1}, avi2));
    PlanFacts timeless = avi2;
    timeless.frameDuration = 0;
    EXPECT_FALSE(PlanScenes(scenes, {}, timeless));
}

TEST(ScenePlan, TheQuestionCountsTheSpaceOfEverySceneAndTheFileSystemOfTheLongest)
{
    // A source of 2000 s in 2400 MB: scenes of 1000 s, 600 s and 400 s, an AVI 2 target.
    const int64_t second = 25 * F;
    const std::vector<SceneTarget> all = {{0, {0, 1000 * second - F}, {}},
                                          {1, {1000 * second, 1600 * second - F}, {}},
                                          {2, {1600 * second, 2000 * second - F}, {}}};
    const std::vector<SceneTarget> last = {all[2]};
    PlanFacts facts;
    facts.frameDuration = F;
    facts.duration = 2000 * second;
    facts.fileLength = 2400000000;
    facts.volume = {true, 4000000000u, FsLargeFile};
    const auto on = [&facts](uint64_t free, FileSystemKind kind) {
        PlanFacts f = facts;
        f.volume = {true, free, kind};
        return f;
    };
    const struct {
        const char* what;
        std::vector<SceneTarget> targets;
        PlanFacts facts;
        ConversionResult question;
    } cases[] = {
        {"room for all", all, facts, Success},
        {"room for one scene, not for all", all, on(1500000000, FsLargeFile), InsufficientSpace},
        {"room for the scene chosen", last, on(1500000000, FsLargeFile), Success},
        // 1100 s of AVI 2 on FAT32: no scene is that long, though the source is.
        {"FAT32 holds every scene", all, on(4000000000u, FsFat32), Success},
        {"FAT32 and a scene past 1100 s", {{0, {0, 1900 * second}, {}}}, on(8000000000u, FsFat32), FileSystemLimit},
        {"an unknown file system and a scene past 1 GB", all, on(4000000000u, FsUnknown), FileSystemUnknown},
        {"an unknown file system and a small scene", last, on(4000000000u, FsUnknown), Success},
    };
    for (const auto& c : cases) EXPECT_EQ(SceneQuestion(c.targets, c.facts), c.question) << c.what;
    PlanFacts skipped = on(1, FsFat);
    skipped.skipChecks = true;
    EXPECT_EQ(SceneQuestion(all, skipped), Success);
}

TEST(ScenePlan, SelectionsAreIndicesAndRangesAsInfoListsThem)
{
    using V = std::vector<int>;
    EXPECT_EQ(ParseSceneSelection("1,3-5", 6), (V{1, 3, 4, 5}));
    EXPECT_EQ(ParseSceneSelection("4,0,4,2-2", 5), (V{0, 2, 4}));
    for (const char* bad : {"", ",", "1,", "a", "3-1", "1-", "-2", "1 2", "6", "0-6", "1234567"})
        EXPECT_FALSE(ParseSceneSelection(bad, 6)) << bad;
}

}  // namespace
