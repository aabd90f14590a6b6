// Scene target names from a pattern.
#include "job/SceneNames.h"

#include <cstdio>
#include <set>

namespace {

// Zero-padded to at least width, never cut: 7 at width 2 gives "07", 123 gives "123".
std::string Digits(int value, int width)
{
    char text[32];
    std::snprintf(text, sizeof text, "%0*d", width, value);
    return text;
}

// The value of a token for the scene; nothing when the scene has none or the token is unknown.
std::optional<std::string> TokenValue(const std::string& token, const SceneNameFacts& f)
{
    if (token == "name") return f.sourceName;
    if (token == "date" && f.recorded)
        return Digits(f.recorded->year, 4) + "-" + Digits(f.recorded->month, 2) + "-" + Digits(f.recorded->day, 2);
    if (token == "time" && f.recorded)
        return Digits(f.recorded->hour, 2) + "-" + Digits(f.recorded->minute, 2) + "-" + Digits(f.recorded->second, 2);
    if (token == "tc" && f.timecode)
        return Digits(f.timecode->hours, 2) + "-" + Digits(f.timecode->minutes, 2) + "-" +
               Digits(f.timecode->seconds, 2) + "-" + Digits(f.timecode->frames, 2);
    if (token == "scene") {
        // At least two digits, more when the count needs them: with 120 scenes, scene 7 becomes
        // "007", so names sort in scene order. A count below 1 is taken as 1.
        const int width = std::max<int>(2, static_cast<int>(std::to_string(std::max(f.sceneCount, 1)).size()));
        return Digits(f.scene, width);
    }
    return std::nullopt;
}

// Holds the same names as TokenValue, whose empty result can also mean that the scene lacks the
// value. A token added only there would be refused by IsScenePattern; one added only here would
// pass and then fill as nothing.
bool IsToken(const std::string& token)
{
    return token == "name" || token == "date" || token == "time" || token == "tc" || token == "scene";
}

// Runs of spaces become one, and none stays at either end.
std::string Tidy(const std::string& text)
{
    std::string tidy;
    for (char c : text) {
        if (c == ' ' && (tidy.empty() || tidy.back() == ' ')) continue;
        tidy += c == ':' || c == '/' ? '-' : c;
    }
    while (!tidy.empty() && tidy.back() == ' ') tidy.pop_back();
    return tidy;
}

std::string Fill(const std::string& pattern, const SceneNameFacts& facts)
{
    std::string out;
    for (size_t i = 0; i < pattern.size();) {
        // A "{" with no "}" after it is copied as plain text. Only the pattern is scanned, so
        // braces inside a filled value stay as they are.
        const size_t close = pattern[i] == '{' ? pattern.find('}', i) : std::string::npos;
        if (close == std::string::npos) {
            out += pattern[i++];
            continue;
        }
        // A token without a value adds nothing and Tidy closes the gap: "{name} {date} {time}" for
        // an undated "tape" gives "tape" and two spaces, then "tape".
        if (const std::optional<std::string> value = TokenValue(pattern.substr(i + 1, close - i - 1), facts))
            out += *value;
        i = close + 1;
    }
    return Tidy(out);
}

}  // namespace

std::string DefaultScenePattern(bool hasDate) { return hasDate ? "{name} {date} {time}" : "{name} scene {scene}"; }

bool IsScenePattern(const std::string& pattern)
{
    if (Tidy(pattern).empty()) return false;
    for (size_t open = pattern.find('{'); open != std::string::npos; open = pattern.find('{', open + 1)) {
        const size_t close = pattern.find('}', open);
        if (close == std::string::npos || !IsToken(pattern.substr(open + 1, close - open - 1))) return false;
    }
    return true;
}

std::string SceneStem(const std::string& pattern, const SceneNameFacts& facts)
{
    const std::string stem = Fill(pattern, facts);
    // The undated default contains the scene number, so the result has text even when the source
    // name is empty.
    return stem.empty() ? Fill(DefaultScenePattern(false), facts) : stem;
}

std::vector<std::string> NumberRepeatedStems(const std::vector<std::string>& stems)
{
    // A stem's later places take the first number that neither an earlier name nor any stem of the list has.
    const std::set<std::string> stemsGiven(stems.begin(), stems.end());
    std::set<std::string> named;
    std::vector<std::string> numbered;
    for (const std::string& stem : stems) {
        std::string name = stem;
        // The stems "a", "a", "a-01" become "a", "a-02", "a-01": the second "a" skips "a-01"
        // because a later scene was given it.
        for (int n = 1; named.count(name) > 0 || (name != stem && stemsGiven.count(name) > 0); ++n)
            name = stem + "-" + Digits(n, 2);
        named.insert(name);
        numbered.push_back(name);
    }
    return numbered;
}
