#include "box/browser/ceflabel.h"

#include "box/browser/cefbrowser.h"
#include "box/browser/cefcontract.h"

#include <QVBoxLayout>

namespace base {

CCefLabel::CCefLabel(ICefBrowser &browser, QWidget *parent)
    : QWidget(parent)
    , platform::MessageWindow(false)
    , m_browser(browser)
{
    // The library finds this widget by its handle and fills it with its view.
    setProperty(cef::kCefLabelHandleProperty, QVariant::fromValue<qint64>(hwnd()));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (parent)
        resize(parent->size());
}

CCefLabel::~CCefLabel()
{
    // No notification may reach the browser while the view beneath is torn down.
    unregisterWindow();
}

platform::LResult CCefLabel::handleMessage(platform::UINT msg, platform::WParam,
                                           platform::LParam lParam)
{
    // Only the library, in this process and during its send, vouches for lParam as a text.
    QString text;
    const quint64 vouched = property(cef::kCefNotifyTextProperty).toULongLong();
    if (lParam != 0 && vouched == quint64(lParam))
        text = QString::fromUtf16(reinterpret_cast<const char16_t *>(lParam));
    return m_browser.onNotification(msg, text);
}

} // namespace base
