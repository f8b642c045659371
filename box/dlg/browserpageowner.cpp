/*
 * Carries out the page-owner operations that account tasks use by passing each one to the browser
 * that the concrete window returns from OwnerBrowser. When the window has no browser, the browser
 * calls report false or do nothing. Navigate and CurrentAddress also write and read the window's
 * stored address, so the address stays known without a browser. Message boxes and timers go to the
 * owner window's handle, and ShowPageMessageBox turns a page's JSON description into a modeless
 * tip.
 */
#include "box/dlg/browserpageowner.h"

#include "box/browser/browserinterface.h"
#include "box/core/json.h"
#include "box/core/publisherhosts.h"
#include "box/dlg/dlgtips.h"

#include "platform/msg/timers.h"
#include "platform/text.h"

#include <QWidget>

using namespace Qt::StringLiterals;

namespace dlg {

bool CBrowserPageOwner::RunScript(const QString &script)
{
    base::IBrowserVirtrulBase *browser = OwnerBrowser();
    return browser && browser->executeScript(script);
}

bool CBrowserPageOwner::RunCall(const QString &function, const std::optional<QString> &argument)
{
    base::IBrowserVirtrulBase *browser = OwnerBrowser();
    if (!browser)
        return false;
    // With an argument the page gets an answer (answerPage); without one it gets a plain call.
    return argument ? browser->answerPage(function, *argument) : browser->callPage(function);
}

bool CBrowserPageOwner::RunNumberCall(const QString &function, long long number)
{
    base::IBrowserVirtrulBase *browser = OwnerBrowser();
    return browser && browser->callPageWithNumber(function, number);
}

void CBrowserPageOwner::Navigate(const QString &address)
{
    // The address is stored before the browser is checked, so CurrentAddress still returns it when
    // there is no browser.
    OwnerAddress() = address;
    if (base::IBrowserVirtrulBase *browser = OwnerBrowser())
        browser->navigate(address, true);
}

QString CBrowserPageOwner::CurrentAddress() const
{
    base::IBrowserVirtrulBase *browser = OwnerBrowser();
    // With no browser this falls back to the last address stored through Navigate or SetAddress.
    return browser ? browser->currentAddress() : OwnerAddress();
}

void CBrowserPageOwner::EnableBrowser(bool enable)
{
    base::IBrowserVirtrulBase *browser = OwnerBrowser();
    if (QWidget *view = browser ? browser->windowHandle() : nullptr)
        view->setEnabled(enable);
}

void CBrowserPageOwner::SetBrowserCookies(const QString &definition)
{
    if (base::IBrowserVirtrulBase *browser = OwnerBrowser())
        browser->setCookies(definition);
}

void CBrowserPageOwner::SetPublisherCookie(const QString &name, const QString &value)
{
    if (base::IBrowserVirtrulBase *browser = OwnerBrowser())
        browser->setCookies(u"cookie=http://"_s + app::cookieDomain() + u';' + name + u'=' + value);
}

void CBrowserPageOwner::ShowMessageBox(const QString &description)
{
    ShowPageMessageBox(OwnerWindow().hwnd(), description);
}

void CBrowserPageOwner::StartOwnerTimer(platform::UINT id, unsigned ms)
{
    platform::setTimer(OwnerWindow().hwnd(), id, ms);
}

void ShowPageMessageBox(platform::Hwnd owner, const QString &description)
{
    const json::Document box = json::Document::parse(description);
    // A page's box says "msg"; the box's own refusals carry their text in Base64 as "message".
    const QString text = box.has(u"msg"_s) ? box.get(u"msg"_s) : box.getDecoded(u"message"_s);
    // A width or height that does not come out above zero falls back to 312 by 168.
    const int width = int(platform::text::leadingNumber(box.get(u"width"_s)));
    const int height = int(platform::text::leadingNumber(box.get(u"height"_s)));
    auto *tip = new CDlgTips(kTipModeConfirm, owner, {}, width > 0 ? width : 312,
                             height > 0 ? height : 168, text, 3, 1);
    // A tip that fails to create is deleted here; once shown, nothing in this function deletes it.
    if (tip->CreateModeless(owner) == 0) {
        delete tip;
        return;
    }
    tip->showWindow(platform::kSwShow);
}

} // namespace dlg
