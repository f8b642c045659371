// Extraction of version archives (patcher::ExtractArchive) measured as whole processes:
//  1. a 200 MB LZMA2 archive (-mx=5 -md=16m) against "7zz x -mmt=1" of the same archive: wall
//     time ratio and peak resident memory (goals: at most 1.15 x, at most dictionary + 16 MiB);
//  2. 10,000 tiny files against the same bytes in 10 files (goal: at most 1.3 x).
// Each extraction runs in a child process (this program with --extract); the best of a few runs
// counts.
//
// korvath_bench_extract [--work FOLDER] [--runs N]
// FOLDER keeps the data and archives between runs (made once); default a temporary folder.

#include "patcher/extract.h"
#include "platform/folders.h"
#include "platform/process.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

// 200 MiB split into 8 MiB files gives 25 files, part000 to part024.
constexpr qint64 kBigDataBytes = 200LL * 1024 * 1024;
constexpr qint64 kBigFileBytes = 8LL * 1024 * 1024;
// 10,000 files of 2048 bytes come to 20,480,000 bytes, the same total the ten few-files hold at
// 2,048,000 bytes each.
constexpr int kTinyFiles = 10000;
constexpr int kTinyFileBytes = 2048;
constexpr int kFewFiles = 10;
// Matches -md=16m in makeArchive; with the allowance the memory goal is 16384 + 16384 = 32768 KiB.
constexpr long kDictionaryKiB = 16 * 1024;
constexpr long kMemoryAllowanceKiB = 16 * 1024;
constexpr double kSpeedGoal = 1.15;
constexpr double kTinyGoal = 1.3;
// Limit for every child run, for our extraction and for 7zz alike.
constexpr auto kRunTimeout = std::chrono::minutes(30);

// ok false marks a failed or timed-out run; its seconds are still filled in.
struct Measure
{
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

// xorshift: fast, reproducible.
struct Random
{
    // A state of 0 would stay 0 forever, because each step only XORs in shifted copies of itself.
    quint64 state;
    quint64 next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

// Game-like content: text from a vocabulary (compresses well), number tables (middling) and
// packed binary (hardly at all), chosen per 64 KiB block.
QByteArray sampleData(qint64 size, quint64 seed)
{
    static const char *const words[]
        = {"player", "server", "texture", "mesh",   "shader", "level",  "quest", "sword",
           "armor",  "potion", "dragon",  "castle", "forest", "river",  "spell", "mana",
           "health", "damage", "shield",  "arrow",  "guild",  "market", "gold",  "silver",
           "stone",  "wood",   "fire",    "ice",    "wind",   "earth",  "night", "day",
           "north",  "south",  "east",    "west",   "king",   "queen"};
    constexpr int kWordCount = int(sizeof words / sizeof words[0]);
    QByteArray data;
    data.reserve(size);
    Random random {seed * 0x9E3779B97F4A7C15ULL + 1};
    while (data.size() < size) {
        // Kinds 0 to 3 give text, 4 to 6 numbers and 7 to 9 binary, so about 40, 30 and 30 per
        // cent of blocks.
        const quint64 kind = random.next() % 10;
        // A block can overrun blockEnd by one word, number or 8-byte value, and the next block
        // starts from there, so blocks do not sit on 64 KiB boundaries; the truncate below cuts
        // off the last overrun.
        const qsizetype blockEnd = std::min<qsizetype>(data.size() + 65536, size);
        if (kind < 4) {
            while (data.size() < blockEnd) {
                data.append(words[random.next() % kWordCount]);
                data.append(random.next() % 12 == 0 ? '\n' : ' ');
            }
        } else if (kind < 7) {
            while (data.size() < blockEnd) {
                // Values run from -50000 to 49999.
                data.append(QByteArray::number(qint64(random.next() % 100000) - 50000));
                data.append(random.next() % 8 == 0 ? '\n' : ',');
            }
        } else {
            while (data.size() < blockEnd) {
                const quint64 value = random.next();
                // Appends the 8 bytes of the value in the host's byte order.
                data.append(reinterpret_cast<const char *>(&value), sizeof value);
            }
        }
    }
    data.truncate(size);
    return data;
}

// Creates the missing parent folders first; returns false when the open fails or the write is
// short.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The folder goes in as $1 so the shell never parses it, shift removes it, and "$@" is then
// exactly the 7zz arguments; exec makes 7zz take over the sh process. No result or a non-zero exit
// gives false.
bool sevenZip(const QString &folder, const QStringList &arguments)
{
    // 7zz stores member paths relative to its current folder; sh changes into folder first.
    const auto result = platform::process::run(
        u"sh"_s,
        QStringList {u"-c"_s, u"cd \"$1\" && shift && exec 7zz \"$@\""_s, u"sh"_s, folder}
            + arguments,
        kRunTimeout);
    return result && result->exitCode == 0;
}

// An existing archive is reused as it stands, which is how a --work folder keeps its archives
// between runs; "." makes the member paths relative to folder.
bool makeArchive(const QString &archive, const QString &folder)
{
    if (QFileInfo::exists(archive))
        return true;
    std::printf("making %s ...\n", qPrintable(archive));
    std::fflush(stdout);
    return sevenZip(folder,
                    {u"a"_s, u"-bso0"_s, u"-bsp0"_s, u"-mx=5"_s, u"-m0=lzma2"_s, u"-md=16m"_s,
                     archive, u"."_s});
}

// The time is wall time from launch to exit, process start included. The output folder is emptied
// before and after each run; an empty output, as for --idle, touches no folder.
Measure timed(const QString &program, const QStringList &arguments, const QString &output)
{
    if (!output.isEmpty()) {
        QDir(output).removeRecursively();
        QDir().mkpath(output);
    }
    const auto start = Clock::now();
    const auto result = platform::process::run(program, arguments, kRunTimeout);
    Measure m;
    m.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (result) {
        m.ok = result->exitCode == 0;
        m.peakKiB = result->peakMemoryKiB;
    }
    if (!output.isEmpty())
        QDir(output).removeRecursively();
    return m;
}

// Keeps the lowest time but the highest peak over all runs; a failing run is returned at once with
// its own figures. Times of 2.1, 1.9 and 2.0 s give 1.9.
Measure best(int runs, const std::function<Measure()> &once)
{
    Measure result;
    for (int i = 0; i < runs; ++i) {
        const Measure m = once();
        if (!m.ok)
            return m;
        if (i == 0 || m.seconds < result.seconds)
            result.seconds = m.seconds;
        result.peakKiB = std::max(result.peakKiB, m.peakKiB);
        result.ok = true;
    }
    return result;
}

// Runs this same executable with --extract, so the measure covers a whole process, as 7zz does.
Measure ours(const QString &archive, const QString &output, int runs)
{
    return best(runs, [&] {
        return timed(platform::folders::executablePath(), {u"--extract"_s, archive, output},
                     output);
    });
}

// -mmt=1 keeps 7zz to one thread, -y answers every prompt with yes, and -o takes the folder
// attached with no space.
Measure reference(const QString &archive, const QString &output, int runs)
{
    return best(runs, [&] {
        return timed(
            u"7zz"_s,
            {u"x"_s, u"-mmt=1"_s, u"-bso0"_s, u"-bsp0"_s, u"-y"_s, u"-o"_s + output, archive},
            output);
    });
}

const char *verdict(bool met)
{
    return met ? "goal met" : "GOAL MISSED";
}

} // namespace

int main(int argc, char **argv)
{
    // Child mode: the result of ExtractArchive becomes the exit code, and timed counts 0 as
    // success.
    if (argc == 4 && std::strcmp(argv[1], "--extract") == 0)
        return patcher::ExtractArchive(argv[2], argv[3]);
    // The same process doing nothing: what its libraries alone take.
    if (argc == 2 && std::strcmp(argv[1], "--idle") == 0)
        return 0;

    QString work;
    int runs = 3;
    // Reads option-value pairs. An unknown option is skipped together with the argument after it,
    // a final option without a value is ignored, and a --runs that is not a number gives atoi's 0,
    // raised to 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--work") == 0)
            work = QString::fromLocal8Bit(argv[i + 1]);
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    // Removed when main returns; a folder given with --work stays.
    QTemporaryDir temporary;
    if (work.isEmpty())
        work = temporary.path();
    QDir().mkpath(work);

    // 1. The big archive.
    const QString bigData = work + u"/big"_s;
    const QString bigArchive = work + u"/big.7z"_s;
    // Data is written only when the archive is missing. The index pads to three digits, e.g.
    // part007, and also seeds sampleData, so every file differs.
    if (!QFileInfo::exists(bigArchive)) {
        for (qint64 done = 0, index = 0; done < kBigDataBytes; done += kBigFileBytes, ++index) {
            const QString name
                = u"%1/PDNX_Data/part%2.assets"_s.arg(bigData).arg(index, 3, 10, QChar(u'0'));
            if (!writeFile(
                    name,
                    sampleData(std::min(kBigFileBytes, kBigDataBytes - done), quint64(index))))
                return 1;
        }
    }
    if (!makeArchive(bigArchive, bigData))
        return 1;
    // Only the archive is kept; the source data is removed.
    QDir(bigData).removeRecursively();

    // Both write into work/out, which timed empties around every run.
    const Measure big = ours(bigArchive, work + u"/out"_s, runs);
    const Measure bigReference = reference(bigArchive, work + u"/out"_s, runs);
    if (!big.ok || !bigReference.ok) {
        std::printf("extraction failed (ours %d, 7zz %d)\n", big.ok, bigReference.ok);
        return 1;
    }
    // For example 11.5 s against 10 s gives 1.150, which still meets the 1.15 goal.
    const double speedRatio = big.seconds / bigReference.seconds;
    const long memoryGoal = kDictionaryKiB + kMemoryAllowanceKiB;
    std::printf("200 MB LZMA2: ExtractArchive %.3f s, 7zz -mmt=1 %.3f s, ratio %.3f (goal <= %.2f: "
                "%s)\n",
                big.seconds, bigReference.seconds, speedRatio, kSpeedGoal,
                verdict(speedRatio <= kSpeedGoal));
    // The same executable exiting at once: its peak is the baseline that the extraction peak can
    // be read against.
    const Measure idle
        = best(1, [] { return timed(platform::folders::executablePath(), {u"--idle"_s}, {}); });
    std::printf("200 MB LZMA2: peak memory ExtractArchive %ld KiB, 7zz %ld KiB (goal <= %ld KiB: "
                "%s); the same process idle %ld KiB\n",
                big.peakKiB, bigReference.peakKiB, memoryGoal, verdict(big.peakKiB <= memoryGoal),
                idle.peakKiB);

    // 2. Many tiny files against few files of the same bytes.
    const QString tinyArchive = work + u"/tiny.7z"_s;
    const QString fewArchive = work + u"/few.7z"_s;
    // The files are written again when either archive is missing, but makeArchive rebuilds only
    // the one that is absent.
    if (!QFileInfo::exists(tinyArchive) || !QFileInfo::exists(fewArchive)) {
        // One buffer, so both sets hold identical bytes: tiny file i is bytes i*2048 onward, and
        // few file i is the bytes of 1000 consecutive tiny files.
        const QByteArray bytes = sampleData(qint64(kTinyFiles) * kTinyFileBytes, 1000);
        const int perFew = kTinyFiles / kFewFiles;
        for (int i = 0; i < kTinyFiles; ++i) {
            // i/500 spreads the files over 20 folders of 500; the result of writeFile is not
            // checked here.
            writeFile(u"%1/tiny/d%2/f%3.txt"_s.arg(work).arg(i / 500).arg(i),
                      bytes.mid(qsizetype(i) * kTinyFileBytes, kTinyFileBytes));
        }
        for (int i = 0; i < kFewFiles; ++i) {
            writeFile(u"%1/few/f%2.txt"_s.arg(work).arg(i),
                      bytes.mid(qsizetype(i) * perFew * kTinyFileBytes,
                                qsizetype(perFew) * kTinyFileBytes));
        }
        if (!makeArchive(tinyArchive, work + u"/tiny"_s)
            || !makeArchive(fewArchive, work + u"/few"_s))
            return 1;
        QDir(work + u"/tiny"_s).removeRecursively();
        QDir(work + u"/few"_s).removeRecursively();
    }
    const Measure tiny = ours(tinyArchive, work + u"/out"_s, runs);
    const Measure few = ours(fewArchive, work + u"/out"_s, runs);
    if (!tiny.ok || !few.ok)
        return 1;
    // Above 1 means extracting the same bytes as many small files takes longer than as few large
    // ones.
    const double tinyRatio = tiny.seconds / few.seconds;
    std::printf(
        "10,000 files of 2 KiB: %.3f s, 10 files of 2 MiB: %.3f s, ratio %.3f (goal <= %.2f: "
        "%s)\n",
        tiny.seconds, few.seconds, tinyRatio, kTinyGoal, verdict(tinyRatio <= kTinyGoal));
    // The same pair through 7zz shows what creating the files costs by itself.
    const Measure tinyReference = reference(tinyArchive, work + u"/out"_s, runs);
    // This pair is printed only when both runs succeed; a failure here does not change the exit
    // code.
    const Measure fewReference = reference(fewArchive, work + u"/out"_s, runs);
    if (tinyReference.ok && fewReference.ok) {
        std::printf("the same with 7zz -mmt=1: %.3f s and %.3f s, ratio %.3f\n",
                    tinyReference.seconds, fewReference.seconds,
                    tinyReference.seconds / fewReference.seconds);
    }
    return 0;
}
