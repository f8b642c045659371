#pragma once

#include "box/core/threadbase.h"

#include "platform/msg/msg.h"

#include <QString>

namespace push {

// A one-shot fetch on a thread of its own: the time page (mode 0) writes the server time to the
// settings; the notice service (mode 1) keeps the answer as the pending notice and, 3 s later,
// asks the main window to show it (2153). Started with Launch, it deletes itself when done.
class CThreadConectServer final : public base::thread_base
{
public:
    enum Mode { kModeTime = 0, kModeNotice = 1 };

    CThreadConectServer(QString address, platform::Hwnd reportTo, Mode mode);
    ~CThreadConectServer() override;

    // Starts a fetch that deletes itself; false when no thread could be made.
    static bool Launch(const QString &address, platform::Hwnd reportTo, Mode mode);

    // How long a notice waits before the main window is asked to show it.
    static void SetNoticeDelayMs(int ms);

protected:
    void Run() override;

private:
    void KeepNotice(const QString &answer);

    QString m_address;
    platform::Hwnd m_reportTo;
    Mode m_mode;
};

} // namespace push
