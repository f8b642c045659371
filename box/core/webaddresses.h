#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Every address the box asks the publisher's services for, in one place. Page templates are
// filled by BoxSettings::buildPageAddress (page host, client path, version, channel and player
// type); each service address has its own host and rule below.
namespace app::web {

// Page templates (page host).
inline constexpr QStringView kLoginPage
    = u"/template/common_login.php?gameid=%s&lg=%s&page=%s&view=%s";
inline constexpr QStringView kMainPage = u"/template/main.php?lg=%s&gameid=%s&account=%s";
inline constexpr QStringView kGamePage = u"/template/game.php?lg=%s&gameid=%s&token=%s&ismain=%s";
inline constexpr QStringView kServerListPage = u"/template/serverlist.php?token=%s&lg=%s&gameid=%s";
inline constexpr QStringView kAccountsPage = u"/template/accounts.php?gameid=%s&lg=%s&page=%s";
inline constexpr QStringView kSmallLoadPage
    = u"/template/small_load.php?lg=%s&gameid=%s&token=%s&ismain=%s";
inline constexpr QStringView kPushMessagePage
    = u"/template/push_message.php?lg=%s&gameid=%s&token=%s&type=%s";

// Service paths.
inline constexpr QStringView kTimePath = u"/gamebox/time.php"; // web host
inline constexpr QStringView kAboutPath
    = u"/gamebox/update/about.php?lg=%s&version=%s&gameid=%s"; // update host
inline constexpr QStringView kUpgradePagePath
    = u"/gamebox/update/upgrade.php?lg=%s&version=%s&gameid=%s&hasskip=%s"; // update host
inline constexpr QStringView kUpgradePath
    = u"/gameboxnav/index.php/upgrade?lg=%s&version=%s&gameid=%s&chrome=%s"; // update host
inline constexpr QStringView kPlayerPath
    = u"/api/player.php?uid=%s&channel=%s&lang=%s&gamecode=%s&version=%s"; // player host
inline constexpr QStringView kCollectorPath = u"/mdata.php";               // statistics host, POST
// The companion tool's installer (web host).
inline constexpr QStringView kToolDownloadPath = u"/download/ZQSetup.exe";

// Fills each "%s" of the template, in order, with the next value (a missing value fills as
// empty). Only the template's own placeholders are filled: a value holding "%s" stays as it is.
QString fillTemplate(QStringView pageTemplate, const QStringList &values);

// The server time text.
QString timePageAddress();
// The about page.
QString aboutPageAddress(const QString &language, const QString &version, const QString &gameId);
// The upgrade dialog's page (hasSkip "1": the page offers to skip the version).
QString upgradePageAddress(const QString &language, const QString &version, const QString &gameId,
                           const QString &hasSkip);
// The upgrade answer (JSON).
QString upgradeAddress(const QString &language, const QString &version, const QString &gameId,
                       const QString &chrome);
// The player record and notice service.
QString playerServiceAddress(const QString &uid, const QString &channel, const QString &language,
                             const QString &gameCode, const QString &version);

} // namespace app::web
