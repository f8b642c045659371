#pragma once

#include <QFont>
#include <QImage>
#include <QRect>

class QPainter;

// Images and fonts the controls draw with. The box's PNG images are compiled into this library
// under ":/box/png/<id>.png", each with a drawing at twice the resolution as "<id>@2x.png".
// Sizes and source rectangles given to the helpers below are logical pixels, whatever the
// image's device pixel ratio.
namespace control {

// The image for a device pixel ratio: above 1 its @2x drawing (device pixel ratio 2, so the
// logical size stays the 1x size) when there is one, else the 1x image. A null image when the
// resource does not exist.
QImage LoadPng(int id, qreal devicePixelRatio = 1.0);

// The size an image covers on screen, in logical pixels.
QSize LogicalSize(const QImage &image);

// The part of an image at a logical rectangle, keeping its device pixel ratio.
QImage LogicalCopy(const QImage &image, const QRect &logical);

// Draws the part `source` (logical pixels of the image) unscaled at `target`.
void DrawImagePart(QPainter &painter, const QPoint &target, const QImage &image,
                   const QRect &source);

// "Tahoma" at a pixel size: the system's, else the free one Debian ships with wine's fonts,
// else whatever fontconfig offers for the name.
QFont TahomaFont(int pixelSize);

// "Arial" at a pixel size (fontconfig maps it to a metric-compatible face).
QFont ArialFont(int pixelSize);

} // namespace control
