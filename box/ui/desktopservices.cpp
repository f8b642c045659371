/*
 * Wraps platform services for the main window. BossKeyGrab holds one global hotkey object and
 * reuses it across grabs. The free functions forward to the platform's full-screen check, desktop
 * folder and per-process sound mute.
 */
#include "box/ui/desktopservices.h"

#include "box/ui/uilog.h"

#include "platform/audio.h"
#include "platform/folders.h"
#include "platform/x11/foreground.h"
#include "platform/x11/hotkey.h"

namespace ui {

// Kept apart from BossKeyGrab so the hotkey's callback can hold a stable pointer to it.
struct BossKeyGrab::Impl
{
    std::function<void()> pressed;
    std::unique_ptr<platform::x11::GlobalHotkey> key;
};

BossKeyGrab::BossKeyGrab()
    : d(std::make_unique<Impl>())
{
}

// Releasing here ends the grab before the hotkey object and its callback are destroyed with the
// Impl.
BossKeyGrab::~BossKeyGrab()
{
    release();
}

bool BossKeyGrab::grab(std::function<void()> pressed)
{
    d->pressed = std::move(pressed);
    // The hotkey object is made on the first grab only; later calls just replace the callback it
    // reaches.
    if (!d->key) {
        // The callback may end the grab; it reaches the handler through the Impl, which stays.
        Impl *impl = d.get();
        d->key = std::make_unique<platform::x11::GlobalHotkey>([impl] {
            if (impl->pressed)
                impl->pressed();
        });
    }
    // An existing grab counts as success and is not taken a second time.
    if (d->key->isGrabbed())
        return true;
    return d->key->grab();
}

void BossKeyGrab::release()
{
    if (d->key)
        d->key->release();
}

bool fullScreenActive(const QString &playerTitle)
{
    return platform::x11::fullScreenWindowActive(playerTitle);
}

QString desktopFolder()
{
    return platform::folders::desktop();
}

void muteBoxProcesses(bool mute)
{
    const auto streams = platform::audio::setProgramMuted(mute);
    // An empty result means no sound server answered; otherwise it holds the number of streams
    // changed.
    if (!streams)
        qCDebug(lcUi) << "no sound server answered; sound left as it is";
    else
        qCDebug(lcUi) << (mute ? "muted" : "unmuted") << *streams << "streams";
}

} // namespace ui
