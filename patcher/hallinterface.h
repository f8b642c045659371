#pragma once

// The game hall's client library as the patcher uses it: the factory export, the slots of its
// client object and of the event handler registered with it, and the hall message layout. The
// slot order is the contract with the library; the names are ours.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace patcher::hall {

// Hall message: type (32-bit little-endian), payload length (32-bit little-endian), payload.
inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::size_t kMaxPayload = 65536;
// A received message of this type asks for the game window to come to the front.
inline constexpr std::uint32_t kTypeBringToFront = 4;

// The message SendMsg hands to the client: the header, then the payload cut to kMaxPayload.
std::vector<unsigned char> buildMessage(const void *payload, std::size_t length,
                                        std::uint32_t type);
// The type of a message the client delivered; nothing unless its header arrived whole (the
// payload is not read, so a length field beyond what arrived does no harm).
std::optional<std::uint32_t> receivedType(int size, const void *message);

inline constexpr char kLibraryName[] = "libQQGameProcMsgHelper.so";
inline constexpr char kCreateFunction[] = "CreateClientProcMsgObject";
inline constexpr char kReleaseFunction[] = "ReleaseClientProcMsgObject";

class IClientProcMsgEventHandler
{
public:
    virtual void onConnectSucc(int reserved) = 0;                               // slot 0
    virtual void onConnectFailed(int reserved, int reason) = 0;                 // slot 1
    virtual void onConnectionDestroyed(int reserved) = 0;                       // slot 2
    virtual void onReceiveMsg(int reserved, int size, const void *message) = 0; // slot 3

protected:
    // Neither side deletes the other's objects through these interfaces.
    ~IClientProcMsgEventHandler() = default;
};

class IClientProcMsgObject
{
public:
    virtual int initialise() = 0;                                            // slot 0
    virtual int connect(const char *connection) = 0;                         // slot 1
    virtual int disconnect() = 0;                                            // slot 2
    virtual int isConnected() = 0;                                           // slot 3
    virtual int send(int size, const void *message) = 0;                     // slot 4: 0 = sent
    virtual int addEventHandler(IClientProcMsgEventHandler *handler) = 0;    // slot 5
    virtual int removeEventHandler(IClientProcMsgEventHandler *handler) = 0; // slot 6

protected:
    ~IClientProcMsgObject() = default;
};

using CreateClientProcMsgObjectFunction = IClientProcMsgObject *(*)();
using ReleaseClientProcMsgObjectFunction = void (*)(IClientProcMsgObject *);

} // namespace patcher::hall
