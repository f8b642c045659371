#pragma once

#include "box/core/boxsettings.h"
#include "box/core/commandline.h"
#include "box/core/launcherlanguage.h"
#include "box/core/pagecallstate.h"

#include "platform/msg/msg.h"
#include "platform/namedmutex.h"

#include <memory>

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

private:
    CommandLine m_commandLine;
    launcher::LauncherLanguage m_language;
    InstanceMarkers m_markers;
    RegisteredMessages m_messages;
    CPendingArguments m_pendingArguments;
    CPageCallState m_callState;
    // Reads the command line above, so it comes after it.
    BoxSettings m_settings;
};

} // namespace app
