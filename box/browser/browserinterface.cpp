/*
 * Holds the page-call plumbing both engines share. RegisterScriptCalls copies the call table into
 * a name-to-number map and a number-to-handler map; invokeByName resolves a name, tells the engine
 * the page has called, and runs the handler with arguments already reversed by
 * scriptArgsFromPageOrder. The callPage and answerPage helpers build a call script only for a
 * function name the bridge accepts, then run it through the engine's executeScript.
 */
#include "box/browser/browserinterface.h"

#include "box/browser/scriptbridge.h"
#include "box/core/appcontext.h"

using namespace Qt::StringLiterals;

namespace base {

std::atomic<int> IBrowserVirtrulBase::s_liveBrowsers {0};

// Reverses the list: a page call f("a", 2, true) gives [true, 2, "a"].
ScriptArgs scriptArgsFromPageOrder(const QVariantList &pageOrder)
{
    ScriptArgs args;
    args.reserve(pageOrder.size());
    for (auto it = pageOrder.crbegin(); it != pageOrder.crend(); ++it)
        args.append(*it);
    return args;
}

BrowserHooks &browserHooks()
{
    // Created on first use and shared by every browser in the process.
    static BrowserHooks hooks;
    return hooks;
}

IBrowserVirtrulBase::IBrowserVirtrulBase() = default;
IBrowserVirtrulBase::~IBrowserVirtrulBase() = default;

app::AppContext &IBrowserVirtrulBase::context() const
{
    return m_context ? *m_context : app::AppContext::instance();
}

void IBrowserVirtrulBase::RegisterScriptCalls()
{
    // A later row with an already registered name or number overwrites the earlier entry.
    for (const bridge::CallRow &row : bridge::callTable()) {
        m_callNames[QString::fromUtf16(row.name)] = row.number;
        m_handlers[row.number] = row.handler;
    }
}

std::optional<std::int32_t> IBrowserVirtrulBase::lookupCall(const QString &name) const
{
    const auto it = m_callNames.find(name);
    if (it == m_callNames.end())
        return std::nullopt;
    return it->second;
}

void IBrowserVirtrulBase::invokeCall(std::int32_t number, const ScriptArgs &args)
{
    const auto it = m_handlers.find(number);
    // An unknown number or an empty handler is ignored without an error.
    if (it != m_handlers.end() && it->second)
        it->second(*this, args);
}

bool IBrowserVirtrulBase::invokeByName(const QString &name, const ScriptArgs &args)
{
    const auto number = lookupCall(name);
    if (!number) {
        qCDebug(lcBrowser) << "page called an unknown method" << name.left(80);
        return false;
    }
    // Runs before the handler, so in IBrowserBase documentLoaded() is already true while the
    // handler answers the page.
    onPageCall();
    invokeCall(*number, args);
    return true;
}

bool IBrowserVirtrulBase::callPage(const QString &function)
{
    // An accepted name such as app.done runs as app.done(); a refused one returns false without
    // running anything.
    return bridge::isCallbackName(function) && executeScript(function + u"()"_s);
}

bool IBrowserVirtrulBase::callPageWithNumber(const QString &function, long long number)
{
    // For example, f with 42 runs f(42).
    return bridge::isCallbackName(function)
        && executeScript(function + u'(' + QString::number(number) + u')');
}

bool IBrowserVirtrulBase::answerPage(const QString &function, const QString &text)
{
    // formatAnswer gives no script for a refused name, and then nothing runs.
    const auto script = bridge::formatAnswer(function, text);
    return script && executeScript(*script);
}

} // namespace base
