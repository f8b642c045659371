#pragma once

#include "box/core/boxsettings.h"
#include "box/core/commandline.h"
#include "box/core/launcherlanguage.h"
#include "box/core/pagecallstate.h"

#include "platform/msg/msg.h"
#include "platform/namedmutex.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace app {

// The instance markers of a main process: "a main process runs" and "an upgrade worker runs".
struct InstanceMarkers
{
    std::unique_ptr<platform::NamedMutex> mainUi;
    std::unique_ptr<platform::NamedMutex> upgrade;

    // Releases and closes both.
    void release();
};

// The registered window messages every process of the box knows (0 until registered).
struct RegisteredMessages
{
    platform::UINT questIndex = 0; // boss key
    platform::UINT openGame = 0;   // open-game hand-over

    void registerAll();
};

// The pending notice: the last answer of the notice service and the open notice pop-up. The fetch
// thread writes the text before it posts 2153 and the main window reads it after; the lock keeps a
// later answer from tearing the text under a reader all the same.
class PendingNotice final
{
public:
    void setText(const QString &text)
    {
        std::lock_guard lock(m_mutex);
        m_text = text;
    }
    QString text() const
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }
    // The player the notice was asked for (what "{uid}" in a notice's target becomes).
    void setPlayerId(const QString &uid)
    {
        std::lock_guard lock(m_mutex);
        m_playerId = uid;
    }
    QString playerId() const
    {
        std::lock_guard lock(m_mutex);
        return m_playerId;
    }
    // The open pop-up (0: none); a newer pop-up replaces the record.
    void setPopUp(platform::Hwnd popUp) { m_popUp = popUp; }
    platform::Hwnd popUp() const { return m_popUp; }

private:
    mutable std::mutex m_mutex;
    QString m_text;
    QString m_playerId;
    std::atomic<platform::Hwnd> m_popUp {0};
};

// The objects every part of a box process shares. One per process (instance()), created on first
// use and kept until the process ends; tests make their own.
class AppContext final
{
public:
    AppContext();
    AppContext(const AppContext &) = delete;
    AppContext &operator=(const AppContext &) = delete;

    static AppContext &instance();

    CommandLine &commandLine() { return m_commandLine; }
    launcher::LauncherLanguage &language() { return m_language; }
    InstanceMarkers &instanceMarkers() { return m_markers; }
    RegisteredMessages &registeredMessages() { return m_messages; }
    CPendingArguments &pendingArguments() { return m_pendingArguments; }
    CPageCallState &callState() { return m_callState; }
    BoxSettings &settings() { return m_settings; }
    PendingNotice &pendingNotice() { return m_pendingNotice; }

private:
    CommandLine m_commandLine;
    launcher::LauncherLanguage m_language;
    InstanceMarkers m_markers;
    RegisteredMessages m_messages;
    CPendingArguments m_pendingArguments;
    CPageCallState m_callState;
    PendingNotice m_pendingNotice;
    // Reads the command line above, so it comes after it.
    BoxSettings m_settings;
};

} // namespace app
