// CJsonValue over nlohmann's JSON, whose ordered objects keep the members in the order they were set.
#include "app/JsonValue.h"

#include <nlohmann/json.hpp>

struct CJsonValue::Impl {
    nlohmann::ordered_json value;
};

CJsonValue::CJsonValue() : m_impl(std::make_unique<Impl>()) {}
CJsonValue::~CJsonValue() = default;
CJsonValue::CJsonValue(const CJsonValue& other) : m_impl(std::make_unique<Impl>(*other.m_impl)) {}
CJsonValue& CJsonValue::operator=(const CJsonValue& other)
{
    if (this != &other) *m_impl = *other.m_impl;
    return *this;
}
CJsonValue::CJsonValue(CJsonValue&&) noexcept = default;
CJsonValue& CJsonValue::operator=(CJsonValue&&) noexcept = default;

CJsonValue CJsonValue::Null() { return CJsonValue(); }

CJsonValue CJsonValue::Object()
{
    CJsonValue v;
    v.m_impl->value = nlohmann::ordered_json::object();
    return v;
}

CJsonValue CJsonValue::Array()
{
    CJsonValue v;
    v.m_impl->value = nlohmann::ordered_json::array();
    return v;
}

CJsonValue CJsonValue::String(const std::string& text)
{
    CJsonValue v;
    v.m_impl->value = text;
    return v;
}

CJsonValue CJsonValue::Number(int64_t n)
{
    CJsonValue v;
    v.m_impl->value = n;
    return v;
}

CJsonValue CJsonValue::Number(double n)
{
    CJsonValue v;
    v.m_impl->value = n;
    return v;
}

CJsonValue CJsonValue::Bool(bool b)
{
    CJsonValue v;
    v.m_impl->value = b;
    return v;
}

CJsonValue& CJsonValue::Set(const std::string& name, CJsonValue value)
{
    if (!m_impl->value.is_object()) m_impl->value = nlohmann::ordered_json::object();
    m_impl->value[name] = std::move(value.m_impl->value);
    return *this;
}

CJsonValue& CJsonValue::Append(CJsonValue value)
{
    if (!m_impl->value.is_array()) m_impl->value = nlohmann::ordered_json::array();
    m_impl->value.push_back(std::move(value.m_impl->value));
    return *this;
}

std::string CJsonValue::Text() const
{
    // A path need not be UTF-8: its stray bytes become U+FFFD instead of an error.
    return m_impl->value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}
