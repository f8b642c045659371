#include "box/control/controlresources.h"

#include "box/control/controllog.h"

#include <QFontDatabase>
#include <QString>

using namespace Qt::StringLiterals;

namespace control {

namespace {

void registerTahoma()
{
    if (QFontDatabase::hasFamily(u"Tahoma"_s))
        return;
    // Debian's fonts-wine has moved the files between releases.
    const QString folders[] = {u"/usr/share/wine/fonts/"_s, u"/usr/share/fonts/truetype/wine/"_s};
    for (const QString &folder : folders) {
        const int regular = QFontDatabase::addApplicationFont(folder + u"tahoma.ttf"_s);
        QFontDatabase::addApplicationFont(folder + u"tahomabd.ttf"_s);
        if (regular >= 0)
            return;
    }
    qCDebug(lcControl) << "no Tahoma font found; Qt picks a fallback";
}

} // namespace

QImage LoadPng(int id)
{
    QImage image(u":/box/png/%1.png"_s.arg(id));
    if (!image.isNull() && image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return image;
}

QFont TahomaFont(int pixelSize)
{
    static const bool registered = (registerTahoma(), true);
    Q_UNUSED(registered);
    QFont font(u"Tahoma"_s);
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QFont ArialFont(int pixelSize)
{
    QFont font(u"Arial"_s);
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

} // namespace control
