#pragma once

#include "box/browser/browserinterface.h"

#include <QLoggingCategory>
#include <QString>

#include <optional>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcBrowser)

// The script bridge's pure parts: the call table, the answer text and the checks that keep a page
// from steering the box.
namespace base::bridge {

struct CallRow
{
    const char16_t *name;
    std::int32_t number;
    ScriptHandler handler;
};
// Every row of the call table, in table order.
const std::vector<CallRow> &callTable();

// True for a plain JavaScript identifier or a dotted path of them ("QLX.gamebox.init"), and not
// one of the names that would evaluate their argument as script.
bool isCallbackName(const QString &name);
// The text as the body of a single-quoted JavaScript string literal.
QString escapeScriptText(const QString &text);
// "function('text')", or nullopt when the function name is refused.
std::optional<QString> formatAnswer(const QString &function, const QString &text);

// The page's argument at index (0 = the first the page wrote) when it is a text; nullopt when
// missing, null or of another type.
std::optional<QString> textArgument(const ScriptArgs &args, int index = 0);

// One cookie of a cookie definition text: the address of its section and "name=value".
struct CookieItem
{
    QString address;
    QString cookie;
};
std::vector<CookieItem> parseCookieDefinition(const QString &definition);

// True for an absolute http or https address with a host.
bool isWebAddress(const QString &address);
// True for an address a page may open a window, a pop-up or a tab for: a web address, or the
// blank page a script fills itself. Anything else (file:, data:, javascript:, a scheme some
// program handles) would show what the page could not load itself, or start that program.
bool isNewWindowAddress(const QString &address);
// Opens an http/https address in the user's default browser; anything else is refused and logged
// (an address from a page must never start a local program).
bool openInDefaultBrowser(const QString &address);

} // namespace base::bridge
