// The format list of the help texts.
#include "app/FormatHelp.h"

#include "engine/TargetFormats.h"

namespace {

// The columns a terminal gives the UTF-8 text: one for each ASCII character, two for any other, as every
// character of the Japanese texts is a wide one.
size_t HelpColumns(const std::string& text)
{
    size_t columns = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80)
            columns += 1;
        else if (byte >= 0xC0)  // the lead byte of a character that is not ASCII
            columns += 2;
    }
    return columns;
}

}  // namespace

std::string FormatListHelp(Language language, const std::string& lead, const std::string& indent)
{
    const bool japanese = language == Language::Japanese;
    const std::string mark = japanese ? "、" : ",";
    const std::string gap = japanese ? "" : " ";
    std::string list = lead;
    size_t column = HelpColumns(lead.substr(lead.rfind('\n') + 1));
    for (int i = 0; i < kTargetFormatCount; ++i) {
        const TargetFormatRow& row = kTargetFormats[i];
        std::string item = std::to_string(row.commandLineNumber) + " " + HelpNameOf(row, language);
        if (i + 1 < kTargetFormatCount) item += mark;
        if (i > 0 && column + HelpColumns(gap + item) > kHelpColumns) {
            list += "\n" + indent;
            column = HelpColumns(indent);
        } else if (i > 0) {
            list += gap;
            column += HelpColumns(gap);
        }
        list += item;
        column += HelpColumns(item);
    }
    return list;
}
