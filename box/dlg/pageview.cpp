/*
 * Shared helpers for dialogs that host a browser page: placing the browser's view below the
 * caption, and forwarding copy-data messages to a Chromium browser.
 */
#include "box/dlg/pageview.h"

#include "box/browser/browserinterface.h"
#include "box/browser/cefbrowser.h"

#include <algorithm>

namespace dlg {

void PlacePageView(base::IDlgBase &dialog, base::IBrowserVirtrulBase *browser,
                   const QMargins &inset, bool shown)
{
    QWidget *view = browser ? browser->windowHandle() : nullptr;
    if (!view)
        return;
    // Example: caption 30, inset (2,1,2,2), dialog 480 by 340 gives a view at 2,31 of size 476 by
    // 307.
    const int top = dialog.CaptionHeight() + inset.top();
    view->setGeometry(inset.left(), top, std::max(0, dialog.width() - inset.left() - inset.right()),
                      std::max(0, dialog.height() - top - inset.bottom()));
    view->setVisible(shown);
}

base::LResult PageViewCopyData(base::IBrowserVirtrulBase *browser, base::WParam id,
                               const QString &text)
{
    base::LResult result = 0;
    if (auto *chromium = dynamic_cast<base::ICefBrowser *>(browser))
        result = chromium->onNotification(platform::UINT(id), text);
    // A zero answer, or a browser that is not Chromium, is turned into 1.
    return result != 0 ? result : 1;
}

} // namespace dlg
