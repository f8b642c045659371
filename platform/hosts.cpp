#include "platform/hosts.h"

#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/log.h"

using namespace Qt::StringLiterals;

namespace platform::hosts {
namespace {

// A host value ends up inside addresses and headers: it must be one printable word.
bool acceptable(const QString &key, const QString &value)
{
    for (QChar c : value) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F)
            return false;
    }
    // Only the patcher's web host carries a scheme; the others are host[:port].
    if (key == u"patcherweb"_s)
        return value.startsWith(u"http://"_s) || value.startsWith(u"https://"_s);
    return !value.contains(u'/') && !value.contains(u'@') && !value.contains(u'?')
        && !value.contains(u'#');
}

} // namespace

QString overrideFile()
{
    const QString fromEnv = qEnvironmentVariable("KORVATH_HOSTS");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return folders::program() + u"/hosts.ini"_s;
}

QString value(const QString &key, const QString &builtIn)
{
    const QString v = ini::read(overrideFile(), key, u"hosts"_s);
    if (v.isEmpty())
        return builtIn;
    if (!acceptable(key, v)) {
        qCWarning(lcPlatform) << "host value refused for" << key << ":" << v;
        return builtIn;
    }
    return v;
}

} // namespace platform::hosts
