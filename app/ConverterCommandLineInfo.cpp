// The command-line parser: a two-state machine (idle, or a one-letter switch awaiting its value) and
// prefix matching against the option table.
#include "app/ConverterCommandLineInfo.h"

#include <cstring>

const OptionRow kOptionTable[] = {
    {kOptionSource, "#~def~#"}, {kOptionInput, "i"},  {kOptionTarget, "o"}, {kOptionTargetRoot, "r"},
    {kOptionFormat, "t"},       {0, ""},
};

CConverterCommandLineInfo::CConverterCommandLineInfo(const OptionRow* optionTable) : m_pOptionTable(optionTable) {}

void CConverterCommandLineInfo::Refuse(const std::string& param)
{
    m_bError = true;
    m_strError = "-" + param;
    m_valueDue = m_bAwaitingValue ? "-" + m_strPending : std::string();
}

// Rows are tried from the top; the first that applies acts:
//   switch, awaiting a value        -> refused; still awaiting, so a following bare argument is the value
//   switch, one character, last     -> refused
//   switch, one character           -> pending = the letter; awaiting
//   switch, any other length        -> RecordOption (name and value written together, "-ia.avi")
//   bare, awaiting a value          -> pending += the argument; idle; RecordOption (pending)
//   bare, idle                      -> pending = default key + the argument; RecordOption (pending)
void CConverterCommandLineInfo::ParseParam(const std::string& param, bool isSwitch, bool isLast)
{
    if (isSwitch) {
        if (m_bAwaitingValue) {
            Refuse(param);
        } else if (param.size() == 1 && isLast) {
            Refuse(param);
        } else if (param.size() == 1) {
            m_strPending = param;
            m_bAwaitingValue = true;
        } else {
            RecordOption(param);
        }
    } else if (m_bAwaitingValue) {
        m_strPending += param;
        m_bAwaitingValue = false;
        RecordOption(m_strPending);
    } else {
        m_strPending = std::string(kDefaultKey) + param;
        RecordOption(m_strPending);
    }
}

bool CConverterCommandLineInfo::RecordOption(const std::string& text)
{
    for (const OptionRow* row = m_pOptionTable; row->id != 0; ++row) {
        const size_t n = std::strlen(row->name);
        if (text.size() >= n && text.compare(0, n, row->name) == 0) m_options.push_back({row->id, text.substr(n)});
    }
    return true;
}

bool CConverterCommandLineInfo::GetOption(int32_t id, std::string* value) const
{
    for (const ParsedOption& o : m_options)
        if (o.id == id) {
            *value = o.value;
            return true;
        }
    return false;
}

bool CConverterCommandLineInfo::GetOptionList(int32_t id, std::vector<std::string>* list) const
{
    bool appended = false;
    for (const ParsedOption& o : m_options)
        if (o.id == id) {
            list->push_back(o.value);
            appended = true;
        }
    return appended;
}

std::optional<std::string> CConverterCommandLineInfo::GetOptionSwitch(int32_t id) const
{
    for (const OptionRow* row = m_pOptionTable; row->id != 0; ++row)
        if (row->id == id) return "-" + std::string(row->name);
    return std::nullopt;
}

void ParseCommandLine(CConverterCommandLineInfo& info, int argc, const char* const* argv)
{
    bool ended = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i] ? argv[i] : "";
        // The usual end of options, so a file whose name begins with "-" can be named.
        if (!ended && std::strcmp(arg, "--") == 0) {
            ended = true;
            continue;
        }
        const bool isSwitch = !ended && arg[0] == '-';
        info.ParseParam(isSwitch ? arg + 1 : arg, isSwitch, i == argc - 1);
    }
}

bool IsCommandLineSwitch(const std::string& param)
{
    for (const OptionRow* row = kOptionTable; row->id != 0; ++row) {
        if (row->id == kOptionSource) continue;
        const size_t n = std::strlen(row->name);
        if (param.size() >= n && param.compare(0, n, row->name) == 0) return true;
    }
    return false;
}
