/*
 * Hosts the patch page in a web view and wires it to the patcher. An injected script gives the
 * page a window.external whose calls travel over a web channel to ExternalBridge. The bridge
 * forwards each call to the IPageCalls table only when the view's current address matches the web
 * host's scheme, host and port. CDemoView loads the page once and checks the first finished
 * document for the page marker, ending the process when it is missing; CallPageFunction works only
 * after that check. HostPage routes the page's alert and confirm boxes through the patcher's
 * message box with the view's caption.
 */
#include "patcher/pagehost.h"

#include "patcher/messagebox.h"
#include "patcher/pagecalls.h"
#include "patcher/patcherids.h"
#include "patcher/patchlog.h"
#include "patcher/patchtexts.h"
#include "platform/hosts.h"

#include <QContextMenuEvent>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMargins>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Qt::StringLiterals;

namespace patcher {
namespace {

Q_LOGGING_CATEGORY(lcPage, "korvath.patcher.page", QtInfoMsg)

constexpr char kPageCheckCaption[] = "Patcher";
// These are the ports assumed when an address leaves its port out, so an http address with no port
// and one naming port 80 compare equal.
constexpr int kHttpPort = 80;
constexpr int kHttpsPort = 443;

// window.external: one function per name of the table, taking as many texts as the slot does.
// Calls made before the channel is up wait and then go in order.
constexpr char kExternalScript[] = R"JS(
(function () {
    var table = { WobbleWnd: 0, OnSmall: 0, OnClose: 0, StartGame: 1, MoveWnd: 1,
                  SetVersion: 1, OpenURL: 1, clearCache: 0, selectserver: 0 };
    var target = null;
    var waiting = [];
    function send(name, args) {
        if (target) target[name].apply(target, args); else waiting.push([name, args]);
    }
    var external = {};
    Object.keys(table).forEach(function (name) {
        external[name] = function () {
            var args = [];
            for (var i = 0; i < table[name]; ++i) {
                var a = arguments[i];
                args.push(a === undefined || a === null ? '' : String(a));
            }
            send(name, args);
        };
    });
    Object.defineProperty(window, 'external',
                          { value: external, configurable: true, writable: true });
    new QWebChannel(qt.webChannelTransport, function (channel) {
        target = channel.objects.external;
        waiting.forEach(function (call) { target[call[0]].apply(target, call[1]); });
        waiting = [];
    });
})();
)JS";

// Runs a function of the page by name; answers "ok", "missing" or "error".
constexpr char kCallScript[] = R"JS(
(function (name, args) {
    var f = window[name];
    if (typeof f !== 'function') return 'missing';
    try { f.apply(window, args); return 'ok'; } catch (e) { return 'error'; }
})(%1, %2)
)JS";

// Reads the channel library once from resources and appends the window.external script; the static
// keeps the result for every later view.
QString channelScript()
{
    static const QString script = [] {
        QFile file(u":/qtwebchannel/qwebchannel.js"_s);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcPage) << "qwebchannel.js is missing: the page gets no window.external";
            // The empty result is cached too, so later views also get no window.external without
            // another attempt.
            return QString();
        }
        return QString::fromUtf8(file.readAll()) + QString::fromUtf8(kExternalScript);
    }();
    return script;
}

std::string fromQ(const QString &s)
{
    return s.toStdString();
}

} // namespace

std::string webHost()
{
    return platform::hosts::value(u"patcherweb"_s, QString::fromUtf8(KORVATH_PATCHER_WEB_HOST))
        .toStdString();
}

bool isPatchPageOrigin(const QUrl &url)
{
    // Example: if the web host is https with no port, a page on the same host at port 443 passes,
    // while the same host over http or on any other port is refused.
    const QUrl web(QString::fromStdString(webHost()));
    const QString scheme = url.scheme().toLower();
    const int defaultPort = scheme == u"https"_s ? kHttpsPort : kHttpPort;
    // Both sides use the default of url's scheme, which is correct only because the schemes are
    // required to be equal.
    return url.isValid() && !url.host().isEmpty() && scheme == web.scheme().toLower()
        && (scheme == u"http"_s || scheme == u"https"_s) && url.host() == web.host()
        && url.port(defaultPort) == web.port(defaultPort);
}

// --- HostPage -----------------------------------------------------------------------------------

HostPage::HostPage(QObject *parent)
    : QWebEnginePage(parent)
    , m_caption(texts::kDefaultViewCaption)
{
}

// The page's boxes carry the browser's own caption, which the view replaces by its caption.
void HostPage::javaScriptAlert(const QUrl &, const QString &message)
{
    // forPage gives the view that shows this page as the owner of the box.
    showMessageBox(QWebEngineView::forPage(this), fromQ(message), m_caption, MessageButtons::Ok);
}

bool HostPage::javaScriptConfirm(const QUrl &, const QString &message)
{
    // Only Ok confirms; Cancel, or a hook's Cancel in tests, returns false to the page.
    return showMessageBox(QWebEngineView::forPage(this), fromQ(message), m_caption,
                          MessageButtons::OkCancel)
        == Answer::Ok;
}

// --- CQdvHtmlView -------------------------------------------------------------------------------

CQdvHtmlView::CQdvHtmlView(QWidget *parent)
    : QWebEngineView(parent)
{
    // The view owns its HostPage as a Qt child, so m_page lives as long as the view;
    // ExternalBridge keeps a reference to it.
    m_page = new HostPage(this);
    setPage(m_page);
}

CQdvHtmlView::~CQdvHtmlView() = default;

bool CQdvHtmlView::CreateFromStatic(QWidget *placeholder)
{
    if (!placeholder)
        return false;
    // The browser lies over the view's area enlarged by a client edge on every side, so that no
    // border of its own shows; the page reaches under the dialog's edges.
    setGeometry(placeholder->geometry().marginsAdded(
        QMargins(kClientEdge, kClientEdge, kClientEdge, kClientEdge)));
    // The placeholder must be a heap-allocated widget, because it is deleted here.
    delete placeholder;
    show();
    // Runs only after the view has been given its final geometry and shown.
    OnInitialUpdate();
    return true;
}

void CQdvHtmlView::setMessageCaption(const std::string &caption)
{
    m_page->setMessageCaption(caption);
}

void CQdvHtmlView::CallPageFunction(const std::string &name, const QStringList &arguments,
                                    std::function<void(bool)> done)
{
    // Before the page check has seen a document, done gets false at once and no script runs.
    if (!m_haveDocument) {
        if (done)
            done(false);
        return;
    }
    // mid strips the one-element array's brackets and leaves the name quoted and escaped as a JSON
    // string literal, so a name f"x becomes "f\"x".
    const QString nameJson = QString::fromUtf8(
        QJsonDocument(QJsonArray {QString::fromStdString(name)}).toJson(QJsonDocument::Compact));
    const QString argsJson = QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact));
    // The name travels as JSON, so no text of ours can change the script.
    const QString script
        = QString::fromUtf8(kCallScript).arg(nameJson.mid(1, nameJson.size() - 2), argsJson);
    // The callback may arrive after the view is gone: then no error box is shown, but done is
    // still called.
    QPointer<CQdvHtmlView> self(this);
    m_page->runJavaScript(script, QWebEngineScript::MainWorld,
                          [self, done = std::move(done)](const QVariant &result) {
                              const QString answer = result.toString();
                              if (answer == u"error"_s && self)
                                  showMessageBox(self, texts::kPageCallException,
                                                 texts::kErrorCaption, MessageButtons::Ok);
                              // Any result other than "ok", including an empty one when the script
                              // could not run, counts as a failure.
                              if (answer != u"ok"_s)
                                  qCDebug(lcPage) << "page call failed:" << answer;
                              if (done)
                                  done(answer == u"ok"_s);
                          });
}

void CQdvHtmlView::contextMenuEvent(QContextMenuEvent *event)
{
    // The request may be null, and then only the show-everything mode produces a menu.
    const QWebEngineContextMenuRequest *request = lastContextMenuRequest();
    // The browser's kinds of menu: an edit control, a text selection, anything else.
    const bool control = request && request->isContentEditable();
    const bool selection = request && !control && !request->selectedText().isEmpty();
    bool show = false;
    switch (m_contextMenuMode) {
    case kContextMenuAll:
        show = true;
        break;
    case kContextMenuSelectionAndControls:
        show = control || selection;
        break;
    case kContextMenuSelectionOnly:
        show = selection; // everything else goes to the custom menu, which shows nothing
        break;
    default:
        show = false;
        break;
    }
    // Accepting the event without building a menu swallows the right-click.
    if (!show) {
        event->accept();
        return;
    }
    QMenu *menu = createStandardContextMenu();
    // popup does not block, so the menu deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// --- ExternalBridge -----------------------------------------------------------------------------

ExternalBridge::ExternalBridge(IPageCalls &calls, const QWebEnginePage &page, QObject *parent)
    : QObject(parent)
    , m_calls(calls)
    , m_page(page)
{
}

// The document that calls is the one the view shows: the channel serves the main frame only,
// and a navigation replaces the address before the new document runs any script.
bool ExternalBridge::fromPatchPage(const char *call) const
{
    // Every bridge slot passes through this check before its IPageCalls method runs; a refused
    // call reaches nothing and gives the page no answer.
    const QUrl url = m_page.url();
    if (isPatchPageOrigin(url))
        return true;
    // The origin only: the rest of the address may carry the player's token.
    qCWarning(lcPage).noquote() << "refused" << call << "from"
                                << url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath
                                                | QUrl::RemoveQuery | QUrl::RemoveFragment)
                                       .toString();
    return false;
}

void ExternalBridge::WobbleWnd()
{
    if (fromPatchPage("WobbleWnd"))
        m_calls.WobbleWnd();
}
void ExternalBridge::OnSmall()
{
    if (fromPatchPage("OnSmall"))
        m_calls.OnSmall();
}
void ExternalBridge::OnClose()
{
    if (fromPatchPage("OnClose"))
        m_calls.OnClose();
}
// StartGame, MoveWnd and OpenURL texts are cut to their byte limits at a UTF-8 boundary, while
// SetVersion passes its whole text.
void ExternalBridge::StartGame(const QString &text)
{
    if (fromPatchPage("StartGame"))
        m_calls.StartGame(boundedArgument(text, kStartGameArgumentLimit));
}
void ExternalBridge::MoveWnd(const QString &text)
{
    if (fromPatchPage("MoveWnd"))
        m_calls.MoveWnd(boundedArgument(text, kMoveWndArgumentLimit));
}
void ExternalBridge::SetVersion(const QString &text)
{
    if (fromPatchPage("SetVersion"))
        m_calls.SetVersion(fromQ(text));
}
void ExternalBridge::OpenURL(const QString &url)
{
    if (fromPatchPage("OpenURL"))
        m_calls.OpenURL(boundedArgument(url, kOpenUrlArgumentLimit));
}
void ExternalBridge::clearCache()
{
    if (fromPatchPage("clearCache"))
        m_calls.clearCache();
}
void ExternalBridge::selectserver()
{
    if (fromPatchPage("selectserver"))
        m_calls.selectserver();
}

// --- CDemoView ----------------------------------------------------------------------------------

CDemoView::CDemoView(QWidget *parent, IPageCalls &calls, PatchState &state)
    : CQdvHtmlView(parent)
    , m_state(state)
{
    // The bridge reads this page's current address to check each call's origin, so it must be
    // built over the same page the channel is set on.
    m_bridge = new ExternalBridge(calls, *m_page, this);
    m_channel = new QWebChannel(this);
    m_channel->registerObject(u"external"_s, m_bridge);
    m_page->setWebChannel(m_channel, QWebEngineScript::MainWorld);

    QWebEngineScript external;
    external.setName(u"korvath-external"_s);
    external.setSourceCode(channelScript());
    // Injected at document creation in the main world and not into subframes, so window.external
    // exists before any page script runs and frames get none.
    external.setInjectionPoint(QWebEngineScript::DocumentCreation);
    external.setWorldId(QWebEngineScript::MainWorld);
    external.setRunsOnSubFrames(false);
    m_page->scripts().insert(external);

    // Every loadFinished reaches onLoadFinished, which acts on the first one only.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this] { onLoadFinished(); });
}

void CDemoView::OnInitialUpdate()
{
    setContextMenuMode(kContextMenuSelectionOnly);
    std::string firstStart;
    std::string commandLine;
    int serverChoiceMode = 0;
    {
        // The shared fields are copied under the state's lock, so the address is built from one
        // consistent snapshot.
        const std::lock_guard lock(m_state.mutex);
        firstStart = m_state.firstStart;
        commandLine = m_state.commandLine;
        serverChoiceMode = m_state.serverChoiceMode;
    }
    // The page is loaded only for edition "3" outside server-choice mode 1. Otherwise no page and
    // no timer are set up, the check never runs, and CallPageFunction always reports false.
    if (serverChoiceMode != 1 && std::strcmp(kEditionCode, "3") == 0) {
        const QByteArray address = patchPageAddress(
            webHost(), firstStart, timeTag(QDateTime::currentDateTime()), commandLine);
        qCDebug(lcPage) << "patch page" << address;
        load(QUrl::fromEncoded(address));
        // A page that never finishes is stopped and checked as it stands, which ends the program
        // with the page-check message unless the marker already came.
        QTimer::singleShot(kPageLoadTime, this, [this] {
            if (m_pageChecked)
                return;
            qCWarning(lcPage) << "the patch page did not finish loading; stopping it";
            // Stopping may emit loadFinished again, but m_pageChecked makes sure the check runs
            // only once.
            m_page->triggerAction(QWebEnginePage::Stop);
            onLoadFinished();
        });
    }
    // The caption is set whether or not a page was loaded.
    setMessageCaption(kWindowTitle);
}

// The page check runs on the first completed document only.
void CDemoView::onLoadFinished()
{
    if (m_pageChecked)
        return;
    // The flag is set before the asynchronous toHtml, so a loadFinished arriving while it is
    // pending is ignored.
    m_pageChecked = true;
    QPointer<CDemoView> self(this);
    m_page->toHtml([self](const QString &html) {
        if (!self)
            return;
        self->m_haveDocument = true;
        // Any document without the marker ends the program after the box, including a stopped or
        // empty page.
        if (!html.contains(QLatin1StringView(kPageMarker))) {
            qCWarning(lcPage) << "the page lacks its marker; ending";
            showMessageBox(self, texts::kPageCheckFailed, kPageCheckCaption, MessageButtons::Ok);
            // _Exit runs no exit handlers or destructors, so buffered output is flushed by hand
            // first; the exit code is 0 even on this path.
            std::fflush(nullptr);
            std::_Exit(0);
        }
        // The top-level window is shown only after the marker has been found.
        self->window()->show();
        self->setFocus();
    });
}

} // namespace patcher
