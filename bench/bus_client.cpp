// Helper process of bench_soak: a short-lived client of the box's main window, as a page process
// or a developer's tool is one. It registers a top-level window, asks the main window whether it
// is framed (a send, task 1101), posts it the task that does nothing (1129), prints "sent R" with
// the send's answer, and stays on the bus until its standard input closes (or it is killed).
//
//   bus_client MAIN

#include "box/ui/uiids.h"
#include "platform/msg/messagewindow.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

namespace {

class ClientWindow final : public platform::MessageWindow
{
public:
    platform::LResult handleMessage(platform::UINT, platform::WParam, platform::LParam) override
    {
        return 0;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2)
        return 2;
    const platform::Hwnd mainWindow = args[1].toLongLong();
    ClientWindow window;
    if (window.hwnd() == 0)
        return 3;
    const platform::LResult answer
        = platform::sendMessage(mainWindow, ui::msgOf(ui::kTaskIsFramed), 0, 0);
    if (!platform::postMessage(mainWindow, ui::msgOf(ui::kTaskNothing), 0, 0))
        return 4;
    std::printf("sent %lld\n", static_cast<long long>(answer));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[64];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return app.exec();
}
