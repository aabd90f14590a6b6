// Scene target names: tokens from the scene's first frame, the defaults, what a name may not hold, and
// repeated names numbered.
#include "job/SceneNames.h"

#include <gtest/gtest.h>

namespace {

SceneNameFacts Dated(int scene, int count)
{
    SceneNameFacts f;
    f.sourceName = "tape 3";
    DvRecordingTime t;
    t.year = 2004;
    t.month = 5;
    t.day = 6;
    t.hour = 7;
    t.minute = 8;
    t.second = 9;
    f.recorded = t;
    f.timecode = DvTimecode{1, 2, 3, 4, false};
    f.scene = scene;
    f.sceneCount = count;
    return f;
}

TEST(SceneNames, TokensFillFromTheScenesFirstFrame)
{
    SceneNameFacts undated = Dated(3, 12);
    undated.recorded.reset();
    undated.timecode.reset();
    const struct {
        const char* pattern;
        SceneNameFacts facts;
        const char* stem;
    } cases[] = {
        {"{name} {date} {time}", Dated(1, 2), "tape 3 2004-05-06 07-08-09"},
        {"{tc}_{scene}", Dated(7, 9), "01-02-03-04_07"},
        {"{scene}", Dated(7, 120), "007"},
        {"{name} scene {scene}", undated, "tape 3 scene 03"},
        // A value the scene lacks is left out with its spaces; what is left empty is the undated default.
        {"{name} {date} {time}", undated, "tape 3"},
        {"{date}", undated, "tape 3 scene 03"},
        // Nothing in a name makes another directory or a drive-like prefix.
        {"a/b:{scene}", Dated(1, 1), "a-b-01"},
        {"{unknown}{name}", Dated(1, 1), "tape 3"},
    };
    for (const auto& c : cases) EXPECT_EQ(SceneStem(c.pattern, c.facts), c.stem) << c.pattern;
    SceneNameFacts slash = Dated(1, 1);
    slash.sourceName = "x:y";
    EXPECT_EQ(SceneStem("{name}", slash), "x-y");
    EXPECT_EQ(DefaultScenePattern(true), "{name} {date} {time}");
    EXPECT_EQ(DefaultScenePattern(false), "{name} scene {scene}");
}

TEST(SceneNames, PatternsAreCheckedAndRepeatedStemsNumbered)
{
    EXPECT_TRUE(IsScenePattern("{name} {date}"));
    EXPECT_TRUE(IsScenePattern("holiday"));
    EXPECT_FALSE(IsScenePattern("{nmae}"));
    EXPECT_FALSE(IsScenePattern("{name"));
    EXPECT_FALSE(IsScenePattern("  "));
    using V = std::vector<std::string>;
    EXPECT_EQ(NumberRepeatedStems(V{"a", "b", "a", "a"}), (V{"a", "b", "a-01", "a-02"}));
    // A number another stem of the list holds already is passed over.
    EXPECT_EQ(NumberRepeatedStems(V{"a", "a", "a-01"}), (V{"a", "a-02", "a-01"}));
}

}  // namespace
