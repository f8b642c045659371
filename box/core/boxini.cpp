/*
 * Thin wrappers over the platform ini reader and writer that take key views, log dropped writes at
 * debug level, and store booleans as the texts "true" and "false".
 */
#include "box/core/boxini.h"

#include "box/core/applog.h"
#include "platform/ini.h"

using namespace Qt::StringLiterals;

namespace app {

QString readIni(const QString &file, QStringView key)
{
    return platform::ini::read(file, key.toString());
}

void writeIni(const QString &file, QStringView key, const QString &value)
{
    const auto result = platform::ini::write(file, key.toString(), value);
    if (result != platform::ini::WriteResult::Ok)
        qCDebug(lcApp) << "ini write dropped:" << file << key;
}

bool readIniBool(const QString &file, QStringView key)
{
    const QString v = readIni(file, key);
    // A missing key reads as true; any other text but exactly "true", such as "1" or "TRUE", reads
    // as false.
    return v.isEmpty() || v == u"true"_s;
}

void writeIniBool(const QString &file, QStringView key, bool flag)
{
    writeIni(file, key, flag ? u"true"_s : u"false"_s);
}

} // namespace app
