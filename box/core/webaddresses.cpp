#include "box/core/webaddresses.h"

#include "box/core/publisherhosts.h"

using namespace Qt::StringLiterals;

namespace app::web {
namespace {

QString onHost(const QString &host, QStringView path, const QStringList &values)
{
    return u"http://"_s + host + fillTemplate(path, values);
}

} // namespace

QString fillTemplate(QStringView pageTemplate, const QStringList &values)
{
    QString out;
    // next counts the placeholders filled so far; from is where the still unscanned part of the
    // template starts.
    qsizetype next = 0;
    qsizetype from = 0;
    for (qsizetype at = pageTemplate.indexOf(u"%s"); at >= 0;
         at = pageTemplate.indexOf(u"%s", from)) {
        out += pageTemplate.sliced(from, at - from);
        // Placeholders beyond the values fill as empty and extra values are ignored: "a=%s&b=%s"
        // with {"1"} gives "a=1&b=".
        out += next < values.size() ? values.at(next) : QString();
        ++next;
        from = at + 2;
    }
    out += pageTemplate.sliced(from);
    return out;
}

QString timePageAddress()
{
    return onHost(webHost(), kTimePath, {});
}

QString aboutPageAddress(const QString &language, const QString &version, const QString &gameId)
{
    return onHost(updateHost(), kAboutPath, {language, version, gameId});
}

QString upgradePageAddress(const QString &language, const QString &version, const QString &gameId,
                           const QString &hasSkip)
{
    return onHost(updateHost(), kUpgradePagePath, {language, version, gameId, hasSkip});
}

QString upgradeAddress(const QString &language, const QString &version, const QString &gameId,
                       const QString &chrome)
{
    return onHost(updateHost(), kUpgradePath, {language, version, gameId, chrome});
}

QString playerServiceAddress(const QString &uid, const QString &channel, const QString &language,
                             const QString &gameCode, const QString &version)
{
    return onHost(playerHost(), kPlayerPath, {uid, channel, language, gameCode, version});
}

} // namespace app::web
