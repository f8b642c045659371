/*
 * Wraps one Qt WebEngine view as a page browser. create builds the view and its page on the
 * process's default profile. It then attaches the cookie jar file and the site object, and
 * registers a web channel that exposes the site's external object. Next it injects a shim script
 * listing the script calls, lets the subclass finish and wires the page's signals to the virtual
 * on... hooks. Load state, address, title and back availability are kept in members that those
 * signals update, and destroy undoes what create set up, including the live-browser count.
 */
#include "box/browser/browserbase.h"

#include "box/browser/browserexternal.h"
#include "box/browser/browsersite.h"
#include "box/browser/cookiejar.h"
#include "box/browser/scriptbridge.h"
#include "box/core/appcontext.h"

#include <QEventLoop>
#include <QNetworkCookie>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineCookieStore>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace base {
namespace {

// How long executeScript waits for the page to run the script before calling it a failure.
constexpr int kScriptWaitMs = 10000;

} // namespace

QString IBrowserBase::cookieJarPath(app::AppContext &context)
{
    // The jar file sits directly in the box folder taken from the settings.
    return context.settings().boxFolder() + u"/cookies.jar"_s;
}

IBrowserBase::IBrowserBase() = default;

IBrowserBase::~IBrowserBase()
{
    // destroy checks each member first, so a browser that was never created, or was already
    // destroyed, is torn down without effect.
    destroy();
}

bool IBrowserBase::create(QWidget *parent, platform::Hwnd owner, bool noScroll, bool visible)
{
    // A second create on a live browser returns false and changes nothing.
    if (m_view)
        return false;
    // m_counted records that the count was raised, so destroy lowers it exactly once.
    addLiveBrowser();
    m_counted = true;
    m_parent = parent;
    m_owner = owner;
    m_noScroll = noScroll;

    m_view = new QWebEngineView(parent);
    // The process's profile: off the record, shared by every view of the process.
    auto *page = new QWebEnginePage(QWebEngineProfile::defaultProfile(), m_view);
    m_view->setPage(page);
    CookieJar::attach(page->profile()->cookieStore(), cookieJarPath(context()));
    // The view starts with zero size until its owner places it.
    m_view->setGeometry(0, 0, 0, 0);
    if (noScroll)
        page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);

    // The site and the script calls exist before the channel is filled, because the channel
    // exposes the site's external object and the shim lists callNames.
    attachSite();
    RegisterScriptCalls();

    QStringList names;
    for (const auto &entry : callNames())
        names.append(entry.first);
    m_channel = std::make_unique<QWebChannel>();
    m_channel->registerObject(u"external"_s, m_site->external());
    // A close asked for through the external object ends the same way as the page's own
    // windowCloseRequested.
    m_site->external()->setCloseHandler([this] { onWindowClosing(); });
    page->setWebChannel(m_channel.get(), QWebEngineScript::MainWorld);

    QWebEngineScript shim;
    shim.setName(u"korvath-external"_s);
    shim.setSourceCode(IBrowserExternal::shimScript(names));
    // Injected at document creation in the main frame only, so the shim is in place before the
    // page's own scripts run.
    shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
    shim.setWorldId(QWebEngineScript::MainWorld);
    shim.setRunsOnSubFrames(false);
    page->scripts().insert(shim);

    afterCreate();
    connectEvents();
    m_view->setVisible(visible);
    return true;
}

void IBrowserBase::connectEvents()
{
    QWebEnginePage *page = m_view->page();
    QObject::connect(page, &QWebEnginePage::loadStarted, m_view,
                     [this] { m_documentLoaded = false; });
    QObject::connect(page, &QWebEnginePage::loadFinished, m_view, [this](bool) {
        m_documentLoaded = true;
        // The address is read from the view at load end, so it shows where any redirects ended.
        m_address = m_view->url().toString();
        onDocumentComplete(m_address);
    });
    QObject::connect(page, &QWebEnginePage::urlChanged, m_view, [this](const QUrl &url) {
        if (!url.isEmpty())
            m_address = url.toString();
        // onCanGoBackChange fires only when the state flips, not on every URL change.
        const bool canGoBack = m_view->history()->canGoBack();
        if (canGoBack != m_canGoBack) {
            m_canGoBack = canGoBack;
            onCanGoBackChange(canGoBack);
        }
    });
    QObject::connect(page, &QWebEnginePage::titleChanged, m_view, [this](const QString &title) {
        m_title = title;
        onTitleChange(title);
    });
    QObject::connect(page, &QWebEnginePage::windowCloseRequested, m_view,
                     [this] { onWindowClosing(); });
    QObject::connect(page, &QWebEnginePage::newWindowRequested, m_view,
                     [this](QWebEngineNewWindowRequest &request) { onNewWindow(request); });
    // geometryChangeRequested is deliberately left unconnected: a page cannot move or resize
    // the box's windows.
}

void IBrowserBase::destroy()
{
    if (m_counted) {
        removeLiveBrowser();
        m_counted = false;
    }
    if (m_view) {
        // The page may still hold the channel; take it away before both go.
        m_view->page()->setWebChannel(nullptr);
        // m_view reads null after this delete, so the other methods see no view.
        delete m_view.data();
    }
    m_channel.reset();
    m_site.reset();
    m_documentLoaded = false;
}

QWidget *IBrowserBase::windowHandle() const
{
    return m_view.data();
}

void IBrowserBase::goBack()
{
    if (m_view)
        m_view->back();
}

void IBrowserBase::refresh()
{
    if (m_view)
        m_view->reload();
}

void IBrowserBase::navigate(const QString &address, bool keepCache)
{
    // The flag is cleared even when there is no view.
    m_documentLoaded = false;
    if (!m_view)
        return;
    QWebEngineHttpRequest request(QUrl::fromUserInput(address));
    if (!keepCache) {
        // Neither answered from the cache nor left for the next load to reuse.
        request.setHeader("Cache-Control", "no-cache, no-store");
        request.setHeader("Pragma", "no-cache");
    }
    m_view->page()->load(request);
}

bool IBrowserBase::executeScript(const QString &script)
{
    // Scripts run only in a fully loaded document; before loadFinished the call returns false
    // without running anything.
    if (!m_view || !m_documentLoaded)
        return false;
    // The completion value of the try statement tells whether the script ran through; a syntax
    // error leaves no value at all.
    const QString wrapped = u"try {\n"_s + script + u"\n;true} catch (e) { false }"_s;

    struct Outcome
    {
        bool done = false;
        bool ok = false;
    };
    // The outcome is shared with the callback, so an answer that arrives after this method has
    // returned writes into live memory. loopGuard likewise stops that late callback from quitting
    // a loop that no longer exists.
    auto outcome = std::make_shared<Outcome>();
    QEventLoop loop;
    QPointer<QEventLoop> loopGuard(&loop);
    m_view->page()->runJavaScript(
        wrapped, QWebEngineScript::MainWorld, [outcome, loopGuard](const QVariant &result) {
            outcome->done = true;
            // Only an exact boolean true counts as success; a thrown error gives false, and a
            // syntax error gives no value.
            outcome->ok = result.typeId() == QMetaType::Bool && result.toBool();
            if (loopGuard)
                loopGuard->quit();
        });
    // When the callback has already run, no wait is needed.
    if (!outcome->done) {
        // The page's calls run like they would during a synchronous script run; user input
        // waits.
        QTimer::singleShot(kScriptWaitMs, &loop, &QEventLoop::quit);
        QPointer<QWebEngineView> view = m_view;
        // If the view is deleted during the wait, the loop stops at once instead of running out
        // the timeout.
        QObject::connect(view, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!outcome->ok)
        qCDebug(lcBrowser) << "script did not run in" << m_address;
    return outcome->ok;
}

bool IBrowserBase::attachSite()
{
    if (!m_view)
        return false;
    if (!m_site) {
        // The site is made once and reused by later attach calls, so dialogLook and showMsMenu are
        // read only at that first creation.
        m_site
            = std::make_unique<CBrowserSite>(this, dialogLook(), context().settings().showMsMenu());
    }
    return m_site->attach(m_view);
}

QObject *IBrowserBase::dispatchObject() const
{
    return page();
}

QWebEnginePage *IBrowserBase::page() const
{
    return m_view ? m_view->page() : nullptr;
}

void IBrowserBase::setMute(bool mute)
{
    if (m_view)
        m_view->page()->setAudioMuted(mute);
}

void IBrowserBase::setCookies(const QString &definition)
{
    if (!m_view)
        return;
    QWebEngineCookieStore *store = m_view->page()->profile()->cookieStore();
    // Each item pairs an address with cookie text; an invalid address or unparsable text skips
    // only that item.
    for (const bridge::CookieItem &item : bridge::parseCookieDefinition(definition)) {
        const QUrl origin(item.address);
        const QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(item.cookie.toUtf8());
        if (!origin.isValid() || cookies.isEmpty()) {
            qCDebug(lcBrowser) << "cookie not set for" << item.address;
            continue;
        }
        for (QNetworkCookie cookie : cookies) {
            // A cookie without a path is given "/", so it applies to the whole origin.
            if (cookie.path().isEmpty())
                cookie.setPath(u"/"_s);
            store->setCookie(cookie, origin);
        }
    }
}

} // namespace base
