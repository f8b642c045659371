/*
 * Holds a running download's figures in atomics and formats them as percentage, speed and time
 * left. The worker writes through update(), while transferText takes plain numbers, so the caller
 * loads the fields and passes them in.
 */
#include "box/core/transferprogress.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace app {
namespace {

// Less than this tells nothing about the speed (connection set-up, the first burst).
constexpr qint64 kSettleMs = 700;

QString rate(double bytesPerSecond)
{
    if (bytesPerSecond >= 1e6)
        return u"%1 MB/s"_s.arg(bytesPerSecond / 1e6, 0, 'f', 1);
    // Below 1 MB/s the rate is whole kB/s and never below 1, so 200 B/s reads "1 kB/s".
    return u"%1 kB/s"_s.arg(qMax(1.0, bytesPerSecond / 1e3), 0, 'f', 0);
}

QString clock(qint64 seconds)
{
    if (seconds >= 3600)
        return u"%1:%2:%3"_s.arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
            .arg(seconds % 60, 2, 10, QChar(u'0'));
    return u"%1:%2"_s.arg(seconds / 60).arg(seconds % 60, 2, 10, QChar(u'0'));
}

} // namespace

void TransferProgress::update(qint64 written, qint64 length)
{
    done = written;
    total = length;
    // An unknown or zero length leaves percent unchanged, avoiding a division by zero.
    if (length > 0)
        percent = int(std::clamp<qint64>(written * 100 / length, 0, 100));
}

QString transferText(int percent, qint64 done, qint64 total, qint64 elapsedMs)
{
    QString text = u"%1%"_s.arg(std::clamp(percent, 0, 100));
    if (elapsedMs < kSettleMs || done <= 0)
        return text;
    const double speed = double(done) * 1000.0 / double(elapsedMs);
    text += u" · "_s + rate(speed);
    if (total > done && speed > 0)
        text += u" · "_s + clock(qint64((double(total - done) / speed) + 0.999));
    return text;
}

} // namespace app
