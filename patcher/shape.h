#pragma once

// The window shape from the shape bitmap: every pixel whose colour is not within the tolerance
// of the key colour belongs to the window.

#include <QImage>
#include <QRegion>
#include <QRgb>

namespace patcher {

// Scans the rows from top to bottom, one rectangle per run of kept pixels, and merges the runs
// into the region 2000 at a time. A channel counts as the key's when it lies within the
// tolerance of the key's channel, above or below.
QRegion BitmapToRegion(const QImage &bitmap, QRgb key, QRgb tolerance);

} // namespace patcher
