#pragma once

// The message layer: window handles and the Windows message model, carried between the threads and
// processes of one user. Message numbers are protocol and keep their Windows values.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>

namespace platform {

using Hwnd = std::int64_t;
using UINT = std::uint32_t;
using WParam = std::uint64_t;
using LParam = std::int64_t;
using LResult = std::int64_t;

constexpr Hwnd kHwndBroadcast = 0xFFFF;

constexpr UINT kWmNull = 0x0000;
constexpr UINT kWmDestroy = 0x0002;
constexpr UINT kWmSize = 0x0005;
constexpr UINT kWmClose = 0x0010;
constexpr UINT kWmQuit = 0x0012;
constexpr UINT kWmCopyData = 0x004A;
constexpr UINT kWmCommand = 0x0111;
constexpr UINT kWmTimer = 0x0113;
constexpr UINT kWmForwardMsg = 0x037F;
constexpr UINT kWmUser = 0x0400;

// The record a WM_COPYDATA handler finds behind its lParam; valid for the duration of the call.
struct CopyDataStruct
{
    std::uint64_t dwData = 0; // the sender's window handle
    std::uint32_t cbData = 0; // bytes behind lpData
    const void *lpData = nullptr;
};

// A handle is pid << 24 | generation << 12 | index; generation and index take 12 bits each.
constexpr int kHandleFieldMax = 0xFFF;

constexpr Hwnd makeHandle(std::int64_t pid, int generation, int index)
{
    return (Hwnd(pid) << 24) | (Hwnd(generation) << 12) | Hwnd(index);
}

constexpr std::int64_t processOfHandle(Hwnd hwnd)
{
    return hwnd >> 24;
}

// Queued delivery; never blocks. False when the target cannot be reached.
bool postMessage(Hwnd target, UINT msg, WParam wParam, LParam lParam);

// Synchronous delivery; returns the handler's result, 0 when the target does not exist or its
// process ends before it answers. While waiting, the calling GUI thread handles messages sent to
// its own windows, so A -> B -> A sends complete.
LResult sendMessage(Hwnd target, UINT msg, WParam wParam, LParam lParam);

// WM_COPYDATA with the UTF-16 text and its terminating zero (cbData = (length + 1) * 2), the sender
// handle as dwData and id as wParam.
LResult sendCopyData(Hwnd target, Hwnd sender, WParam id, const QString &text);

// WM_COPYDATA with raw bytes as they are (cbData = bytes.size()).
LResult sendCopyDataBytes(Hwnd target, Hwnd sender, WParam id, QByteArrayView bytes);

// The text of a copy-data record: its UTF-16 content read up to the first zero.
QString copyDataText(const CopyDataStruct &cds);

} // namespace platform
