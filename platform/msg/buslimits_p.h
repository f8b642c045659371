#pragma once

// The caps that keep a hostile or stuck peer from taking the memory or the GUI thread of a process
// on the bus. Internal to the message layer; tests may set smaller caps in a helper process.

#include "platform/msg/frame.h"

#include <QtGlobal>

#include <chrono>

namespace platform::msg::detail {

// One read off a connection; frames are handled after each.
constexpr qsizetype kReadChunk = 256 * 1024;
// Bytes waiting to be written to one peer. A peer that lets more pile up does not read its
// replies, and its connection is closed. An empty queue takes one frame of any size.
constexpr qsizetype kMaxQueuedBytes = 8 * 1024 * 1024;
// Bytes read from one peer and not yet handled: one frame of the largest size and one read.
constexpr qsizetype kMaxInboundBytes
    = qsizetype(kFrameHeaderSize) + qsizetype(kMaxPayload) + kReadChunk;
// Bytes held in partial frames over all connections; past it the connections holding the most
// are closed.
constexpr qsizetype kMaxPartialBytes = 2 * qsizetype(kMaxPayload);
// Connections from one peer process (its GUI thread and one per thread that sends to us).
constexpr int kMaxConnectionsPerProcess = 32;
// How long new connections wait after accept ran out of file descriptors.
constexpr std::chrono::milliseconds kAcceptRetryDelay {100};

struct BusLimits
{
    qsizetype maxQueuedBytes = kMaxQueuedBytes;
    qsizetype maxInboundBytes = kMaxInboundBytes;
    qsizetype maxPartialBytes = kMaxPartialBytes;
    int maxConnectionsPerProcess = kMaxConnectionsPerProcess;
    std::chrono::milliseconds acceptRetryDelay = kAcceptRetryDelay;
};

// The caps in force; read on the GUI thread.
const BusLimits &busLimits();
// Replaces the caps; for tests, called before the endpoint starts.
void setBusLimitsForTesting(const BusLimits &limits);

} // namespace platform::msg::detail
