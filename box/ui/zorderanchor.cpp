#include "box/ui/zorderanchor.h"

#include <QWidget>

namespace zorder {
namespace {

using platform::LParam;
using platform::UINT;
using platform::WParam;

// The anchor: never activated, never in the taskbar, off screen. X cannot map a window of no
// size, so it is one pixel.
class AnchorWindow final
    : public QWidget
    , public platform::MessageWindow
{
public:
    AnchorWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
    {
        setObjectName(QStringLiteral("MN_TopWnd"));
        setWindowTitle(QStringLiteral("TopVlm"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_X11DoNotAcceptFocus);
        setFocusPolicy(Qt::NoFocus);
        setGeometry(-1000, 0, 1, 1);
    }
    platform::LResult handleMessage(UINT, WParam, LParam) override { return 0; }
    bool isWindowVisible() const override { return isVisible(); }
    bool isWindowMinimized() const override { return isMinimized(); }
    QString windowText() const override { return windowTitle(); }
    std::uint64_t nativeWindowId() const override { return internalWinId(); }
};

} // namespace

std::unique_ptr<platform::MessageWindow> makeAnchorWindow()
{
    auto anchor = std::make_unique<AnchorWindow>();
    anchor->show();
    return anchor;
}

} // namespace zorder
