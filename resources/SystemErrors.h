// The system's reason for a failed file operation, in the user's language, for the line a failure
// message adds under its own text ("clip-KDV.avi: No space left on device").
#pragma once

#include "resources/StringTable.h"

#include <string>

// The reason for an error number: the usual errno values and the file checks' own findings
// (platform/system/FileErrors.h) in both languages, any other as the C library says it.
std::string SystemErrorText(int error, Language language);
inline std::string SystemErrorText(int error) { return SystemErrorText(error, CurrentLanguage()); }
