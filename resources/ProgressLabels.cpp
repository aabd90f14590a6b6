// Progress time labels.
#include "resources/ProgressLabels.h"

#include "resources/ResourceIds.h"

// Picks a string literal by control id and language, so the pointer stays valid for the whole
// program and the caller frees nothing.
const char* ProgressTimeLabel(int controlId, Language language)
{
    const bool japanese = language == Language::Japanese;
    switch (controlId) {
    case res::kElapsedText: return japanese ? "経過時間 " : "Elapsed Time ";
    case res::kRemainingText: return japanese ? "残り時間 " : "Remaining Time ";
    case res::kTotalText: return japanese ? "合計時間 " : "Total Time ";
    default: return "";
    }
}
