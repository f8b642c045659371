/*
 * Keeps per-thread message queues and a process-wide table from queue id to queue, so a thread
 * that knows only an id can post. Each queue enters itself in the table on construction and leaves
 * it on destruction, both under the table mutex, which postThreadMessage holds across its post.
 * Messages form a FIFO under the queue's own mutex, and a condition variable wakes a reader
 * blocked in getMessage or waitMessage.
 */
#include "platform/msg/threadqueue.h"

#include <atomic>
#include <map>

namespace platform {
namespace {

struct QueueTable
{
    std::mutex mutex;
    std::map<std::uint64_t, ThreadQueue *> queues;
};

QueueTable &queueTable()
{
    static QueueTable t;
    return t;
}

// Starts at 1 and only grows, so no queue gets id 0.
std::atomic<std::uint64_t> g_nextQueueId {1};

} // namespace

ThreadQueue::ThreadQueue()
    : m_id(g_nextQueueId.fetch_add(1))
{
    QueueTable &t = queueTable();
    std::lock_guard lock(t.mutex);
    t.queues[m_id] = this;
}

ThreadQueue::~ThreadQueue()
{
    QueueTable &t = queueTable();
    std::lock_guard lock(t.mutex);
    t.queues.erase(m_id);
}

void ThreadQueue::post(UINT msg, WParam wParam, LParam lParam)
{
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back({msg, wParam, lParam});
    }
    m_ready.notify_one();
}

bool ThreadQueue::getMessage(ThreadMessage *out)
{
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [this] { return !m_messages.empty(); });
    *out = m_messages.front();
    m_messages.pop_front();
    // WM_QUIT is taken off the queue like any other message; only the return value marks it.
    return out->msg != kWmQuit;
}

bool ThreadQueue::waitMessage(ThreadMessage *out, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    // The predicate returns at once when a message is already queued and ignores spurious
    // wake-ups.
    if (!m_ready.wait_for(lock, timeout, [this] { return !m_messages.empty(); }))
        return false;
    *out = m_messages.front();
    m_messages.pop_front();
    return true;
}

bool ThreadQueue::peekMessage(ThreadMessage *out)
{
    std::lock_guard lock(m_mutex);
    if (m_messages.empty())
        return false;
    *out = m_messages.front();
    m_messages.pop_front();
    return true;
}

bool postThreadMessage(std::uint64_t queueId, UINT msg, WParam wParam, LParam lParam)
{
    QueueTable &t = queueTable();
    // Held while posting, so the queue cannot be destroyed under us.
    std::lock_guard lock(t.mutex);
    auto it = t.queues.find(queueId);
    if (it == t.queues.end())
        return false;
    it->second->post(msg, wParam, lParam);
    return true;
}

} // namespace platform
