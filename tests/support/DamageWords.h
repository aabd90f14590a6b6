// A damaged source's report and damage line in English words, as the tests of the readers and the engine
// compare them; a test that links this links zelmar_damage_text.
#pragma once

#include "engine/DamageText.h"
#include "resources/StringTable.h"

#include <string>
#include <vector>

inline std::string EnglishWords(const LocalText& text) { return Render(text, Language::English); }
inline std::string EnglishWords(const std::vector<DamageNote>& notes) { return EnglishWords(DamageLine(notes)); }
