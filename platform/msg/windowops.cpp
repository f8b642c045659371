/*
 * Turns window operations on a handle into calls of msg::windowOperation. Each call passes an
 * operation code, a numeric argument, an optional payload and an optional reply buffer, and the
 * result is read back: nonzero means true, GetRect replies with a QDataStream QRect, and GetText
 * with UTF-8. The stacking functions map handles to X window ids through NativeId and pass them to
 * the x11 layer. placeBelow, stackBelow and setTopmost report success without acting while
 * x11::offscreen() holds.
 */
#include "platform/msg/windowops.h"

#include "platform/msg/bus.h"
#include "platform/x11/windows.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>

namespace platform::windowOps {

using msg::WindowOp;
using msg::windowOperation;

bool exists(Hwnd hwnd)
{
    // Handle 0 is rejected before any message is sent; the other queries pass it on as it is.
    return hwnd != 0 && windowOperation(hwnd, WindowOp::Exists, 0, {}, nullptr) != 0;
}

bool isVisible(Hwnd hwnd)
{
    return windowOperation(hwnd, WindowOp::IsVisible, 0, {}, nullptr) != 0;
}

bool isMinimized(Hwnd hwnd)
{
    return windowOperation(hwnd, WindowOp::IsMinimized, 0, {}, nullptr) != 0;
}

bool isEnabled(Hwnd hwnd)
{
    return windowOperation(hwnd, WindowOp::IsEnabled, 0, {}, nullptr) != 0;
}

std::optional<QRect> rect(Hwnd hwnd)
{
    QByteArray out;
    // A zero result means no such window or no answer, so no payload is read.
    if (windowOperation(hwnd, WindowOp::GetRect, 0, {}, &out) == 0)
        return std::nullopt;
    QDataStream s(out);
    QRect r;
    s >> r;
    // A short or malformed payload gives nullopt rather than a default rectangle.
    if (s.status() != QDataStream::Ok)
        return std::nullopt;
    return r;
}

QString text(Hwnd hwnd)
{
    QByteArray out;
    if (windowOperation(hwnd, WindowOp::GetText, 0, {}, &out) == 0)
        return QString();
    return QString::fromUtf8(out);
}

bool show(Hwnd hwnd, int showCode)
{
    return windowOperation(hwnd, WindowOp::Show, WParam(showCode), {}, nullptr) != 0;
}

bool enable(Hwnd hwnd, bool enable)
{
    return windowOperation(hwnd, WindowOp::Enable, enable ? 1 : 0, {}, nullptr) != 0;
}

bool setText(Hwnd hwnd, const QString &text)
{
    return windowOperation(hwnd, WindowOp::SetText, 0, text.toUtf8(), nullptr) != 0;
}

bool destroy(Hwnd hwnd)
{
    return windowOperation(hwnd, WindowOp::Destroy, 0, {}, nullptr) != 0;
}

bool focus(Hwnd hwnd)
{
    return windowOperation(hwnd, WindowOp::Focus, 0, {}, nullptr) != 0;
}

std::uint64_t nativeId(Hwnd hwnd)
{
    if (hwnd == 0)
        return 0;
    // The X id travels as the LResult and is read back as unsigned; 0 means the window has no
    // native window yet.
    return std::uint64_t(windowOperation(hwnd, WindowOp::NativeId, 0, {}, nullptr));
}

bool placeBelow(Hwnd hwnd, Hwnd insertAfter)
{
    if (x11::offscreen())
        return true;
    return x11::placeBelow(x11::WindowId(nativeId(hwnd)), x11::WindowId(nativeId(insertAfter)));
}

bool stackBelow(const std::vector<Hwnd> &windows, Hwnd topmost)
{
    if (x11::offscreen())
        return true;
    // known stays true only if every handle had a native id. The stack is applied anyway, and the
    // result is false when any id was 0, even if x11 succeeded.
    bool known = true;
    std::vector<x11::WindowId> ids;
    for (const Hwnd hwnd : windows) {
        ids.push_back(x11::WindowId(nativeId(hwnd)));
        known = known && ids.back() != 0;
    }
    return x11::stackBelow(ids, x11::WindowId(nativeId(topmost))) && known;
}

bool setTopmost(Hwnd hwnd, bool on)
{
    if (x11::offscreen())
        return true;
    return x11::setTopmost(x11::WindowId(nativeId(hwnd)), on);
}

bool isBelow(Hwnd window, Hwnd reference)
{
    const auto lower = x11::WindowId(nativeId(window));
    const auto upper = x11::WindowId(nativeId(reference));
    // With either id unknown, or both naming the same window, the answer is false.
    if (lower == 0 || upper == 0 || lower == upper)
        return false;
    const std::vector<x11::WindowId> order = x11::stackingOrder(); // the bottom one first
    const auto lowerAt = std::find(order.begin(), order.end(), lower);
    const auto upperAt = std::find(order.begin(), order.end(), upper);
    // A smaller position in the bottom-first list means lower; a window missing from the list is
    // never below.
    return lowerAt != order.end() && upperAt != order.end() && lowerAt < upperAt;
}

} // namespace platform::windowOps
