#pragma once

#include "platform/msg/messagewindow.h"
#include "platform/msg/msg.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>

// The task framework. A task holds the handlers of a contiguous range of task ids for one owner
// window; a task id n reaches its owner as window message n + 1034 (a task message) or as
// WM_COPYDATA with wParam n and a UTF-16 text (a task command).
namespace base {

using platform::Hwnd;
using platform::LParam;
using platform::UINT;
using platform::WParam;

// WM_USER + 10: the window message of task id 0.
constexpr UINT kTaskMessageBase = platform::kWmUser + 10;
constexpr UINT kLastTaskId = 1274;

constexpr UINT taskMessage(UINT id)
{
    return id + kTaskMessageBase;
}

class ITaskMessage
{
public:
    // Appends the task to owner's list in the registry. Its handler slots are the ids from
    // firstSlot to lastSlot; only those can be registered.
    ITaskMessage(platform::MessageWindow *owner, UINT firstSlot, UINT lastSlot);
    virtual ~ITaskMessage();
    ITaskMessage(const ITaskMessage &) = delete;
    ITaskMessage &operator=(const ITaskMessage &) = delete;

    // Registers the handlers of the message ids first..last, and of the command ids
    // firstCommand..lastCommand when firstCommand is above 1034 (0, 0 for a task without
    // commands). An id outside the task's slots is refused and logged.
    void RegisterTaskRanges(UINT firstMessage, UINT lastMessage, UINT firstCommand,
                            UINT lastCommand);

    bool handlesMessage(UINT id) const { return m_messages.count(id) != 0; }
    bool handlesCommand(UINT id) const { return m_commands.count(id) != 0; }

    // The handler of a task message id registered in the message table.
    virtual std::int32_t OnTaskMessage(UINT id, WParam wParam, LParam lParam);
    // The handler of a task command id registered in the command table; sender is the window
    // that sent it (where an answer goes).
    virtual std::int32_t OnTaskCommand(UINT id, const QString &text, Hwnd sender);

private:
    UINT m_firstSlot;
    UINT m_lastSlot;
    std::map<UINT, bool> m_messages;
    std::map<UINT, bool> m_commands;
};

// Hands a window message to the owner's tasks: id is the task id (message - 1034), or 0x4A
// itself for WM_COPYDATA with lParam pointing at the copy-data record. Returns the handler's
// result, or -1 when no task of the owner handles the input. Sets the current owner.
std::int32_t DispatchTaskMessage(platform::MessageWindow *owner, UINT id, WParam wParam,
                                 LParam lParam);

// How a window hands its input to its tasks: WM_COPYDATA goes in as 0x4A, the messages of task
// ids (1034 to 2308) as their id. Returns the dispatcher's result (-1 when no task handled it),
// or nothing when the message is no task input.
std::optional<std::int32_t> RouteTaskInput(platform::MessageWindow *owner, UINT msg, WParam wParam,
                                           LParam lParam);

// Sends a task command (WM_COPYDATA, the text with its terminating zero, the sender as dwData)
// and returns the receiving handler's result; 0 when the target is no window.
std::int32_t SendTaskCommand(Hwnd target, Hwnd sender, UINT id, const QString &text);

// The owner whose input this thread is dispatching; handlers reach their window through it.
platform::MessageWindow *CurrentOwner();

// Destroys the tasks of an owner that is going away, so no handler ever runs for it.
void ReleaseOwnerTasks(const platform::MessageWindow *owner);
// Destroys every registered task (process end).
void ReleaseAllTasks();

} // namespace base
