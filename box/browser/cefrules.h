#pragma once

#include <QString>
#include <QVariantList>

#include <cstdint>
#include <map>
#include <vector>

// The rules of the Chromium engine that need no browser: the cookie folder name, the "cookie="
// sections of --COOKIES, the script shim and the script-call description of notification 3608.
namespace base {

// The shared cookie folder of the box's own pages (--GAMETYPE "box").
inline constexpr char16_t kCefSharedCookieName[] = u"Pelora";
inline constexpr char16_t kCefGameTypeBox[] = u"box";

struct CefCookieName
{
    QString name;
    // Chosen by --GAMETYPE "box": the folder is shared and never emptied.
    bool shared = false;
};

// --CEFCOOKIEPATH when it is a plain folder name, else "Pelora" for --GAMETYPE "box", else the
// process id. An empty value or one that could leave the cookie folder (a separator, "." or "..")
// counts as absent: the folder under it gets emptied.
CefCookieName cefCookieName(const QString &cookiePath, const QString &gameType, std::int64_t pid);

// The cookie name handed on with a new window (3605): --CEFCOOKIEPATH, or the process id when it
// is empty (or not a plain folder name).
QString cefNewWindowCookieName(const QString &cookiePath, std::int64_t pid);

bool isPlainFolderName(const QString &name);

struct CefCookieSection
{
    QString address; // the text before the first ";"
    QString text;    // the whole section
};

// Splits a cookie definition text at every "cookie="; empty sections are left out.
std::vector<CefCookieSection> cefCookieSections(const QString &cookies);

// "var external; if(!external)external={};" and one forwarding function per call name, in name
// order, each declaring the native function of the same name.
QString cefScriptShim(const std::map<QString, std::int32_t> &callNames);

// Reads a 3608 description: the method name and its arguments in the order the page wrote them
// ("string" -> QString, "int" -> int, "bool" -> true exactly for "true", anything else -> an
// invalid QVariant). False when the text names no method.
bool cefParseScriptCall(const QString &description, QString *name, QVariantList *pageOrder);

} // namespace base
