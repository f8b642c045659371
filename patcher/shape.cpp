/*
 * Turns a bitmap into a window region. It converts the image to RGB32 and treats a pixel as
 * transparent when each of its three channels lies inside the key's clamped tolerance band. It
 * collects each horizontal run of the other pixels as a one-pixel-high rectangle. Runs wait in a
 * batch list that is merged into the result whenever it fills, and once more at the end.
 */
#include "patcher/shape.h"

#include "patcher/patcherids.h"

#include <QList>
#include <QRect>

#include <algorithm>

namespace patcher {
namespace {

// Inclusive band of one channel's values that count as the key's.
struct ChannelRange
{
    int low;
    int high;
    bool contains(int v) const { return v >= low && v <= high; }
};

ChannelRange rangeOf(int key, int tolerance)
{
    // Clamped to 0..255; for example, key 250 with tolerance 10 gives 240..255.
    return {std::max(0, key - tolerance), std::min(255, key + tolerance)};
}

} // namespace

QRegion BitmapToRegion(const QImage &bitmap, QRgb key, QRgb tolerance)
{
    // Converted so that every scan line can be read as QRgb words, whatever the source format.
    const QImage image = bitmap.convertToFormat(QImage::Format_RGB32);
    const ChannelRange red = rangeOf(qRed(key), qRed(tolerance));
    const ChannelRange green = rangeOf(qGreen(key), qGreen(tolerance));
    const ChannelRange blue = rangeOf(qBlue(key), qBlue(tolerance));
    auto isKey = [&](QRgb p) {
        return red.contains(qRed(p)) && green.contains(qGreen(p)) && blue.contains(qBlue(p));
    };

    QRegion result;
    QList<QRect> runs;
    runs.reserve(kRegionBatchRuns);
    auto flush = [&] {
        QRegion batch;
        // The runs come in row order, left to right, and never overlap, so the batch meets the
        // banded order that setRects expects.
        batch.setRects(runs.constData(), int(runs.size()));
        result = result.united(batch);
        runs.clear();
    };
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (isKey(line[x]))
                continue;
            const int start = x;
            // Moves x to the last kept pixel of the run, so kept pixels 3..5 give start 3 and
            // width 3. The loop's ++x then lands on the key pixel after the run, or past the row.
            while (x + 1 < image.width() && !isKey(line[x + 1]))
                ++x;
            runs.append(QRect(start, y, x - start + 1, 1));
            if (runs.size() == kRegionBatchRuns)
                flush();
        }
    }
    // Merges the last partial batch; an all-key bitmap gives an empty region.
    if (!runs.isEmpty())
        flush();
    return result;
}

} // namespace patcher
