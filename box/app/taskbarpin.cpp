#include "box/app/taskbarpin.h"

#include "box/core/applog.h"
#include "platform/folders.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace app {

QString taskbarPinPath()
{
    return platform::folders::appData() + u"/applications/"_s
        + QStringLiteral(KORVATH_PIN_FILE_NAME);
}

bool removeTaskbarPin()
{
    const QString path = taskbarPinPath();
    // Only a file (or a link to one) is a pin; a folder at that name is left alone.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isDir() && !info.isSymLink())
        return false;
    const bool removed = QFile::remove(path);
    if (!removed)
        qCDebug(lcApp) << "cannot remove the pinned entry" << path;
    return removed;
}

} // namespace app
