#pragma once

#include <QString>

// The publisher's hosts as this build knows them: the values configured at build time, moved at
// run time by hosts.ini or $KORVATH_HOSTS (platform::hosts).
namespace app {

QString pageHost();
QString webHost();
QString playerHost();
QString updateHost();
// host[:port] of the statistics collector (port 80 when absent).
QString statisticsHost();
QString cookieDomain();

} // namespace app
