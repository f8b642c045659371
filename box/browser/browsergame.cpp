/*
 * Turns the in-process engine's events into messages for the owner window and the main window. A
 * finished document is reported to the owner and its address sent to the main window. A new window
 * request is checked, then sent by the main window's tab answer and the request's destination to
 * an engine-owned window, a pop-up dialog from the hooks, a tab from the hooks, or the default
 * browser. A window closing and a title change each only post a task message to the owner.
 */
#include "box/browser/browsergame.h"

#include "box/browser/browserids.h"
#include "box/browser/scriptbridge.h"
#include "box/core/appcontext.h"
#include "box/task/taskmessage.h"

#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace base {
namespace {

namespace ids = base::browser_ids;

// The engine's new window goes into the browser a hook handed back.
bool adopt(QWebEngineNewWindowRequest &request, IBrowserVirtrulBase *browser)
{
    // Only the in-process engine has a page the engine can open into; a null browser, another
    // engine, or one not yet created yields false.
    auto *inProcess = dynamic_cast<IBrowserBase *>(browser);
    if (!inProcess || !inProcess->page())
        return false;
    request.openIn(inProcess->page());
    return true;
}

} // namespace

CBrowserGame::CBrowserGame() = default;
CBrowserGame::~CBrowserGame() = default;

platform::Hwnd CBrowserGame::mainWindow() const
{
    return context().commandLine().mainWindow();
}

void CBrowserGame::onDocumentComplete(const QString &address)
{
    // about:blank is not reported, and an owner of 0 means there is no window to tell.
    if (address == u"about:blank"_s || owner() == 0)
        return;
    platform::postMessage(owner(), base::taskMessage(ids::kTaskDocumentComplete), 0, 0);
    base::SendTaskCommand(mainWindow(), owner(), ids::kCommandCurrentAddress, address);
}

void CBrowserGame::onNewWindow(QWebEngineNewWindowRequest &request)
{
    const QString address = request.requestedUrl().toString();
    // Not adopted, the request opens nothing.
    if (!bridge::isNewWindowAddress(address)) {
        // The logged address is cut to 200 characters.
        qCWarning(lcBrowser) << "refused a new window for" << address.left(200);
        return;
    }
    const platform::Hwnd main = mainWindow();
    // A nonzero answer from the main window means it takes new pages as tabs.
    const bool acceptsTabs
        = platform::sendMessage(main, base::taskMessage(ids::kTaskAcceptsTabs), 0, 0) != 0;
    BrowserHooks &hooks = browserHooks();

    // A script asked for a separate window (window.open with features).
    if (request.destination() == QWebEngineNewWindowRequest::InNewDialog) {
        if (acceptsTabs) {
            // With tabs available, a script's separate window still opens as its own window rather
            // than as a tab.
            openOwnWindow(request);
            return;
        }
        IBrowserVirtrulBase *popUp = hooks.openPopUp
            ? hooks.openPopUp(*this, address, ids::kPopUpWidth, ids::kPopUpHeight)
            : nullptr;
        if (!adopt(request, popUp))
            qCDebug(lcBrowser) << "no pop-up window for" << address;
        return;
    }

    if (!acceptsTabs) {
        // The request is dropped (no engine window) and the address goes to the default
        // browser, web addresses only.
        bridge::openInDefaultBrowser(address);
        return;
    }
    // The main window answers with the new tab's id; 0 or below means no tab is given and the
    // request opens nothing.
    const auto tabId = static_cast<std::int32_t>(
        platform::sendMessage(main, base::taskMessage(ids::kTaskNewTabId), 0, 0));
    if (tabId <= 0)
        return;
    IBrowserVirtrulBase *tab = hooks.openTab ? hooks.openTab(*this, tabId, address) : nullptr;
    if (!adopt(request, tab))
        qCDebug(lcBrowser) << "no tab browser for" << address;
    // Both notices go out even when the tab browser could not adopt the request.
    platform::postMessage(owner(), base::taskMessage(ids::kTaskNewTabOpened), 0, 0);
    base::SendTaskCommand(main, owner(), ids::kCommandCurrentAddress, address);
}

void CBrowserGame::openOwnWindow(QWebEngineNewWindowRequest &request)
{
    // A top-level view with no parent, deleted when closed; the page is its child and is deleted
    // with it.
    auto *view = new QWebEngineView();
    view->setAttribute(Qt::WA_DeleteOnClose);
    // Sharing this page's profile gives the new window the same cookies and storage; this->page()
    // is dereferenced, so create() must have run.
    auto *page = new QWebEnginePage(this->page()->profile(), view);
    view->setPage(page);
    // The page's own window.close() closes the view, which then deletes itself.
    QObject::connect(page, &QWebEnginePage::windowCloseRequested, view, &QWidget::close);
    request.openIn(page);
    view->resize(ids::kPopUpWidth, ids::kPopUpHeight);
    view->show();
}

void CBrowserGame::onWindowClosing()
{
    platform::postMessage(owner(), base::taskMessage(ids::kTaskWindowClosing), 0, 0);
}

void CBrowserGame::onTitleChange(const QString &)
{
    platform::postMessage(owner(), base::taskMessage(ids::kTaskTitleChange), 0, 0);
}

} // namespace base
