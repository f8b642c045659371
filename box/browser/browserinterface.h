#pragma once

#include "platform/msg/msg.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>

class QWidget;
class QObject;
class QKeyEvent;

namespace app {
class AppContext;
}

namespace base {

class IBrowserVirtrulBase;

// The arguments of one page call, in the order of the system's dispatch interface: the LAST
// argument the page passed comes first. Each element is a QString (a text argument), an int, a
// bool, or an invalid QVariant (null / undefined / any other type). Handlers act only on texts.
using ScriptArgs = QVariantList;

// Builds ScriptArgs from the arguments in the order the page wrote them.
ScriptArgs scriptArgsFromPageOrder(const QVariantList &pageOrder);

// A call handler: the browser (its owner window, parent, app context) and the call's arguments.
using ScriptHandler = void (*)(IBrowserVirtrulBase &browser, const ScriptArgs &args);

// Hooks the windows of later parts fill; each is optional (empty = not available).
struct BrowserHooks
{
    // Opens the pop-up web dialog with the address at the size given and returns its browser,
    // which becomes the engine's new window; nullptr when no dialog could be opened.
    std::function<IBrowserVirtrulBase *(IBrowserVirtrulBase &opener, const QString &address,
                                        int width, int height)>
        openPopUp;
    // Creates a page task with the tab id in this process and returns its browser, which becomes
    // the engine's new window (the opener is the page that asked); nullptr on failure.
    std::function<IBrowserVirtrulBase *(IBrowserVirtrulBase &opener, int tabId,
                                        const QString &address)>
        openTab;
    // Sends a statistics event the page asked for (asynchronously), with its parameters as JSON
    // text.
    std::function<void(app::AppContext &context, const QString &event, const QString &params)>
        sendStatistics;
};
// The process's hooks (GUI thread only).
BrowserHooks &browserHooks();

// The browser interface both engines implement: the in-process engine (IBrowserBase,
// CBrowserGame) and the Chromium-library engine (ICefBrowser). All operations run on the GUI
// thread. The script call tables live here, so both engines share one bridge.
class IBrowserVirtrulBase
{
public:
    IBrowserVirtrulBase();
    virtual ~IBrowserVirtrulBase();
    IBrowserVirtrulBase(const IBrowserVirtrulBase &) = delete;
    IBrowserVirtrulBase &operator=(const IBrowserVirtrulBase &) = delete;

    // ---- engine operations ----
    // Hook run at the end of create().
    virtual void afterCreate() { }
    // Creates the engine's view as a child of parent; owner receives the task messages. Must
    // increment the live-browser counter (addLiveBrowser) and call RegisterScriptCalls().
    virtual bool create(QWidget *parent, platform::Hwnd owner, bool noScroll, bool visible) = 0;
    // Must decrement the live-browser counter (removeLiveBrowser) when create() counted.
    virtual void destroy() = 0;
    // The widget that shows the page (sized by the owner); nullptr before create().
    virtual QWidget *windowHandle() const = 0;
    virtual void goBack() = 0;
    virtual void refresh() = 0;
    // keepCache false: neither read nor write the cache for this navigation.
    virtual void navigate(const QString &address, bool keepCache) = 0;
    // Runs script in the current document; false before the first document and on any failure.
    virtual bool executeScript(const QString &script) = 0;
    virtual bool attachSite() { return true; }
    // Keyboard accelerators the engine takes over before its window's own key handling; true
    // when consumed. With Qt the page's view gets every key event itself, accelerators (select
    // all, copy, paste, find) and Enter included, before any dialog could act on it, and a
    // disabled window gets none; so neither engine has keys to take over and both answer false.
    virtual bool translateKey(const QKeyEvent *) { return false; }
    virtual void setMute(bool) { }
    // The engine's application object (the page object for the in-process engine).
    virtual QObject *dispatchObject() const { return nullptr; }
    // Sets the cookies of a cookie definition text (sections introduced by "cookie=", each
    // "address;name=value;..."); failures are ignored.
    virtual void setCookies(const QString &) { }

    // ---- the script bridge ----
    // Fills the name and handler tables from the call table (once, right after creation).
    void RegisterScriptCalls();
    // The call number of a method name, or nullopt when the page may not call it.
    std::optional<std::int32_t> lookupCall(const QString &name) const;
    // Runs the handler of the number when one is registered. Always "succeeds".
    void invokeCall(std::int32_t number, const ScriptArgs &args);
    // lookupCall + invokeCall; false when the name is unknown (the page's call must fail).
    bool invokeByName(const QString &name, const ScriptArgs &args);
    // Runs "function('text')" in the page, the text escaped as a JavaScript string literal. A
    // function name that is not a plain identifier or dotted path is refused (false, logged).
    bool answerPage(const QString &function, const QString &text);
    // Runs function() or function(number) in the page; a name that is no plain function path is
    // refused.
    bool callPage(const QString &function);
    bool callPageWithNumber(const QString &function, long long number);
    // The method names a page may call (name table order); engines expose exactly these.
    const std::map<QString, std::int32_t> &callNames() const { return m_callNames; }

    // ---- state shared by the engines ----
    platform::Hwnd owner() const { return m_owner; }
    QWidget *parentWindow() const { return m_parent; }
    // The process's context unless a test set its own.
    app::AppContext &context() const;
    void setContext(app::AppContext *context) { m_context = context; }
    // The owner draws as a dialog (no scroll bars, no border).
    void setDialogLook(bool dialogLook) { m_dialogLook = dialogLook; }
    bool dialogLook() const { return m_dialogLook; }
    QString currentAddress() const { return m_address; }
    QString title() const { return m_title; }
    bool canGoBack() const { return m_canGoBack; }

    // Browsers alive in this process.
    static int liveBrowsers() { return s_liveBrowsers.load(); }

protected:
    // The page has called the box: its document is there to answer, even while the engine has
    // not yet reported the load as finished.
    virtual void onPageCall() { }
    void addLiveBrowser() { ++s_liveBrowsers; }
    void removeLiveBrowser() { --s_liveBrowsers; }

    QWidget *m_parent = nullptr;
    platform::Hwnd m_owner = 0;
    bool m_noScroll = false;
    bool m_dialogLook = false;
    QString m_address;
    QString m_title;
    bool m_canGoBack = false;

private:
    std::map<QString, std::int32_t> m_callNames;
    std::map<std::int32_t, ScriptHandler> m_handlers;
    app::AppContext *m_context = nullptr;
    static std::atomic<int> s_liveBrowsers;
};

} // namespace base
