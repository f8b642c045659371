/*
 * Writes the patch log, a file named after the install root and the game code. Each entry gets a
 * fixed English time stamp. WritePatchLog lets one writer at a time, across both threads, create
 * the folder, open the file, write one entry and close it. Only a truncating call empties the file
 * first.
 */
#include "patcher/patchlog.h"

#include "patcher/patchstate.h"
#include "platform/folders.h"

#include <QFile>
#include <QLoggingCategory>

#include <array>
#include <cstdio>
#include <mutex>

using namespace Qt::StringLiterals;

namespace patcher {
namespace {

Q_LOGGING_CATEGORY(lcPatchLog, "korvath.patcher.log", QtInfoMsg)

constexpr char kLogSuffix[] = "_log.txt";

QString toQ(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A function-local static, so it exists before any thread's first log entry.
std::mutex &logMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

std::string patchLogPath(const std::string &installRoot)
{
    // installRoot ends with '/', so "/games/x/" gives "/games/x/PDNX_log.txt".
    return installRoot + kGameCode + kLogSuffix;
}

std::string formatPatchLogEntry(const QDateTime &localTime, const std::string &text)
{
    // Qt's dayOfWeek runs 1 (Monday) to 7, hence the index minus one.
    static constexpr std::array<const char *, 7> kDays
        = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static constexpr std::array<const char *, 12> kMonths
        = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = localTime.date();
    const QTime time = localTime.time();
    // asctime's layout, written by hand: strftime names would follow the user's locale.
    char stamp[64];
    // %3d pads the day as asctime does: day 5 prints as two spaces and 5.
    std::snprintf(stamp, sizeof stamp, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n",
                  kDays[std::size_t(date.dayOfWeek() - 1)], kMonths[std::size_t(date.month() - 1)],
                  date.day(), time.hour(), time.minute(), time.second(), date.year());
    // The entry ends in two line feeds: the stamp's own and this one.
    return "L:" + std::string(stamp) + "---" + text + "\n";
}

void WritePatchLog(const std::string &installRoot, const std::string &text, bool truncate)
{
    const std::string entry = formatPatchLogEntry(QDateTime::currentDateTime(), text);
    // Both threads log; one entry at a time keeps entries whole.
    const std::lock_guard lock(logMutex());
    // The folder is made first, so the first entry of a fresh install root can be written.
    platform::folders::makePath(toQ(installRoot));
    QFile file(toQ(patchLogPath(installRoot)));
    const QIODevice::OpenMode mode
        = truncate ? QIODevice::WriteOnly | QIODevice::Truncate : QIODevice::Append;
    if (!file.open(mode)) {
        qCDebug(lcPatchLog) << "patch log entry lost:" << file.fileName();
        return;
    }
    file.write(entry.data(), qint64(entry.size()));
}

std::string timeTag(const QDateTime &localTime)
{
    // 24-hour fields with zero padding, always 14 digits for a four-digit year.
    return localTime.toString(u"yyyyMMddHHmmss"_s).toStdString();
}

} // namespace patcher
