#include "box/ui/desktopservices.h"

#include <QDir>
#include <QStandardPaths>

namespace ui {

struct BossKeyGrab::Impl
{
    std::function<void()> pressed;
};

BossKeyGrab::BossKeyGrab()
    : d(std::make_unique<Impl>())
{
}

BossKeyGrab::~BossKeyGrab()
{
    release();
}

bool BossKeyGrab::grab(std::function<void()> pressed)
{
    d->pressed = std::move(pressed);
    return false;
}

void BossKeyGrab::release()
{
    d->pressed = nullptr;
}

bool fullScreenActive(const QString &)
{
    return false;
}

QString desktopFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return QDir(folder).exists() ? folder : QString();
}

void muteBoxProcesses(bool) { }

} // namespace ui
