// The names of the targets of a source split by scene, from a pattern of tokens and the scene's first
// frame: {name} the source's file name without its extension, {date} YYYY-MM-DD and {time} HH-MM-SS of its
// recording, {tc} HH-MM-SS-FF of its timecode, {scene} its number from 01, as wide as the number of scenes
// needs. The suffix of the format and the extension follow as for every target (TargetNaming.h).
#pragma once

#include "platform/media/DvFrameMetadata.h"

#include <optional>
#include <string>
#include <vector>

struct SceneNameFacts {
    std::string sourceName;  // the source's file name without its extension
    std::optional<DvRecordingTime> recorded;
    std::optional<DvTimecode> timecode;
    int scene = 1;  // from 1
    int sceneCount = 1;
};

// "{name} {date} {time}" for scenes that have a recording date, else "{name} scene {scene}".
std::string DefaultScenePattern(bool hasDate);
// Whether every "{...}" of the pattern is one of the tokens, and it names anything at all.
bool IsScenePattern(const std::string& pattern);
// The file name stem of the scene: the pattern with its tokens filled. A token the scene has no value for
// (an undated scene's {date}) is left out, and the spaces around it with it; ":" and "/" become "-", so a
// stem is always one file name. A stem left empty, or only of spaces, is the undated default's.
std::string SceneStem(const std::string& pattern, const SceneNameFacts& facts);
// The stems in order, a stem given before numbered "-01", "-02", ... in its later places, as target naming
// numbers a name that exists.
std::vector<std::string> NumberRepeatedStems(const std::vector<std::string>& stems);
