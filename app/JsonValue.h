// A JSON value built up in the order it is written, and written out: the one place zelmar-convert's JSON
// output goes through, so the library that escapes and writes it stays behind this class.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class CJsonValue {
public:
    static CJsonValue Null();
    static CJsonValue Object();
    static CJsonValue Array();
    static CJsonValue String(const std::string& text);  // bytes that are no UTF-8 are written as U+FFFD
    static CJsonValue Number(int64_t n);
    static CJsonValue Number(double n);
    static CJsonValue Bool(bool b);

    CJsonValue();  // null
    ~CJsonValue();
    CJsonValue(const CJsonValue& other);
    CJsonValue& operator=(const CJsonValue& other);
    CJsonValue(CJsonValue&&) noexcept;
    CJsonValue& operator=(CJsonValue&&) noexcept;

    // An object's member, after those set before it (a name set again keeps its place).
    CJsonValue& Set(const std::string& name, CJsonValue value);
    // An array's next element.
    CJsonValue& Append(CJsonValue value);
    // Indented by two spaces a level, without a line break at the end.
    std::string Text() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
