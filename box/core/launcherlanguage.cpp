/*
 * Loads the edition's UTF-16LE language resource into a table keyed by zero-based line number.
 * Each load() replaces both the code and the whole table.
 */
#include "box/core/launcherlanguage.h"

#include "box/core/applog.h"

#include <QFile>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace launcher {

const QString LauncherLanguage::kResource = u":/box/LANGUAGE"_s;

void LauncherLanguage::load(const QString &code, const QString &resource)
{
    m_code = code;
    m_texts.clear();
    QFile file(resource);
    if (!file.open(QIODevice::ReadOnly)) {
        qCDebug(lcApp) << "no language resource" << resource;
        return;
    }
    // The decoder drops the byte-order mark in front of line 0.
    QStringDecoder decode(QStringConverter::Utf16LE);
    const QString all = decode(file.readAll());
    // Only CR LF splits lines, so a lone LF stays inside its line; a trailing CR LF adds a final
    // empty line that lineCount counts.
    const QStringList lines = all.split(u"\r\n"_s);
    for (qsizetype i = 0; i < lines.size(); ++i)
        m_texts.insert(static_cast<int>(i), lines.at(i));
}

QString LauncherLanguage::text(int line) const
{
    QString t = m_texts.value(line);
    // Only the first backslash-n is replaced; later ones stay literal.
    const qsizetype at = t.indexOf(u"\\n"_s);
    if (at >= 0)
        t.replace(at, 2, u"\r\n"_s);
    return t;
}

QString LauncherLanguage::code() const
{
    return m_code.isEmpty() ? u"en_us"_s : m_code;
}

} // namespace launcher
