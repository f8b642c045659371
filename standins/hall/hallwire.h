#pragma once

// What the hall stand-in and a test that plays the hall say to each other over the local socket
// named by $KORVATH_HALL_SOCKET: frames of kind (32-bit), size (32-bit) and that many bytes,
// little-endian.

#include "platform/localsocket.h"

#include <QByteArray>
#include <QtEndian>

#include <cstdint>

namespace standins::hall {

inline constexpr char kSocketVariable[] = "KORVATH_HALL_SOCKET";
inline constexpr std::uint32_t kMaxFrame = 16 * 1024 * 1024;

enum class Frame : std::uint32_t {
    // stand-in to test
    Initialise = 1, // the client's initialise was called
    Connect = 2,    // the connection text
    Message = 3,    // the bytes the client's send got, unchanged
    Disconnect = 4,
    // test to stand-in
    Deliver = 10, // a hall message for the registered handlers' message slot
};

inline bool writeFrame(platform::LocalSocket &socket, Frame kind, const void *data,
                       std::uint32_t size)
{
    uchar header[8];
    qToLittleEndian<quint32>(static_cast<quint32>(kind), header);
    qToLittleEndian<quint32>(size, header + 4);
    return socket.writeAll(header, sizeof header) && (size == 0 || socket.writeAll(data, size));
}

inline bool readFrame(platform::LocalSocket &socket, Frame *kind, QByteArray *data)
{
    uchar header[8];
    if (!socket.readExact(header, sizeof header))
        return false;
    const quint32 size = qFromLittleEndian<quint32>(header + 4);
    if (size > kMaxFrame)
        return false;
    *kind = static_cast<Frame>(qFromLittleEndian<quint32>(header));
    data->resize(static_cast<qsizetype>(size));
    return size == 0 || socket.readExact(data->data(), size);
}

} // namespace standins::hall
