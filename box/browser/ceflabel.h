#pragma once

#include "platform/msg/messagewindow.h"

#include <QWidget>

namespace base {

class ICefBrowser;

// The child window in which the Chromium library creates its view; the library's notifications
// (3602-3610) arrive here and go to the browser that owns the label.
class CCefLabel final
    : public QWidget
    , public platform::MessageWindow
{
public:
    CCefLabel(ICefBrowser &browser, QWidget *parent);
    ~CCefLabel() override;

    platform::LResult handleMessage(platform::UINT msg, platform::WParam wParam,
                                    platform::LParam lParam) override;

    bool isWindowVisible() const override { return isVisible(); }
    QRect windowRect() const override { return geometry(); }

private:
    ICefBrowser &m_browser;
};

} // namespace base
