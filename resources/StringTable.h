// The string table: every user-visible text by id, in English and Japanese.
#pragma once

#include "resources/LocalText.h"

#include <initializer_list>
#include <string>
#include <vector>

enum class Language { English, Japanese };

// Japanese when the first of LANGUAGE, LC_ALL, LC_MESSAGES, LANG that is set and not empty begins with "ja".
Language CurrentLanguage();

// The text of id in the language; "" for an unknown id.
const char* LoadString(int id, Language language);
inline const char* LoadString(int id) { return LoadString(id, CurrentLanguage()); }

// Every id the table holds, ascending.
std::vector<int> StringIds();

// The text with its "%s" replaced by arg, as printf fills a text with one "%s".
std::string FormatString(int id, const std::string& arg);
std::string FormatString(int id, const std::string& arg, Language language);
// The text with its "%s" placeholders replaced by the arguments, in order.
std::string FormatStrings(int id, std::initializer_list<std::string> args, Language language);
inline std::string FormatStrings(int id, std::initializer_list<std::string> args)
{
    return FormatStrings(id, args, CurrentLanguage());
}
// The text with its "%d" placeholders replaced by the numbers, in order.
std::string FormatNumbers(int id, std::initializer_list<int> numbers, Language language);
inline std::string FormatNumbers(int id, std::initializer_list<int> numbers)
{
    return FormatNumbers(id, numbers, CurrentLanguage());
}
// The text in the language with its placeholders filled, in order; "" for an empty one.
std::string Render(const LocalText& text, Language language);
inline std::string Render(const LocalText& text) { return Render(text, CurrentLanguage()); }
