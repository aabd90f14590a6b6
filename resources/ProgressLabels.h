// The labels of the progress window's three time texts, shared by its template and by the terminal's
// progress line, so both say the same in either language.
#pragma once

#include "resources/StringTable.h"

// The label of res::kElapsedText, kRemainingText or kTotalText, with the blank the window shows before
// its colon; "" for any other id.
const char* ProgressTimeLabel(int controlId, Language language);
