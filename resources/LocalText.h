// A text of the string table with the words that fill its "%s" placeholders: how the layers below the run
// say something to the user without choosing its words or its language.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

struct LocalText {
    int id = 0;  // a string id (resources/ResourceIds.h); 0: nothing to say
    std::vector<std::string> args;
    // Texts of the table inside this one, rendered in its language: phrases[i], when it is not empty, fills
    // placeholder i instead of args[i] ("audio stream 1", "3 chunks are lost", a reason after a parameter).
    std::vector<LocalText> phrases;

    LocalText() = default;
    explicit LocalText(int textId, std::vector<std::string> fill = {}) : id(textId), args(std::move(fill)) {}
    bool Empty() const { return id == 0; }
    // This text with phrase in placeholder at.
    LocalText With(size_t at, LocalText phrase) const
    {
        LocalText text = *this;
        if (text.phrases.size() <= at) text.phrases.resize(at + 1);
        text.phrases[at] = std::move(phrase);
        return text;
    }
    bool operator==(const LocalText&) const = default;
};
