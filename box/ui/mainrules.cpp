/*
 * Holds the main window's rules that need no window: reading and writing the stored "window_pos"
 * value, naming screenshot files, and hit testing the client area. For rectangles,
 * placementFromSetting undoes placementSetting: the stored form is left,top,right,bottom, with
 * right = left + width and bottom = top + height. mainHitTest maps a client point to a base::kHt*
 * code using fixed border, corner and caption sizes.
 */
#include "box/ui/mainrules.h"

#include "box/dlg/dlgids.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace ui {
namespace {

// A stored rectangle narrower or shorter than this is ignored, and the window falls back to
// Centre.
constexpr int kMinimumStoredSize = 100;
constexpr int kNameLimit = 237;
constexpr int kBorder = 3;
constexpr int kCorner = 10;
constexpr int kCaption = 80;
constexpr int kCaptionLoggedOut = 150;

} // namespace

WindowPlacement placementFromSetting(const QString &value)
{
    WindowPlacement placement;
    // A window stored while minimised comes back centred, like an empty or missing value.
    if (value.isEmpty() || value == u"Min"_s)
        return placement;
    if (value == u"Max"_s) {
        placement.kind = WindowPlacement::CentreThenMaximise;
        return placement;
    }
    // Any malformed value, such as the wrong number of parts or a part that is not a number,
    // yields Centre.
    const QStringList parts = value.split(u',');
    if (parts.size() != 4)
        return placement;
    int numbers[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return placement;
    }
    // The subtraction is done in long long so that right - left cannot overflow int. For example,
    // "10,20,810,620" gives an 800×600 rectangle at (10,20).
    const long long width = static_cast<long long>(numbers[2]) - numbers[0];
    const long long height = static_cast<long long>(numbers[3]) - numbers[1];
    if (width < kMinimumStoredSize || height < kMinimumStoredSize)
        return placement;
    placement.kind = WindowPlacement::Rectangle;
    placement.rect = QRect(numbers[0], numbers[1], int(width), int(height));
    return placement;
}

QString placementSetting(bool maximised, bool minimised, const QRect &windowRect)
{
    if (maximised)
        return u"Max"_s;
    if (minimised)
        return u"Min"_s;
    // right and bottom are written as left + width and top + height rather than QRect::right(),
    // which is one less; placementFromSetting subtracts the same way.
    return QString::asprintf("%d,%d,%d,%d", windowRect.left(), windowRect.top(),
                             windowRect.left() + windowRect.width(),
                             windowRect.top() + windowRect.height());
}

QString screenshotName(const QString &title, const QDateTime &when)
{
    QString base = title;
    for (QChar &c : base) {
        // '\0' too: a name must not end early.
        if (QStringView(u"?/\\<>*|:\"").contains(c) || c == QChar(0))
            c = u' ';
    }
    // Cutting at 237 characters keeps the whole name at most 254 characters: 237, plus the
    // 12-digit stamp, plus ".jpeg".
    if (base.size() > kNameLimit)
        base.truncate(kNameLimit);
    const QDate d = when.date();
    const QTime t = when.time();
    // The stamp is year % 100, month, day, hour, minute and second, each zero-padded to two
    // digits, appended directly after the title with no separator.
    return base
        + QString::asprintf("%02d%02d%02d%02d%02d%02d", d.year() % 100, d.month(), d.day(),
                            t.hour(), t.minute(), t.second())
        + u".jpeg"_s;
}

QString screenshotPath(const QString &folder, const QString &title, const QDateTime &when)
{
    const QString name = screenshotName(title, when);
    if (folder.isEmpty())
        return name;
    // A slash is added only when the folder does not already end in one.
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

int mainHitTest(const QPoint &pos, const QSize &client, bool resizable, bool loggedIn,
                bool captionLocked)
{
    using namespace base;
    // A locked caption turns off both dragging and resizing.
    if (captionLocked)
        return kHtClient;
    const int x = pos.x();
    const int y = pos.y();
    const int right = client.width();
    const int bottom = client.height();
    // On a window that cannot be resized, edges and corners drag the window instead.
    auto border = [resizable](int code) { return resizable ? code : kHtCaption; };
    // Side strips are tested first, and their corners reach 10 pixels along the edge. So with a
    // 3-pixel border, the point (1, 8) is top-left even though it lies below the 3-pixel top
    // strip.
    if (x < kBorder) {
        if (y < kCorner)
            return border(kHtTopLeft);
        if (y >= bottom - kCorner)
            return border(kHtBottomLeft);
        return border(kHtLeft);
    }
    if (x >= right - kBorder) {
        if (y < kCorner)
            return border(kHtTopRight);
        if (y >= bottom - kCorner)
            return border(kHtBottomRight);
        return border(kHtRight);
    }
    if (y < kBorder) {
        if (x < kCorner)
            return border(kHtTopLeft);
        if (x >= right - kCorner)
            return border(kHtTopRight);
        return border(kHtTop);
    }
    if (y >= bottom - kBorder) {
        if (x < kCorner)
            return border(kHtBottomLeft);
        if (x >= right - kCorner)
            return border(kHtBottomRight);
        return border(kHtBottom);
    }
    // For example, y = 100 is caption while logged out (band 150) but client while logged in (band
    // 80).
    return y < (loggedIn ? kCaption : kCaptionLoggedOut) ? kHtCaption : kHtClient;
}

} // namespace ui
