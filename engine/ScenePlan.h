// Planning a source split by scene, as a value: each chosen scene becomes a target of its own, covering
// its frames exactly, and the format's own parts apply inside it. A pure function of its facts, like
// PlanConversion, which it uses for the parts.
#pragma once

#include "engine/ConversionPlan.h"
#include "platform/media/DvScenes.h"

#include <optional>
#include <string>
#include <vector>

struct SceneTarget {
    int scene = 0;    // its index in the source's scenes, from 0
    PartRange range;  // the media time of its frames: from its first frame's start to its last frame's
    // The parts the format cuts it into, in the same time; empty when it is one target.
    std::vector<PartRange> parts;
    bool operator==(const SceneTarget&) const = default;
};

// One target of a source split by scene: the name its files take (its parts are named from it as a whole
// target's are) and the scene's frames.
struct SceneFile {
    std::string path;
    SceneTarget target;
};

// The targets of the selected scenes (indices from 0; empty: every scene), in the scenes' order, each index
// once. facts: the source's, of which the frame duration and the format's part rules are used; nothing is
// asked here (the checks are the whole source's). Frame k starts at k times the frame duration. Nothing
// for a frame duration of 0 or a selected index that names no scene.
std::optional<std::vector<SceneTarget>> PlanScenes(const std::vector<DvScene>& scenes, const std::vector<int>& selected,
                                                   const PlanFacts& facts);

// The question to ask before the scenes' targets are written, Success for none: the space they need
// together, and the file system's limits for the longest of them (one target is never larger). facts: the
// whole source's, with the target's volume.
ConversionResult SceneQuestion(const std::vector<SceneTarget>& targets, const PlanFacts& facts);

// A selection of scenes as a user writes it: indices and ranges of them, separated by commas ("1,3-5"),
// numbered as --info lists the scenes (from 0). Gives the indices ascending, each once; nothing for a
// text that is no selection, or one that names a scene past sceneCount.
std::optional<std::vector<int>> ParseSceneSelection(const std::string& text, int sceneCount);
