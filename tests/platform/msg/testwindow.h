#pragma once

#include "platform/msg/messagewindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>

#include <algorithm>
#include <functional>
#include <vector>

namespace testing_support {

// A window that records what it receives. Sends of answerMessage are answered with answer.
class RecordingWindow final : public platform::MessageWindow
{
public:
    struct Received
    {
        platform::UINT msg;
        platform::WParam wParam;
        platform::LParam lParam;
        std::uint32_t cbData;
        QString text;
    };

    explicit RecordingWindow(bool topLevel = true)
        : MessageWindow(topLevel)
    {
    }

    platform::LResult handleMessage(platform::UINT msg, platform::WParam w,
                                    platform::LParam l) override
    {
        if (msg == platform::kWmCopyData) {
            const auto *cds = reinterpret_cast<const platform::CopyDataStruct *>(l);
            received.push_back(
                {msg, w, platform::LParam(cds->dwData), cds->cbData, platform::copyDataText(*cds)});
            return 1;
        }
        received.push_back({msg, w, l, 0, QString()});
        if (onMessage)
            return onMessage(msg, w, l);
        return msg == answerMessage ? answer : 0;
    }

    // Waits until every message posted to this window so far (from this process) has arrived:
    // a marker posted now arrives after them. The marker is not kept.
    bool drain(int ms = 10000);

    std::vector<Received> received;
    platform::UINT answerMessage = 0;
    platform::LResult answer = 0;
    std::function<platform::LResult(platform::UINT, platform::WParam, platform::LParam)> onMessage;
};

// Runs the event loop until done() or the time is up; returns done().
inline bool waitFor(const std::function<bool()> &done, int ms = 30000)
{
    QDeadlineTimer deadline(ms);
    for (;;) {
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

inline bool RecordingWindow::drain(int ms)
{
    // A number no message of the box uses.
    constexpr platform::UINT kDrainMarker = platform::kWmUser + 0x7FFF;
    const auto isMarker = [](const Received &r) { return r.msg == kDrainMarker; };
    if (!platform::postMessage(hwnd(), kDrainMarker, 0, 0))
        return false;
    const bool arrived
        = waitFor([&] { return std::any_of(received.begin(), received.end(), isMarker); }, ms);
    std::erase_if(received, isMarker);
    return arrived;
}

} // namespace testing_support
