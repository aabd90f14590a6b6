// A text of the string table with the words that fill its "%s" placeholders: how the layers below the run
// say something to the user without choosing its words or its language.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct LocalText {
    int id = 0;  // a string id (resources/ResourceIds.h); 0: nothing to say
    std::vector<std::string> args;

    LocalText() = default;
    explicit LocalText(int textId, std::vector<std::string> fill = {}) : id(textId), args(std::move(fill)) {}
    bool Empty() const { return id == 0; }
    bool operator==(const LocalText&) const = default;
};
