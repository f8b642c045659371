/*
 * Looks up the box's PNG images, with a mutex-guarded table of replacements per id checked first,
 * and builds Tahoma fonts.
 */
#include "box/dlg/resources.h"

#include "box/control/controlresources.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace base {

namespace {

QMutex g_mutex;

QHash<int, QImage> &overrides()
{
    static QHash<int, QImage> images;
    return images;
}

} // namespace

QImage LoadPngResource(int id, qreal devicePixelRatio)
{
    {
        // The lock covers only the table lookup and is released before control::LoadPng runs.
        QMutexLocker lock(&g_mutex);
        const auto it = overrides().constFind(id);
        if (it != overrides().constEnd())
            return *it;
    }
    return control::LoadPng(id, devicePixelRatio);
}

void OverridePngResource(int id, const QImage &image)
{
    QMutexLocker lock(&g_mutex);
    // A null image clears the replacement for that id.
    if (image.isNull())
        overrides().remove(id);
    else
        overrides().insert(id, image);
}

QFont TahomaFont(int pixelSize, bool bold)
{
    QFont font = control::TahomaFont(pixelSize);
    font.setBold(bold);
    return font;
}

} // namespace base
