#pragma once

// What the fuzz targets share: a quiet process, a scratch folder of the process's own, and the
// check that turns a broken invariant into a crash libFuzzer records.

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace fuzz {

// Traps with the broken invariant named, so the crash report says which one.
#define FUZZ_CHECK(condition) \
    do { \
        if (!(condition)) { \
            std::fprintf(stderr, "invariant broken: %s (%s:%d)\n", #condition, __FILE__, \
                         __LINE__); \
            __builtin_trap(); \
        } \
    } while (false)

inline QByteArray bytesOf(const std::uint8_t *data, std::size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
}

// Millions of runs would drown the fuzzer's own output in the product's warnings.
inline void quiet()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
}

// One scratch folder for the whole run, removed when the process ends normally. Targets that
// write files sync them on every run; in memory (/dev/shm) that costs nothing, so they run tens
// of times faster there.
inline const QString &scratch()
{
    static const QString base = QFileInfo(QStringLiteral("/dev/shm")).isWritable()
        ? QStringLiteral("/dev/shm")
        : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/korvath-fuzz-XXXXXX"));
    static const QString path = dir.path();
    return path;
}

} // namespace fuzz
