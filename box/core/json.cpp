/*
 * Wraps an nlohmann ordered_json value so the box can read and write named members as QString,
 * with strings crossing as UTF-8. Every named read goes through has(), which also checks that the
 * value is an object, so a document holding an array or a scalar answers each name as missing.
 * Every setter first turns a non-object value into an empty object, dropping what it held. Parsing
 * never throws: text that is not JSON gives an empty object flagged invalid.
 */
#include "box/core/json.h"

#include "platform/text.h"

#include <cmath>

namespace json {
namespace {

// Member names become their UTF-8 bytes, so lookups compare byte for byte and are case-sensitive.
std::string key(const QString &name)
{
    return name.toStdString();
}

QString fromStd(const std::string &s)
{
    // Built from data and size, not from a C string, so embedded NUL bytes survive.
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The Base64 text has CR LF every 76 characters; inside a JSON string they are escaped by the
// serialiser and read back by the decoder, which skips them.
std::string encoded(const QString &value)
{
    return platform::text::base64EncodeText(value).toStdString();
}

} // namespace

Document::Document()
    : m_value(nlohmann::ordered_json::object())
{
}

Document::Document(nlohmann::ordered_json value, bool valid)
    : m_value(std::move(value))
    , m_valid(valid)
{
}

Document Document::parse(const QString &text)
{
    // With exceptions off, bad text gives a discarded value instead of a throw, which is tested
    // next.
    nlohmann::ordered_json value
        = nlohmann::ordered_json::parse(text.toStdString(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return Document(nlohmann::ordered_json::object(), false);
    return Document(std::move(value), true);
}

bool Document::has(const QString &name) const
{
    return m_value.is_object() && m_value.contains(key(name));
}

bool Document::isNull(const QString &name) const
{
    // has() must come first: the const operator[] of nlohmann is not defined for a missing key.
    return has(name) && m_value[key(name)].is_null();
}

QString Document::get(const QString &name) const
{
    if (!has(name))
        return QString();
    const nlohmann::ordered_json &v = m_value[key(name)];
    if (v.is_string())
        return fromStd(v.get_ref<const std::string &>());
    if (v.is_null())
        return QString();
    // Numbers, booleans, objects and arrays in their JSON spelling.
    return fromStd(v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

QString Document::getJson(const QString &name) const
{
    if (!has(name))
        return QString();
    const nlohmann::ordered_json &v = m_value[key(name)];
    if (v.is_null())
        return QString();
    // Unlike get(), a string keeps its JSON quotes and escapes: a member holding abc reads as
    // "abc", quotes included.
    return fromStd(v.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

QString Document::getDecoded(const QString &name) const
{
    const QString text = get(name);
    if (text.isEmpty())
        return QString();
    // Decoding runs on get()'s text, so a number member is decoded from its digits.
    return platform::text::base64DecodeText(text);
}

Document Document::member(const QString &name) const
{
    if (!has(name))
        return Document();
    const nlohmann::ordered_json &v = m_value[key(name)];
    if (!v.is_object() && !v.is_array())
        return Document();
    // The member is copied, so changes to the returned document never reach this one.
    return Document(v, true);
}

void Document::set(const QString &name, const QString &value, bool base64)
{
    if (!m_value.is_object())
        m_value = nlohmann::ordered_json::object();
    // An empty value stays empty even with base64 on, which matches getDecoded returning empty for
    // empty.
    m_value[key(name)] = (base64 && !value.isEmpty()) ? encoded(value) : value.toStdString();
}

void Document::setNumber(const QString &name, double value)
{
    if (!m_value.is_object())
        m_value = nlohmann::ordered_json::object();
    double whole = 0;
    // Whole values below 9e15 in magnitude, where a double still holds every integer exactly, are
    // stored as integers: 42.0 serialises as 42, while 42.5, infinity and NaN stay doubles.
    if (std::modf(value, &whole) == 0.0 && std::fabs(value) < 9.0e15)
        m_value[key(name)] = static_cast<long long>(value);
    else
        m_value[key(name)] = value;
}

void Document::setBool(const QString &name, bool value)
{
    if (!m_value.is_object())
        m_value = nlohmann::ordered_json::object();
    m_value[key(name)] = value;
}

void Document::setMember(const QString &name, const Document &value)
{
    if (!m_value.is_object())
        m_value = nlohmann::ordered_json::object();
    m_value[key(name)] = value.m_value;
}

void Document::remove(const QString &name)
{
    // Erasing a name that is not there does nothing.
    if (m_value.is_object())
        m_value.erase(key(name));
}

QString Document::serialize() const
{
    // Invalid UTF-8 cannot come from QString; replace keeps the serialiser from throwing anyway.
    return fromStd(m_value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace json
