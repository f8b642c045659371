// Helper process of the stacking e2e tests: one window of the box in a process of its own.
//
//   zorder_peer view MAIN                 a tab view: a plain widget window that registers with
//                                         MAIN at layer 4, hides and shows on 1150 and ends on
//                                         WM_CLOSE
//   zorder_peer dialog MAIN LAYER LEVEL   a dialog-base window stacked at LAYER/LEVEL that
//                                         registers itself 200 ms after it is shown
//
// Prints "hwnd H" once its window is on screen, then runs until it is ended or killed.

#include "tests/box/dlg/dlgtestsupport.h"

#include "box/ui/zorder.h"

#include "platform/msg/bus.h"
#include "platform/msg/messagewindow.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>

using namespace platform;

namespace {

class ViewWindow final
    : public QWidget
    , public MessageWindow
{
public:
    ViewWindow()
        : QWidget(nullptr, Qt::Window)
    {
        setWindowTitle(QStringLiteral("zorder view"));
        setGeometry(80, 80, 600, 400);
    }
    LResult handleMessage(UINT msg, WParam wParam, LParam) override
    {
        if (msg == zorder::kMsgShowDialog)
            setVisible(wParam != 0);
        else if (msg == kWmClose)
            QCoreApplication::quit();
        return 0;
    }
    bool isWindowVisible() const override { return isVisible(); }
    bool isWindowMinimized() const override { return isMinimized(); }
    bool isWindowEnabled() const override { return isEnabled(); }
    bool showWindow(int showCode) override
    {
        const bool was = isVisible();
        if (showCode == kSwHide)
            hide();
        else if (showCode == kSwShowMaximized)
            showMaximized();
        else
            show();
        return was;
    }
    bool enableWindow(bool enable) override
    {
        const bool wasDisabled = !isEnabled();
        setEnabled(enable);
        return wasDisabled;
    }
    std::uint64_t nativeWindowId() const override { return internalWinId(); }
};

void announce(Hwnd hwnd)
{
    std::printf("hwnd %lld\n", static_cast<long long>(hwnd));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3 || !msg::startBus())
        return 2;
    const Hwnd mainWindow = args.at(2).toLongLong();
    if (args.at(1) == QStringLiteral("view")) {
        ViewWindow view;
        view.show();
        postMessage(mainWindow, 2104, WParam(view.hwnd()), zorder::kViewKey);
        announce(view.hwnd());
        return app.exec();
    }
    if (args.at(1) == QStringLiteral("dialog") && args.size() == 5) {
        testing_support::installArtwork();
        base::IDlgBase::SetMainWindow(mainWindow);
        testing_support::TestDialog dialog;
        dialog.SetStackKey(args.at(3).toInt(), args.at(4).toInt());
        dialog.SetStackOnClose(true);
        if (dialog.CreateModeless() == 0)
            return 3;
        dialog.show();
        announce(dialog.hwnd());
        return app.exec();
    }
    return 2;
}
