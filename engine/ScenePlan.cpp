// The targets of a source split by scene, and selections of scenes.
#include "engine/ScenePlan.h"

#include "platform/system/Int128.h"

#include <algorithm>
#include <cctype>
#include <set>

std::optional<std::vector<SceneTarget>> PlanScenes(const std::vector<DvScene>& scenes, const std::vector<int>& selected,
                                                   const PlanFacts& facts)
{
    if (facts.frameDuration <= 0) return std::nullopt;
    // A sorted set gives each index once, so the targets come out in scene order however selected
    // was written.
    std::set<int> chosen(selected.begin(), selected.end());
    if (chosen.empty())
        for (int i = 0; i < static_cast<int>(scenes.size()); ++i) chosen.insert(i);
    if (*chosen.begin() < 0 || *chosen.rbegin() >= static_cast<int>(scenes.size())) return std::nullopt;
    std::vector<SceneTarget> targets;
    const int64_t f = facts.frameDuration;
    for (const int i : chosen) {
        const DvScene& scene = scenes[static_cast<size_t>(i)];
        // A scene without frames gets no target, so the result can be shorter than the selection;
        // SceneTarget::scene tells which scene a target belongs to, not its position.
        if (scene.frameCount <= 0) continue;
        SceneTarget target;
        target.scene = i;
        // stop is the start of the last frame, not its end: first frame 100, 50 frames and f =
        // 400000 give 40000000 to 59600000.
        target.range = {scene.firstFrame * f, (scene.firstFrame + scene.frameCount - 1) * f};
        // The format's parts over the scene's length, moved to its place; the last one ends at the scene's
        // last frame, never at the next scene's first.
        PlanFacts inner = facts;
        // Counts the last frame in full, so it is one frame longer than stop minus start: 20000000
        // against 19600000 for those 50 frames.
        inner.duration = scene.frameCount * f;
        inner.skipChecks = true;
        for (PartRange part : PlanConversion(inner).parts) {
            part.start += target.range.start;
            part.stop = std::min(part.stop + target.range.start, target.range.stop);
            target.parts.push_back(part);
        }
        targets.push_back(std::move(target));
    }
    return targets;
}

// Asks PlanConversion twice with scaled facts: for the sum of all targets, where only a lack of
// space counts, then for the longest one, whose answer is returned whatever it is.
ConversionResult SceneQuestion(const std::vector<SceneTarget>& targets, const PlanFacts& facts)
{
    // factsOf divides by the duration, so a source without one must leave here.
    if (facts.skipChecks || facts.duration <= 0) return Success;
    // A scene's bytes are its share of the source's by time: its frames are the source's frames.
    const auto factsOf = [&facts](int64_t duration) {
        PlanFacts scene = facts;
        scene.duration = duration;
        // The product needs 128 bits: 13000000000 bytes times half an hour in 100 ns units
        // (18000000000) is about 2.3e20, past the 9.2e18 of int64_t.
        scene.fileLength = static_cast<int64_t>(Int128{facts.fileLength} * duration / facts.duration);
        scene.targetGrowth = static_cast<int64_t>(Int128{facts.targetGrowth} * duration / facts.duration);
        return scene;
    };
    int64_t total = 0, longest = 0;
    for (const SceneTarget& target : targets) {
        // Adds back the last frame, which stop leaves out.
        const int64_t duration = target.range.stop - target.range.start + facts.frameDuration;
        total += duration;
        longest = std::max(longest, duration);
    }
    const ConversionResult space = PlanConversion(factsOf(total)).question;
    // Any other question about the sum is dropped, since no single target is that long.
    if (space == InsufficientSpace) return space;
    return PlanConversion(factsOf(longest)).question;
}

std::optional<std::vector<int>> ParseSceneSelection(const std::string& text, int sceneCount)
{
    std::set<int> chosen;
    size_t at = 0;
    // One number at `at`, of at most six digits.
    auto number = [&](int* value) {
        // Up to seven digits are consumed so that a seventh is seen and refused; six always fit an
        // int, so stoi cannot throw.
        const size_t from = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - from < 7) ++at;
        if (at == from || at - from > 6) return false;
        *value = std::stoi(text.substr(from, at - from));
        return true;
    };
    while (true) {
        int first = 0;
        if (!number(&first)) return std::nullopt;
        int last = first;
        if (at < text.size() && text[at] == '-') {
            ++at;
            // A reversed range such as "5-3" is refused, not swapped; "4-4" is one scene.
            if (!number(&last) || last < first) return std::nullopt;
        }
        // Checking last is enough, as first is not above it and digits give no negative; done
        // before the loop, it also bounds the inserts.
        if (last >= sceneCount) return std::nullopt;
        for (int i = first; i <= last; ++i) chosen.insert(i);
        if (at == text.size()) break;
        // Steps past the comma, after which a number must follow, so "1," is refused.
        if (text[at++] != ',') return std::nullopt;
    }
    return std::vector<int>(chosen.begin(), chosen.end());
}
