#pragma once

#include <QDateTime>
#include <QRect>
#include <QString>

#include <optional>

// The main window's rules that need no window: where it goes at start, what a screenshot is
// called, where the pointer acts.
namespace ui {

// How the stored "window_pos" places the main window.
struct WindowPlacement
{
    enum Kind { Centre, CentreThenMaximise, Rectangle };
    Kind kind = Centre;
    QRect rect; // for Rectangle: left, top, right, bottom as stored
};
WindowPlacement placementFromSetting(const QString &value);
// The "window_pos" value of a window in that state.
QString placementSetting(bool maximised, bool minimised, const QRect &windowRect);

// The screenshot file's name in folder (empty: the current directory): the tab title with the
// characters a file name cannot hold turned into spaces, cut to 237 characters, the local time
// stamp yymmddhhmmss and ".jpeg".
QString screenshotName(const QString &title, const QDateTime &when);
QString screenshotPath(const QString &folder, const QString &title, const QDateTime &when);

// The main window's hit test in client coordinates: 3-pixel borders, 10-pixel corners (caption
// instead when the window cannot be resized), a caption band 80 pixels high (150 while logged
// out), client elsewhere; client everywhere while the caption is locked. Codes as base::kHt*.
int mainHitTest(const QPoint &pos, const QSize &client, bool resizable, bool loggedIn,
                bool captionLocked);

} // namespace ui
