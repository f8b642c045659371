/*
 * Each function asks platform::hosts for one named host, falling back to the build-time value of
 * the matching KORVATH_ macro; the name is the key looked up, such as "page" for pageHost.
 */
#include "box/core/publisherhosts.h"

#include "platform/hosts.h"

using namespace Qt::StringLiterals;

namespace app {

QString pageHost()
{
    return platform::hosts::value(u"page"_s, QStringLiteral(KORVATH_PAGE_HOST));
}

QString webHost()
{
    return platform::hosts::value(u"web"_s, QStringLiteral(KORVATH_WEB_HOST));
}

QString playerHost()
{
    return platform::hosts::value(u"player"_s, QStringLiteral(KORVATH_PLAYER_HOST));
}

QString updateHost()
{
    return platform::hosts::value(u"update"_s, QStringLiteral(KORVATH_UPDATE_HOST));
}

QString statisticsHost()
{
    return platform::hosts::value(u"statistics"_s, QStringLiteral(KORVATH_STATISTICS_HOST));
}

QString cookieDomain()
{
    return platform::hosts::value(u"cookie"_s, QStringLiteral(KORVATH_COOKIE_DOMAIN));
}

} // namespace app
