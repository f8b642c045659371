#pragma once

#include "platform/msg/messagewindow.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

#include <vector>

namespace control_test {

// A parent or owner window that records the messages the controls send it.
class RecordingParent final
    : public QWidget
    , public platform::MessageWindow
{
public:
    struct Message
    {
        platform::UINT msg;
        platform::WParam wParam;
        platform::LParam lParam;
    };

    RecordingParent()
        : MessageWindow(true)
    {
        resize(400, 200);
    }

    platform::LResult handleMessage(platform::UINT msg, platform::WParam w,
                                    platform::LParam l) override
    {
        received.push_back({msg, w, l});
        return 0;
    }

    std::vector<Message> received;
};

// Sends a mouse event as the window system would: a move carries the buttons held.
inline void mouse(QWidget *w, QEvent::Type type, QPoint pos,
                  Qt::MouseButton button = Qt::LeftButton, Qt::MouseButtons held = Qt::NoButton)
{
    if (type == QEvent::MouseButtonPress)
        held |= button;
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapToGlobal(pos)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

inline void enter(QWidget *w, QPoint pos)
{
    QEnterEvent event(QPointF(pos), QPointF(w->mapTo(w->window(), pos)),
                      QPointF(w->mapToGlobal(pos)));
    QApplication::sendEvent(w, &event);
}

inline void leave(QWidget *w)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(w, &event);
}

} // namespace control_test
