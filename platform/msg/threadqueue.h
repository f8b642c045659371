#pragma once

#include "platform/msg/msg.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace platform {

struct ThreadMessage
{
    UINT msg = 0;
    WParam wParam = 0;
    LParam lParam = 0;
};

// The message queue of a worker thread. Other threads post to it by its id.
class ThreadQueue final
{
public:
    ThreadQueue();
    ~ThreadQueue();
    ThreadQueue(const ThreadQueue &) = delete;
    ThreadQueue &operator=(const ThreadQueue &) = delete;

    // Never 0; unique for the life of the process.
    std::uint64_t id() const { return m_id; }

    void post(UINT msg, WParam wParam, LParam lParam);
    // Blocks for the next message; false when it is WM_QUIT (the message is still returned).
    bool getMessage(ThreadMessage *out);
    // Waits at most timeout; false when nothing came.
    bool waitMessage(ThreadMessage *out, std::chrono::milliseconds timeout);
    // Takes the next message if there is one.
    bool peekMessage(ThreadMessage *out);

private:
    std::uint64_t m_id;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<ThreadMessage> m_messages;
};

// Posts to the queue with that id; false when no such queue exists (any more).
bool postThreadMessage(std::uint64_t queueId, UINT msg, WParam wParam, LParam lParam);

} // namespace platform
