// The string table: every user-visible text by id, in English and Japanese.
#pragma once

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

// printf-style filling of one "%s" or "%d" text.
std::string FormatString(int id, const std::string& arg);
