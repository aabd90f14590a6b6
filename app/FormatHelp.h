// The target formats as both programs' help texts list them after -t, from the format table.
#pragma once

#include "resources/StringTable.h"

#include <cstddef>
#include <string>

// Help texts are wrapped to fit this many terminal columns.
constexpr size_t kHelpColumns = 100;

// lead, then "0 Korvast AVI 1, 1 Korvast reference AVI, ..." in the language (Japanese lists with "、"),
// broken after a format wherever the next would pass kHelpColumns; indent opens each further line.
std::string FormatListHelp(Language language, const std::string& lead, const std::string& indent);
