#pragma once

#include <QString>

#include <atomic>

namespace app {

// A download as it runs, written by its worker and read by the window that shows it.
struct TransferProgress
{
    std::atomic<int> percent {0};
    std::atomic<qint64> done {0};
    std::atomic<qint64> total {-1}; // -1: the server gave no length

    // After each piece: the bytes written so far and the length (-1 when unknown).
    void update(qint64 written, qint64 length);
};

// What a download window shows: the percentage, then the speed and the time left once the
// transfer has run long enough to tell ("42% · 3.1 MB/s · 0:12"). Numbers and units only, so it
// reads the same in every interface language.
QString transferText(int percent, qint64 done, qint64 total, qint64 elapsedMs);

} // namespace app
