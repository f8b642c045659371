#pragma once

#include "box/core/threadbase.h"

#include <QString>

namespace task {
class IMainOwner;
}

namespace push {

// Turns the pending notice into the pop-up: the notice record, the already-playing test, then the
// pop-up itself. The work is done in the constructor, on the main window's thread (task 1119); no
// thread is started.
class CMsgPushThread final : public base::thread_base
{
public:
    CMsgPushThread(task::IMainOwner &main, const QString &token, const QString &notice);

    // Whether a pop-up was shown.
    bool Shown() const { return m_shown; }

protected:
    void Run() override { }

private:
    bool m_shown = false;
};

// Task 1119 of the main window: shows the application's pending notice.
void ShowPendingNotice(task::IMainOwner &main);

} // namespace push
