#pragma once

#include <QMap>
#include <QString>

namespace launcher {

// The interface-language texts of the edition (the LANGUAGE resource), by line number.
class LauncherLanguage final
{
public:
    // The compiled-in LANGUAGE resource.
    static const QString kResource;

    LauncherLanguage() = default;

    // Takes code as the language code and reads the UTF-16LE resource (byte-order mark, CR LF
    // lines) into the table; a missing resource leaves every text empty.
    void load(const QString &code, const QString &resource = kResource);

    // The line with its first backslash-n turned into CR LF; empty when the line is absent.
    QString text(int line) const;
    // The language code; "en_us" while none is set.
    QString code() const;
    int lineCount() const { return static_cast<int>(m_texts.size()); }

private:
    QString m_code;
    QMap<int, QString> m_texts;
};

} // namespace launcher
