// Stand-in for the game hall's client library: the factory exports and a client object with the
// slots the patcher calls. Instead of the hall it talks to whatever serves the local socket named
// by $KORVATH_HALL_SOCKET (a test): every call and message goes there, and messages that come
// back are handed to the registered event handlers on the client's reader thread.

#include "patcher/hallinterface.h"
#include "standins/hall/hallwire.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace hall = patcher::hall;
using standins::hall::Frame;

// Results of the stand-in's own choosing: connect answers 1 when the link is up.
constexpr int kConnected = 1;
constexpr int kNotConnected = 0;
constexpr int kSendNotConnected = 10057;
constexpr int kSendFailed = 10054;
constexpr int kHandlerUnknown = -1;

class HallClient final : public hall::IClientProcMsgObject
{
public:
    HallClient() = default;
    HallClient(const HallClient &) = delete;
    HallClient &operator=(const HallClient &) = delete;
    ~HallClient() { disconnect(); }

    int initialise() override
    {
        m_initialised = true;
        return 0;
    }

    int connect(const char *connection) override
    {
        {
            const std::lock_guard lock(m_linkMutex);
            if (m_connected)
                return kConnected;
            m_socket = platform::LocalSocket::connectTo(
                qEnvironmentVariable(standins::hall::kSocketVariable));
            if (m_socket.isValid()) {
                const QByteArray text(connection ? connection : "");
                if (m_initialised)
                    write(Frame::Initialise, nullptr, 0);
                write(Frame::Connect, text.constData(), static_cast<std::uint32_t>(text.size()));
                m_connected = true;
                m_reader = std::thread([this] { readLoop(); });
            }
        }
        for (hall::IClientProcMsgEventHandler *handler : handlers()) {
            if (m_connected)
                handler->onConnectSucc(0);
            else
                handler->onConnectFailed(0, 0);
        }
        return m_connected ? kConnected : kNotConnected;
    }

    int disconnect() override
    {
        {
            const std::lock_guard lock(m_linkMutex);
            if (!m_socket.isValid())
                return 0;
            if (m_connected)
                write(Frame::Disconnect, nullptr, 0);
            m_connected = false;
            m_socket.shutdown();
        }
        if (m_reader.joinable()) {
            // A handler may disconnect from the reader thread itself.
            if (m_reader.get_id() == std::this_thread::get_id())
                m_reader.detach();
            else
                m_reader.join();
        }
        {
            const std::lock_guard lock(m_linkMutex);
            m_socket.close();
        }
        for (hall::IClientProcMsgEventHandler *handler : handlers())
            handler->onConnectionDestroyed(0);
        return 0;
    }

    int isConnected() override { return m_connected ? 1 : 0; }

    int send(int size, const void *message) override
    {
        const std::lock_guard lock(m_linkMutex);
        if (!m_connected)
            return kSendNotConnected;
        if (size < 0 || (size > 0 && !message))
            return kSendFailed;
        return write(Frame::Message, message, static_cast<std::uint32_t>(size)) ? 0 : kSendFailed;
    }

    int addEventHandler(hall::IClientProcMsgEventHandler *handler) override
    {
        const std::lock_guard lock(m_handlerMutex);
        if (handler && std::find(m_handlers.begin(), m_handlers.end(), handler) == m_handlers.end())
            m_handlers.push_back(handler);
        return 0;
    }

    int removeEventHandler(hall::IClientProcMsgEventHandler *handler) override
    {
        const std::lock_guard lock(m_handlerMutex);
        const auto it = std::find(m_handlers.begin(), m_handlers.end(), handler);
        if (it == m_handlers.end())
            return kHandlerUnknown;
        m_handlers.erase(it);
        return 0;
    }

private:
    // Call with m_linkMutex held.
    bool write(Frame kind, const void *data, std::uint32_t size)
    {
        return standins::hall::writeFrame(m_socket, kind, data, size);
    }

    std::vector<hall::IClientProcMsgEventHandler *> handlers()
    {
        const std::lock_guard lock(m_handlerMutex);
        return m_handlers;
    }

    void readLoop()
    {
        Frame kind {};
        QByteArray data;
        // Reading needs no lock: only this thread reads, and the socket is closed only after it
        // ended.
        while (standins::hall::readFrame(m_socket, &kind, &data)) {
            // Delivered as they came, short ones too: a handler checks the size it is given.
            if (kind != Frame::Deliver)
                continue;
            for (hall::IClientProcMsgEventHandler *handler : handlers())
                handler->onReceiveMsg(0, static_cast<int>(data.size()), data.constData());
        }
        m_connected = false;
    }

    std::mutex m_linkMutex;
    platform::LocalSocket m_socket;
    std::thread m_reader;
    std::atomic<bool> m_connected {false};
    std::atomic<bool> m_initialised {false};
    std::mutex m_handlerMutex;
    std::vector<hall::IClientProcMsgEventHandler *> m_handlers;
};

} // namespace

extern "C" __attribute__((visibility("default"))) hall::IClientProcMsgObject *
CreateClientProcMsgObject()
{
    return new HallClient;
}

extern "C" __attribute__((visibility("default"))) void
ReleaseClientProcMsgObject(hall::IClientProcMsgObject *client)
{
    delete static_cast<HallClient *>(client);
}
