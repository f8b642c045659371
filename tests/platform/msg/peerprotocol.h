#pragma once

// Messages understood by bus_peer, the helper process of the bus tests.

#include "platform/msg/msg.h"

namespace peer {

using platform::kWmUser;
using platform::UINT;

constexpr UINT kCount = kWmUser + 1;             // posted: wParam sender id, lParam sequence
constexpr UINT kTotal = kWmUser + 2;             // send: answers how many kCount arrived
constexpr UINT kOrderFaults = kWmUser + 3;       // send: answers how many arrived out of order
constexpr UINT kCallBack = kWmUser + 4;          // send: wParam a window; sends kCalledBack to it
constexpr UINT kCalledBack = kWmUser + 5;        //   and answers its result + 1
constexpr UINT kBroadcast = kWmUser + 7;         // posted to everyone
constexpr UINT kBroadcasts = kWmUser + 8;        // send: answers how many kBroadcast arrived
constexpr UINT kDie = kWmUser + 9;               // send: the peer kills itself before answering
constexpr UINT kAdd = kWmUser + 10;              // send: answers wParam + lParam
constexpr UINT kChildBroadcasts = kWmUser + 11;  // send: kBroadcast seen by the child window
constexpr UINT kHoardDescriptors = kWmUser + 12; // send: opens descriptors until none is left;
                                                 //   answers how many
constexpr UINT kFreeDescriptors = kWmUser + 13;  // send: closes them again; answers how many

} // namespace peer
