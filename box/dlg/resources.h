#pragma once

#include <QFont>
#include <QImage>

namespace base {

// The box's PNG image of that number (":/box/png/<id>.png", compiled into the control library),
// its @2x drawing for a device pixel ratio above 1 (see control::LoadPng); a null image when there
// is none.
QImage LoadPngResource(int id, qreal devicePixelRatio = 1.0);

// Puts an image in place of a resource for this process (tests, artwork previews); a null image
// removes the replacement.
void OverridePngResource(int id, const QImage &image);

// "Tahoma" at a pixel size (the system's, else wine's free Tahoma, else the closest face).
QFont TahomaFont(int pixelSize, bool bold = false);

} // namespace base
