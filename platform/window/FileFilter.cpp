// The "label|patterns||" filter text of the file dialogs, split for toolkits that want it in pieces.
#include "platform/window/WindowSystem.h"

// Cuts the text at each bar, pairs the fields as label and patterns, and cuts the patterns at
// semicolons. "Text|*.txt;*.log||" gives four fields, the last two empty, and so one entry with
// two patterns.
std::vector<FileFilter> ParseFileFilter(const std::string& filter)
{
    std::vector<std::string> fields;
    size_t start = 0;
    // Including the end position yields the empty field after a final bar.
    while (start <= filter.size()) {
        const size_t bar = filter.find('|', start);
        const size_t end = bar == std::string::npos ? filter.size() : bar;
        fields.push_back(filter.substr(start, end - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    std::vector<FileFilter> result;
    // A last label without a patterns field is dropped.
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        if (fields[i].empty() && fields[i + 1].empty()) break;
        FileFilter f;
        f.label = fields[i];
        size_t p = 0;
        const std::string& patterns = fields[i + 1];
        while (p <= patterns.size()) {
            const size_t semi = patterns.find(';', p);
            const size_t end = semi == std::string::npos ? patterns.size() : semi;
            // Empty pieces, as in "a;;b", are skipped.
            if (end > p) f.patterns.push_back(patterns.substr(p, end - p));
            if (semi == std::string::npos) break;
            p = semi + 1;
        }
        result.push_back(std::move(f));
    }
    return result;
}
