#pragma once

#include <QString>

#include <functional>
#include <memory>

// The desktop's services the main window uses: the global boss key, the full-screen watch, the
// desktop folder and the sound of the box's processes.
namespace ui {

// Holds the global F9 grab while it is held.
class BossKeyGrab final
{
public:
    BossKeyGrab();
    ~BossKeyGrab();
    BossKeyGrab(const BossKeyGrab &) = delete;
    BossKeyGrab &operator=(const BossKeyGrab &) = delete;

    // False while another program holds the key (the caller tries again later).
    bool grab(std::function<void()> pressed);
    void release();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Whether the foreground window covers the screen and is the player of that title.
bool fullScreenActive(const QString &playerTitle);

// The user's desktop folder; empty when there is none.
QString desktopFolder();

// Mutes or unmutes the sound of every process of the box.
void muteBoxProcesses(bool mute);

} // namespace ui
