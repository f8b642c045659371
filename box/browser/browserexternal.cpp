/*
 * Builds the script that gives a page its window.external and receives that object's calls over
 * the web channel. shimScript wraps Qt's qwebchannel.js and the name list in one function; each
 * generated method reduces its arguments to texts, numbers, booleans or null and sends them to
 * call(), and a replaced window.close reaches close(). call() maps those values to ints, texts,
 * booleans or invalid QVariants, reverses them with scriptArgsFromPageOrder and hands them to the
 * browser's invokeByName.
 */
#include "box/browser/browserexternal.h"

#include "box/browser/browserinterface.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

using namespace Qt::StringLiterals;

namespace base {

IBrowserExternal::IBrowserExternal(IBrowserVirtrulBase *browser, QObject *parent)
    : QObject(parent)
    , m_browser(browser)
{
}

QString IBrowserExternal::shimScript(const QStringList &names)
{
    // The channel client comes from Qt's resource; without it an empty script is returned, so the
    // page gets no window.external.
    QFile channelScript(u":/qtwebchannel/qwebchannel.js"_s);
    if (!channelScript.open(QIODevice::ReadOnly))
        return QString();
    // JSON gives each name as a JavaScript string literal, e.g. ["a","b"], so the list can be
    // pasted straight into the script as an array.
    const QString nameList = QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
    // Everything stays inside one function scope so the page sees only window.external; calls
    // made before the channel is up wait in order.
    return u"(function(){\n"_s + QString::fromUtf8(channelScript.readAll()) + uR"(
var names = )"_s
        + nameList + uR"(;
var target = null, waiting = [];
function send(name, args) { if (target) target.call(name, args); else waiting.push([name, args]); }
function closeWindow() { if (target) target.close(); else waiting.push(null); }
function value(v) {
  var t = typeof v;
  return (t === 'string' || t === 'number' || t === 'boolean') ? v : null;
}
var ext = {};
names.forEach(function (name) {
  ext[name] = function () {
    var args = [];
    for (var i = 0; i < arguments.length; ++i) args.push(value(arguments[i]));
    send(name, args);
  };
});
Object.freeze(ext);
try { Object.defineProperty(window, 'external', { value: ext, writable: false, configurable: false }); }
catch (e) { window.external = ext; }
try { window.close = closeWindow; } catch (e) {}
if (typeof qt === 'undefined' || !qt.webChannelTransport) return;
new QWebChannel(qt.webChannelTransport, function (channel) {
  target = channel.objects.external;
  var pending = waiting; waiting = [];
  pending.forEach(function (c) { if (c) target.call(c[0], c[1]); else target.close(); });
});
})();
)"_s;
}

void IBrowserExternal::call(const QString &name, const QVariantList &args)
{
    QVariantList typed;
    for (const QVariant &arg : args) {
        // Numbers arrive as doubles; a whole number is an integer argument as the page meant.
        if (arg.typeId() == QMetaType::Double) {
            const double number = arg.toDouble();
            // A whole number within int range becomes an int: 3.0 gives 3, while 2.5, 1e10, NaN
            // and infinity each become a null argument.
            if (std::isfinite(number) && std::trunc(number) == number
                && std::fabs(number) <= 2147483647.0)
                typed.append(static_cast<int>(number));
            else
                typed.append(QVariant());
        } else if (arg.typeId() == QMetaType::QString || arg.typeId() == QMetaType::Bool
                   || arg.typeId() == QMetaType::Int || arg.typeId() == QMetaType::LongLong) {
            // Texts, booleans and ints pass as they are; a 64-bit integer is narrowed to an int
            // argument.
            typed.append(arg.typeId() == QMetaType::LongLong ? QVariant(arg.toInt()) : arg);
        } else {
            typed.append(QVariant());
        }
    }
    // Without a browser the call is dropped; an unknown name is refused inside invokeByName.
    if (m_browser)
        m_browser->invokeByName(name, scriptArgsFromPageOrder(typed));
}

// With no handler set, the page's close request does nothing.
void IBrowserExternal::close()
{
    if (m_closeHandler)
        m_closeHandler();
}

} // namespace base
