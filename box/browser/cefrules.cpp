/*
 * Holds the Chromium engine's text rules, which need no library. It chooses and checks the cookie
 * folder name and splits a cookie text into per-address sections. It builds the script shim that
 * declares the native call functions and reads the JSON description of a page's script call.
 */
#include "box/browser/cefrules.h"

#include "box/browser/cefcontract.h"
#include "box/core/json.h"

using namespace Qt::StringLiterals;

namespace base {
namespace {

const QString kCookieMarker = u"cookie="_s;

} // namespace

bool isPlainFolderName(const QString &name)
{
    // Rejects names that could leave the parent folder or be cut short. "a.b" passes; "", ".",
    // "..", "a/b", "a\b" and names with a NUL fail.
    return !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/')
        && !name.contains(u'\\') && !name.contains(QChar(0));
}

CefCookieName cefCookieName(const QString &cookiePath, const QString &gameType, std::int64_t pid)
{
    // Order matters: a plain --CEFCOOKIEPATH wins even for game type "box", so only the second
    // branch sets shared.
    if (isPlainFolderName(cookiePath))
        return {cookiePath, false};
    if (gameType == QStringView(kCefGameTypeBox))
        return {QString::fromUtf16(kCefSharedCookieName), true};
    return {QString::number(pid), false};
}

QString cefNewWindowCookieName(const QString &cookiePath, std::int64_t pid)
{
    return isPlainFolderName(cookiePath) ? cookiePath : QString::number(pid);
}

std::vector<CefCookieSection> cefCookieSections(const QString &cookies)
{
    std::vector<CefCookieSection> sections;
    const QStringList parts = cookies.split(kCookieMarker);
    for (const QString &part : parts) {
        // The text before the first "cookie=" is empty when the text starts with the marker, and
        // is skipped.
        if (part.isEmpty())
            continue;
        // section(';', 0, 0) is the text before the first ';', or the whole part when it has none.
        sections.push_back({part.section(u';', 0, 0), part});
    }
    return sections;
}

QString cefScriptShim(const std::map<QString, std::int32_t> &callNames)
{
    QString shim = u"var external; if(!external)external={};"_s;
    for (const auto &entry : callNames) {
        const QString &name = entry.first;
        // Each entry adds external.<name>(str,str1), which declares the native function and
        // forwards both arguments to it.
        shim += u"external."_s + name + u"=function(str,str1){native function "_s + name + u"();"_s
            + name + u"(str,str1);};"_s;
    }
    return shim;
}

bool cefParseScriptCall(const QString &description, QString *name, QVariantList *pageOrder)
{
    const json::Document document = json::Document::parse(description);
    const auto &root = document.value();
    if (!root.is_object())
        return false;
    const auto nameIt = root.find(cef::kCallName);
    // A missing, non-string or empty name fails the whole call.
    if (nameIt == root.end() || !nameIt->is_string() || nameIt->get<std::string>().empty())
        return false;
    *name = QString::fromStdString(nameIt->get<std::string>());
    pageOrder->clear();
    const auto argsIt = root.find(cef::kCallArgs);
    // A missing or non-array args value still makes a valid call, with no arguments.
    if (argsIt == root.end() || !argsIt->is_array())
        return true;
    for (const auto &arg : *argsIt) {
        // Arguments beyond kMaxCallArgs are dropped.
        if (pageOrder->size() >= cef::kMaxCallArgs)
            break;
        std::string type;
        QString value;
        // A non-object argument, or one without a string type, still takes its place as an invalid
        // QVariant. For example, [{"type":"int","value":"7"},"x"] gives 7, then an invalid value.
        if (arg.is_object()) {
            const auto typeIt = arg.find(cef::kArgType);
            if (typeIt != arg.end() && typeIt->is_string())
                type = typeIt->get<std::string>();
            const auto valueIt = arg.find(cef::kArgValue);
            if (valueIt != arg.end() && valueIt->is_string())
                value = QString::fromStdString(valueIt->get<std::string>());
        }
        if (type == cef::kTypeString)
            pageOrder->push_back(value);
        else if (type == cef::kTypeInt)
            pageOrder->push_back(value.toInt());
        else if (type == cef::kTypeBool)
            pageOrder->push_back(value == u"true"_s);
        else
            pageOrder->push_back(QVariant());
    }
    return true;
}

} // namespace base
