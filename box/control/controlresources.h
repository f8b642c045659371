#pragma once

#include <QFont>
#include <QImage>

// Images and fonts the controls draw with. The box's PNG images are compiled into this library
// under ":/box/png/<id>.png".
namespace control {

// A null image when the resource does not exist.
QImage LoadPng(int id);

// "Tahoma" at a pixel size: the system's, else the free one Debian ships with wine's fonts,
// else whatever fontconfig offers for the name.
QFont TahomaFont(int pixelSize);

// "Arial" at a pixel size (fontconfig maps it to a metric-compatible face).
QFont ArialFont(int pixelSize);

} // namespace control
