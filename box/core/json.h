#pragma once

#include <QString>

#include <nlohmann/json.hpp>

// The box's JSON helper: a document of named members, read and written as wide strings, plain
// or as Base64 of the value's UTF-8 bytes, serialised with its members in insertion order. Page
// answers and the texts between tasks are built with it.
namespace json {

class Document final
{
public:
    // An empty object.
    Document();
    // Parses text; text that is not JSON gives an empty object (isValid() false).
    static Document parse(const QString &text);

    bool isValid() const { return m_valid; }
    bool isObject() const { return m_value.is_object(); }
    bool has(const QString &name) const;
    // True when the member exists and is null.
    bool isNull(const QString &name) const;

    // The member as text: a string as it is, a number or boolean in its JSON spelling, an object
    // or array serialised; a missing or null member reads as empty.
    QString get(const QString &name) const;
    // The member written as JSON text (a string keeps its quotes); a missing or null member
    // reads as empty.
    QString getJson(const QString &name) const;
    // The member's text read as Base64 of UTF-8 bytes; empty stays empty.
    QString getDecoded(const QString &name) const;
    // A member object or array as a document of its own (empty object when missing).
    Document member(const QString &name) const;

    // Sets a string member (replacing it in its place, or appending it), optionally stored as the
    // Base64 text of its UTF-8 bytes; an empty value is stored empty either way.
    void set(const QString &name, const QString &value, bool base64 = false);
    void setNumber(const QString &name, double value);
    void setBool(const QString &name, bool value);
    void setMember(const QString &name, const Document &value);
    void remove(const QString &name);

    // Compact JSON text, members in insertion order.
    QString serialize() const;

    const nlohmann::ordered_json &value() const { return m_value; }
    nlohmann::ordered_json &value() { return m_value; }

private:
    explicit Document(nlohmann::ordered_json value, bool valid);

    nlohmann::ordered_json m_value;
    bool m_valid = true;
};

} // namespace json
