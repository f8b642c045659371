#pragma once

#include <QString>

#include <optional>

// The game records that travel between the box's windows as JSON text: the record a tab is
// opened from, and the game message a page reports for its running game. Plain functions of
// text, so what another process hands over is read in one place.
namespace task {

// A record the main window opens in a tab. Its members are Base64 text, except "server_sid",
// "groupid" and "token", which travel plain.
struct OpenGameRecord
{
    QString type; // "web", "box", "small", "game", ...
    QString kind; // "box" or "small" for those record types, else empty
    QString gameId;
    QString server; // "server_sid"
    // "service_area", or "name" when that is empty.
    QString title;
    // The title says that the game plays under the main account (neither a web game nor an
    // alternate's box or small game).
    bool mainAccount = false;
    int groupId = 0; // the leading number of "groupid"
    QString gameName;
    QString gameType;
    QString gameMessage; // "msginfo"
    QString loginText;   // "loginjs"
    QString cookieFolder;
    QString extraCookies; // "cookie"
    QString url;
    QString token;
};

OpenGameRecord readOpenGameRecord(const QString &text);

// A page's game message: each member is there only when the message carries it non-empty.
// "server_sid" travels plain, the others as Base64 text (a member that decodes to nothing is
// there, empty).
struct GameMessage
{
    std::optional<QString> server;
    std::optional<QString> gameId;
    std::optional<QString> language;
    std::optional<QString> url;
};

GameMessage readGameMessage(const QString &text);

} // namespace task
