/*
 * Keeps, per owner window, the tasks registered for it and routes that window's task messages and
 * WM_COPYDATA commands to them. Construction appends a task to its owner's list under the registry
 * mutex. Dispatch copies the list under the lock, runs handlers outside it, and tries tasks in
 * registration order until one claims the id. A thread-local current owner tells handlers whose
 * input is being dispatched.
 */
#include "box/task/taskmessage.h"

#include <QLoggingCategory>

#include <memory>
#include <mutex>
#include <vector>

Q_LOGGING_CATEGORY(lcTask, "korvath.task", QtInfoMsg)

namespace base {
namespace {

struct TaskRegistry
{
    std::mutex mutex;
    std::map<const platform::MessageWindow *, std::vector<ITaskMessage *>> owners;
};

TaskRegistry &registry()
{
    static TaskRegistry r;
    return r;
}

thread_local platform::MessageWindow *t_currentOwner = nullptr;
thread_local int t_dispatchDepth = 0;

// Returns a copy, so handlers can register or release tasks while a dispatch loops; found
// separates an owner with no entry from an empty list.
std::vector<ITaskMessage *> tasksOf(const platform::MessageWindow *owner, bool *found)
{
    TaskRegistry &r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.owners.find(owner);
    *found = it != r.owners.end();
    return *found ? it->second : std::vector<ITaskMessage *>();
}

} // namespace

ITaskMessage::ITaskMessage(platform::MessageWindow *owner, UINT firstSlot, UINT lastSlot)
    : m_firstSlot(firstSlot)
    , m_lastSlot(lastSlot)
{
    TaskRegistry &r = registry();
    std::lock_guard lock(r.mutex);
    r.owners[owner].push_back(this);
}

ITaskMessage::~ITaskMessage() = default;

void ITaskMessage::RegisterTaskRanges(UINT firstMessage, UINT lastMessage, UINT firstCommand,
                                      UINT lastCommand)
{
    // Example: slots 1172-1190 and messages 1170-1173 register 1172 and 1173 and log 1170 and
    // 1171; first above last registers nothing.
    auto fill = [this](std::map<UINT, bool> &table, UINT first, UINT last) {
        for (UINT id = first; id <= last; ++id) {
            // Every registered id must have a handler slot.
            if (id < m_firstSlot || id > m_lastSlot || id > kLastTaskId) {
                qCWarning(lcTask) << "task id" << id << "is outside the slots" << m_firstSlot << "-"
                                  << m_lastSlot << "; not registered";
                continue;
            }
            table[id] = true;
        }
    };
    fill(m_messages, firstMessage, lastMessage);
    // Passing 0, 0 skips commands, as does any command id at or below 1034.
    if (firstCommand > kTaskMessageBase)
        fill(m_commands, firstCommand, lastCommand);
}

std::int32_t ITaskMessage::OnTaskMessage(UINT, WParam, LParam)
{
    return 1;
}

std::int32_t ITaskMessage::OnTaskCommand(UINT, const QString &, Hwnd)
{
    return 1;
}

std::int32_t DispatchTaskMessage(platform::MessageWindow *owner, UINT id, WParam wParam,
                                 LParam lParam)
{
    bool found = false;
    const std::vector<ITaskMessage *> tasks = tasksOf(owner, &found);
    // An unknown owner returns before the current owner or depth is touched.
    if (!found)
        return -1;

    // A dispatch inside a dispatch gives the outer one its owner back; the outermost leaves it
    // set, as handlers that run later on this thread expect.
    platform::MessageWindow *const outer = t_currentOwner;
    const bool nested = t_dispatchDepth > 0;
    t_currentOwner = owner;
    ++t_dispatchDepth;
    // Runs on every exit. Example: while dispatching for A, a handler sends to B. Inside,
    // CurrentOwner is B, then A again, and it stays A after A's dispatch ends.
    struct Restore
    {
        platform::MessageWindow *outer;
        bool nested;
        ~Restore()
        {
            --t_dispatchDepth;
            if (nested)
                t_currentOwner = outer;
        }
    } restore {outer, nested};

    const platform::CopyDataStruct *cds = nullptr;
    // For WM_COPYDATA, wParam is the command id and dwData the sender's handle; a record without
    // payload is tried only against message tables, under id 0x4A.
    if (id == platform::kWmCopyData && lParam != 0) {
        cds = reinterpret_cast<const platform::CopyDataStruct *>(lParam);
        if (cds->cbData == 0)
            cds = nullptr; // no payload: not a command
    }
    // The first task in registration order that claims the input handles it; later tasks never see
    // it.
    for (ITaskMessage *task : tasks) {
        if (cds && task->handlesCommand(UINT(wParam)))
            return task->OnTaskCommand(UINT(wParam), platform::copyDataText(*cds),
                                       Hwnd(cds->dwData));
        if (task->handlesMessage(id))
            return task->OnTaskMessage(id, wParam, lParam);
    }
    return -1;
}

std::optional<std::int32_t> RouteTaskInput(platform::MessageWindow *owner, UINT msg, WParam wParam,
                                           LParam lParam)
{
    if (msg == platform::kWmCopyData)
        return DispatchTaskMessage(owner, msg, wParam, lParam);
    // Example: message 2206 is task id 1172; messages 1034 to 2308 cover ids 0 to 1274.
    if (msg >= kTaskMessageBase && msg <= taskMessage(kLastTaskId))
        return DispatchTaskMessage(owner, msg - kTaskMessageBase, wParam, lParam);
    return std::nullopt;
}

std::int32_t SendTaskCommand(Hwnd target, Hwnd sender, UINT id, const QString &text)
{
    if (target == 0)
        return 0;
    return std::int32_t(platform::sendCopyData(target, sender, id, text));
}

platform::MessageWindow *CurrentOwner()
{
    return t_currentOwner;
}

void ReleaseOwnerTasks(const platform::MessageWindow *owner)
{
    std::vector<ITaskMessage *> doomed;
    {
        TaskRegistry &r = registry();
        std::lock_guard lock(r.mutex);
        auto it = r.owners.find(owner);
        if (it == r.owners.end())
            return;
        doomed = std::move(it->second);
        r.owners.erase(it);
    }
    // Tasks are deleted outside the lock, so a destructor can use the registry without deadlock;
    // only this thread's current owner is cleared.
    if (t_currentOwner == owner)
        t_currentOwner = nullptr;
    for (ITaskMessage *task : doomed)
        delete task;
}

void ReleaseAllTasks()
{
    std::map<const platform::MessageWindow *, std::vector<ITaskMessage *>> all;
    {
        TaskRegistry &r = registry();
        std::lock_guard lock(r.mutex);
        all.swap(r.owners);
    }
    // Only the calling thread's current owner is reset.
    t_currentOwner = nullptr;
    for (auto &[owner, tasks] : all) {
        for (ITaskMessage *task : tasks)
            delete task;
    }
}

} // namespace base
