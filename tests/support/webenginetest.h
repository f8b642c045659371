#pragma once

// What tests that show real pages share: the WebEngine environment, set before the application
// object exists, and a box window that hands its task input to its tasks.

#include "box/task/taskmessage.h"
#include "platform/msg/messagewindow.h"
#include "platform/sysinfo.h"

#include <QWidget>

namespace testing_support {

// Chromium as root needs its sandbox off; there is no GPU here.
inline bool prepareWebEngine()
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    if (platform::sysinfo::runningAsRoot())
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}

// Runs in every test program that includes this header, before main.
inline const bool kWebEnginePrepared = prepareWebEngine();

// A box window (a page view or a dialog) as far as browsers see it: a widget whose task input goes
// to its tasks.
class OwnerWidget final
    : public QWidget
    , public platform::MessageWindow
{
public:
    platform::LResult handleMessage(platform::UINT msg, platform::WParam w,
                                    platform::LParam l) override
    {
        return base::RouteTaskInput(this, msg, w, l).value_or(0);
    }
    ~OwnerWidget() override { base::ReleaseOwnerTasks(this); }
};

} // namespace testing_support
