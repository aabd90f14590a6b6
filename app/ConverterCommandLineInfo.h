// The command line: an option table, a parser fed one argument at a time, and the options it recorded.
// Only "-" begins a switch; an argument starting with "/" is an absolute path like any bare argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct OptionRow {
    int32_t id;     // 0 ends the table
    char name[12];  // the letters after "-", or the key bare arguments are recorded under
};

constexpr int32_t kOptionSource = 1;      // a bare argument
constexpr int32_t kOptionInput = 2;       // -i: the source when no bare argument is given
constexpr int32_t kOptionTarget = 3;      // -o: the target file
constexpr int32_t kOptionTargetRoot = 4;  // -r: the target root directory
constexpr int32_t kOptionFormat = 5;      // -t: the TargetFormat, 0 to 5
inline constexpr const char* kDefaultKey = "#~def~#";

// The rows above, in that order, and the ending row.
extern const OptionRow kOptionTable[];

struct ParsedOption {
    int32_t id;
    std::string value;
};

class CConverterCommandLineInfo {
public:
    explicit CConverterCommandLineInfo(const OptionRow* optionTable);
    virtual ~CConverterCommandLineInfo() = default;

    // One argument, its switch character already removed when isSwitch. See the state table in the source.
    virtual void ParseParam(const std::string& param, bool isSwitch, bool isLast);
    // Records (id, rest of text) for every row whose name is a prefix of text; a text that matches no row
    // records nothing. Always true.
    bool RecordOption(const std::string& text);
    // The first value recorded under id.
    bool GetOption(int32_t id, std::string* value) const;
    // Appends every value recorded under id, in order; true when at least one was appended.
    bool GetOptionList(int32_t id, std::vector<std::string>* list) const;
    // "-" and the row's name, for error texts; nothing for an id the table lacks.
    std::optional<std::string> GetOptionSwitch(int32_t id) const;

    const OptionRow* m_pOptionTable;
    bool m_bError = false;     // a parameter was refused; never reset
    std::string m_strError;    // "-" and the last refused parameter
    // Why it was refused: "-" and the switch whose value was due where it stood; "" for a lone switch
    // that ended the command line without its value.
    std::string m_valueDue;
    std::string m_strPending;  // a switch waiting for its value, or the default key and a bare argument
    bool m_bAwaitingValue = false;
    std::vector<ParsedOption> m_options;

private:
    void Refuse(const std::string& param);
};

// Feeds argv[1] .. argv[argc - 1] to the parser in order.
// Every argument in order, a "-" switch or bare; after "--" every argument is bare.
void ParseCommandLine(CConverterCommandLineInfo& info, int argc, const char* const* argv);
// Whether a switch (its text after the "-") begins with the name of a row of kOptionTable.
bool IsCommandLineSwitch(const std::string& param);
