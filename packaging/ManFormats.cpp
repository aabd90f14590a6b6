// zelmar-man-formats: prints the list of -t FORMAT numbers for zelmar(1), in man macros, from the format
// table, so the manual page names the formats as the programs do. Run at build time only.
#include "engine/TargetFormats.h"

#include <cstdio>
#include <string>

namespace {

// Backslashes and hyphens as roff wants them in running text.
std::string Escape(const char* text)
{
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) out += *c == '\\' ? "\\e" : *c == '-' ? "\\-" : std::string(1, *c);
    return out;
}

}  // namespace

int main()
{
    for (const TargetFormatRow& row : kTargetFormats) {
        std::string text = Escape(row.helpName.english);
        if (row.reference)
            text += " (the frames go into segment files beside it)";
        else if (row.aviType == 2)
            text += " (OpenDML)";
        else if (row.aviType == kNoAvi)
            text += " (the frames alone, named \".dv\"; only the audio the frames carry)";
        std::printf("%s\n.B %d\n%s\n", &row == kTargetFormats ? ".TP 4" : ".TP", row.commandLineNumber, text.c_str());
    }
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
