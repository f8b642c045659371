/*
 * Loads control images from resources and fonts for drawing. LoadPng picks the "@2x" PNG on
 * high-density screens and marks it with its ratio. LogicalSize, LogicalCopy and DrawImagePart
 * then let callers measure, cut and draw in logical units, while they convert to device pixels
 * themselves. TahomaFont registers Tahoma from Wine's font folders once, when the system lacks it;
 * ArialFont relies on whatever the system offers.
 */
#include "box/control/controlresources.h"

#include "box/control/controllog.h"

#include <QFile>
#include <QFontDatabase>
#include <QPainter>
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
        // The bold face is added whether or not it exists. The search stops at the first folder
        // whose regular face loads.
        const int regular = QFontDatabase::addApplicationFont(folder + u"tahoma.ttf"_s);
        QFontDatabase::addApplicationFont(folder + u"tahomabd.ttf"_s);
        if (regular >= 0)
            return;
    }
    qCDebug(lcControl) << "no Tahoma font found; Qt picks a fallback";
}

} // namespace

QImage LoadPng(int id, qreal devicePixelRatio)
{
    // Only QIcon looks for "@2x" names by itself; QImage takes the file it is given, so the
    // variant is chosen here. Its ratio is set explicitly: Qt derives it from the name only while
    // QT_HIGHDPI_DISABLE_2X_IMAGE_LOADING is unset.
    const QString doubled = u":/box/png/%1@2x.png"_s.arg(id);
    const bool sharp = devicePixelRatio > 1.0 && QFile::exists(doubled);
    QImage image(sharp ? doubled : u":/box/png/%1.png"_s.arg(id));
    // A missing resource gives a null image, which callers get back unchanged.
    if (image.isNull())
        return image;
    // Every loaded image ends up premultiplied ARGB, so drawing code sees a single format.
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(sharp ? 2.0 : 1.0);
    return image;
}

QSize LogicalSize(const QImage &image)
{
    // A 64x48 image at ratio 2 measures 32x24.
    return image.deviceIndependentSize().toSize();
}

QImage LogicalCopy(const QImage &image, const QRect &logical)
{
    const qreal ratio = image.devicePixelRatio();
    // With ratio 2, the logical rectangle (16,0,16,16) becomes the device rectangle (32,0,32,32).
    const QRect device(qRound(logical.x() * ratio), qRound(logical.y() * ratio),
                       qRound(logical.width() * ratio), qRound(logical.height() * ratio));
    QImage part = image.copy(device);
    // The part keeps the ratio of its source, so LogicalSize measures it in logical units.
    part.setDevicePixelRatio(ratio);
    return part;
}

void DrawImagePart(QPainter &painter, const QPoint &target, const QImage &image,
                   const QRect &source)
{
    // The target takes the logical size, while the source rectangle is scaled to device pixels so
    // a 2x image stays sharp.
    painter.drawImage(QRect(target, source.size()), image,
                      QRectF(QPointF(source.topLeft()) * image.devicePixelRatio(),
                             QSizeF(source.size()) * image.devicePixelRatio()));
}

QFont TahomaFont(int pixelSize)
{
    // The function-local static makes registration run only on the first call.
    static const bool registered = (registerTahoma(), true);
    Q_UNUSED(registered);
    QFont font(u"Tahoma"_s);
    font.setPixelSize(pixelSize);
    // When the family is missing, the hint steers Qt to a sans-serif fallback.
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
