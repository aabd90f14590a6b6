// Fuzz target: arbitrary bytes as a command line (arguments separated by NUL bytes) through the parser.
#include "app/ConverterCommandLineInfo.h"
#include "tests/fuzz/FuzzTargets.h"

#include <cstdlib>
#include <string>
#include <vector>

int FuzzCommandLine(const uint8_t* data, size_t size)
{
    std::vector<std::string> args{"zelmar"};
    std::string current;
    for (size_t i = 0; i < size && args.size() < 256; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
        }
    }
    args.push_back(current);
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    CConverterCommandLineInfo info(kOptionTable);
    ParseCommandLine(info, static_cast<int>(argv.size()), argv.data());
    // Whatever was recorded carries a known id, and a refusal always names the refused parameter.
    for (const ParsedOption& o : info.m_options)
        if (o.id < kOptionSource || o.id > kOptionFormat) std::abort();
    if (info.m_bError && info.m_strError.empty()) std::abort();
    std::string value;
    std::vector<std::string> list;
    info.GetOption(kOptionFormat, &value);
    info.GetOptionList(kOptionSource, &list);
    return 0;
}
