#include "patcher/extract.h"
#include "patcher/install.h"
#include "patcher/patcherids.h"

#include "tests/patcher/archives.h"
#include "tests/patcher/recordinghost.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace testing_support;
using patcher::Answer;

namespace {

constexpr char kRecordVariable[] = "KORVATH_GAMECLIENT_RECORD";

bool waitForFile(const QString &path)
{
    for (int i = 0; i < 1000 && !QFileInfo::exists(path); ++i)
        QThread::msleep(20);
    return QFileInfo::exists(path);
}

// Whether the log holds the entries in this order (others may come between).
bool inOrder(const std::vector<std::string> &log, const std::vector<std::string> &entries)
{
    auto at = log.begin();
    for (const std::string &entry : entries) {
        at = std::find(at, log.end(), entry);
        if (at == log.end())
            return false;
        ++at;
    }
    return true;
}

class LaunchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.isValid());
        ASSERT_TRUE(m_standin.isRunning());
        qputenv("no_proxy", "127.0.0.1");
        m_record = m_sandbox.path(u"record.json"_s);
        qputenv(kRecordVariable, m_record.toUtf8());
        m_root = m_sandbox.path(u"drive_c/PDNX/"_s);
        m_versionFolder = m_root + u"1.0.5/"_s;
        prepare(m_host);
    }
    void TearDown() override { qunsetenv(kRecordVariable); }

    // The state the game check leaves for the install: root, version, report host and player.
    void prepare(RecordingHost &host)
    {
        patcher::PatchState &state = host.state();
        state.installRoot = m_root.toStdString();
        state.startParameters[patcher::kParamVersion] = "1.0.5";
        state.startParameters[patcher::kParamReportHost] = "127.0.0.1";
        state.startParameters[patcher::kParamReportPort] = std::to_string(m_standin.port());
        state.startParameters[patcher::kParamReportSwitch] = "1";
        state.startParameters[patcher::kParamPlayerId] = "4711";
        state.downloadActive = true;
    }

    // The downloaded archive in the version folder, made of folder.
    QString downloadedArchive(const QString &folder)
    {
        const QString archive = m_versionFolder + u"PDNX_Game20260101000000.dat"_s;
        EXPECT_TRUE(QDir().mkpath(m_versionFolder));
        EXPECT_TRUE(makeArchive(archive, folder));
        return archive;
    }

    Sandbox m_sandbox;
    PublisherStandin m_standin;
    RecordingHost m_host;
    QString m_record;
    QString m_root;
    QString m_versionFolder;
};

TEST_F(LaunchTest, InstalledArchiveStartsTheGameInItsFolderAndReports)
{
    const QString src = m_sandbox.path(u"src"_s);
    ASSERT_TRUE(makeGameFolder(src, QStringLiteral(GAMECLIENT_PATH)));
    const QString archive = downloadedArchive(src);
    m_host.state().startParameters[patcher::kParamGameArguments] = R"(-token abc "two words" x\"y)";
    m_host.state().checkStartTime = m_host.clock().seconds();

    patcher::InstallArchive(m_host, archive.toStdString(), m_versionFolder.toStdString(),
                            "http://127.0.0.1:1");

    ASSERT_TRUE(waitForFile(m_record));
    const QJsonObject record = QJsonDocument::fromJson(readFile(m_record)).object();
    EXPECT_EQ(record[u"arguments"_s].toArray(),
              QJsonArray({u"-token"_s, u"abc"_s, u"two words"_s, u"x\"y"_s}));
    EXPECT_EQ(QFileInfo(record[u"workingFolder"_s].toString()).canonicalFilePath(),
              QFileInfo(m_versionFolder).canonicalFilePath());

    const QJsonArray reports = m_standin.waitReceived(u"reports"_s, 1);
    ASSERT_EQ(reports.size(), 1);
    const QJsonObject report = reports[0].toObject();
    EXPECT_EQ(report[u"path"_s].toString(), u"/userloadexe.aspx"_s);
    EXPECT_EQ(report[u"uid"_s].toString(), u"4711"_s);
    EXPECT_EQ(report[u"str"_s].toString(), u"over"_s);
    EXPECT_EQ(report[u"times"_s].toString(), u"1"_s); // 0 seconds count as 1
    EXPECT_EQ(report[u"exef"_s].toString(), u"2.3.7"_s);
    EXPECT_EQ(report[u"v"_s].toString(), u"3"_s);

    EXPECT_FALSE(QFileInfo::exists(archive));
    EXPECT_FALSE(m_host.state().downloadActive);
    EXPECT_EQ(m_host.m_watchdogStops, 1);
    EXPECT_EQ(m_host.m_exits, 1);
    EXPECT_TRUE(m_host.m_questions.empty());
    EXPECT_TRUE(inOrder(m_host.log(),
                        {"处理更新文件", "解压成功，启动游戏", "开始启动游戏进程",
                         "启动成功，清除冗余文件", "退出当前程序"}));
}

// Archives packed on other systems carry no Unix modes: the game still starts when it is a
// program for this machine, and a file that is none is neither started nor opened.
TEST_F(LaunchTest, GameFromAnArchiveWithoutUnixModes)
{
    const QString openerLog = m_sandbox.path(u"opener.log"_s);
    const QString opener = m_sandbox.path(u"opener.sh"_s);
    ASSERT_TRUE(
        writeFile(opener, "#!/bin/sh\necho \"$@\" >> '" + openerLog.toUtf8() + "'\n", true));
    qputenv("KORVATH_XDG_OPEN", opener.toUtf8());
    const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > \"$"
        + QByteArray(kRecordVariable) + ".part\" && mv \"$" + kRecordVariable + ".part\" \"$"
        + kRecordVariable + "\"\n";
    const struct
    {
        const char *name;
        QByteArray game; // empty: a copy of the game client
        bool starts;
    } cases[] = {
        {"program of this machine", {}, true},
        {"script", script, true},
        {"program of another system", "MZ\x90\0\x03\0\0\0\x04\0\0\0", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingHost host;
        prepare(host);
        host.state().startParameters[patcher::kParamGameArguments] = "-screen 1";
        QFile::remove(m_record);
        const QString src = m_sandbox.path(u"src-"_s + QString::number(&c - cases));
        ASSERT_TRUE(
            makeGameFolder(src, c.game.isEmpty() ? QStringLiteral(GAMECLIENT_PATH) : QString()));
        if (!c.game.isEmpty()) {
            ASSERT_TRUE(writeFile(src + u"/PDNX.exe"_s, c.game));
        }
        const QString archive = m_versionFolder + u"PDNX_Game20260101000000.dat"_s;
        ASSERT_TRUE(QDir().mkpath(m_versionFolder));
        ASSERT_TRUE(makeArchive(archive, src, {u"-m0=lzma2"_s, u"-mtr=off"_s}));
        // The archive really carries no mode: extracted, the game is no program to run.
        const QString probe = m_sandbox.path(u"probe"_s);
        ASSERT_EQ(patcher::ExtractArchive(archive.toStdString(), probe.toStdString()),
                  patcher::kExtractOk);
        ASSERT_FALSE(QFileInfo(probe + u"/PDNX.exe"_s).isExecutable());

        patcher::InstallArchive(host, archive.toStdString(), m_versionFolder.toStdString(),
                                "http://127.0.0.1:1");

        const QString game = m_versionFolder + u"PDNX.exe"_s;
        EXPECT_EQ(QFileInfo(game).isExecutable(), c.starts);
        EXPECT_EQ(host.m_exits, 1);
        if (c.starts) {
            ASSERT_TRUE(waitForFile(m_record));
            const QByteArray record = readFile(m_record);
            const QString folder = QFileInfo(m_versionFolder).canonicalFilePath();
            if (c.game.isEmpty()) {
                const QJsonObject ran = QJsonDocument::fromJson(record).object();
                EXPECT_EQ(ran[u"arguments"_s].toArray(), QJsonArray({u"-screen"_s, u"1"_s}));
                EXPECT_EQ(QFileInfo(ran[u"workingFolder"_s].toString()).canonicalFilePath(),
                          folder);
            } else {
                EXPECT_EQ(QString::fromUtf8(record).split(u'\n', Qt::SkipEmptyParts),
                          (QStringList {folder, u"-screen"_s, u"1"_s}));
            }
        }
        QDir(m_versionFolder).removeRecursively();
        QDir(probe).removeRecursively();
    }
    // Nothing went to the desktop's opener, whether the game ran or not.
    EXPECT_FALSE(QFileInfo::exists(openerLog));
    qunsetenv("KORVATH_XDG_OPEN");
}

TEST_F(LaunchTest, ArchiveWithoutTheGameReportsCode2AndAsks)
{
    const QString src = m_sandbox.path(u"src"_s);
    ASSERT_TRUE(writeFile(src + u"/PDNX_Data/Managed/Assembly-CSharp.dll"_s, "assembly"));

    for (const Answer answer : {Answer::Cancel, Answer::Ok}) {
        SCOPED_TRACE(answer == Answer::Ok ? "OK" : "Cancel");
        RecordingHost host;
        prepare(host);
        ASSERT_TRUE(m_standin.reset());
        const QString archive = downloadedArchive(src);
        host.m_answer = answer;
        host.state().checkStartTime = host.clock().seconds() - 35;

        patcher::InstallArchive(host, archive.toStdString(), m_versionFolder.toStdString(),
                                "http://host1");

        const QJsonArray reports = m_standin.waitReceived(u"reports"_s, 1);
        ASSERT_EQ(reports.size(), 1);
        const QJsonObject report = reports[0].toObject();
        EXPECT_EQ(report[u"str"_s].toString(), u"over"_s);
        // -(2 * 10000) - the seconds since the check started.
        EXPECT_EQ(report[u"times"_s].toString(), u"-20035"_s);
        EXPECT_TRUE(
            inOrder(host.log(),
                    {"处理更新文件", "开始启动游戏失败", "解压文件异常(2),下载地址http://host1"}));
        EXPECT_EQ(host.m_questions,
                  std::vector<std::string> {"文件解压异常(2)，是否确定重新下载？"});
        EXPECT_TRUE(QFileInfo::exists(archive)); // a retry downloads under a new name
        if (answer == Answer::Ok) {
            EXPECT_EQ(host.m_checkStarts, 1);
            EXPECT_EQ(host.log().back(), "重新启动游戏检测线程");
            EXPECT_EQ(host.m_exits, 0);
        } else {
            EXPECT_EQ(host.m_checkStarts, 0);
            EXPECT_EQ(host.m_exits, 1);
            EXPECT_FALSE(host.state().downloadActive);
        }
    }
}

TEST_F(LaunchTest, ReportsGoOnlyToAPlainHostAndPortWhileSwitchedOn)
{
    const std::string port = std::to_string(m_standin.port());
    const struct
    {
        const char *name;
        std::string reportSwitch, host, port;
        bool sent;
    } cases[] = {
        {"on", "1", "127.0.0.1", port, true},
        {"switched off", "0", "127.0.0.1", port, false},
        {"no host", "1", "", port, false},
        {"no port", "1", "127.0.0.1", "", false},
        {"host with a path", "1", "127.0.0.1:" + port + "/x?", port, false},
        {"port out of range", "1", "127.0.0.1", "70000", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_standin.reset());
        patcher::PatchState &state = m_host.state();
        state.startParameters[patcher::kParamReportSwitch] = c.reportSwitch;
        state.startParameters[patcher::kParamReportHost] = c.host;
        state.startParameters[patcher::kParamReportPort] = c.port;

        const std::string body
            = patcher::SendLoadReport(state, patcher::loadReportText("42", "over", 7));

        const QJsonArray reports = m_standin.received(u"reports"_s);
        ASSERT_EQ(reports.size(), c.sent ? 1 : 0);
        EXPECT_EQ(body, c.sent ? "ok" : "");
        if (c.sent) {
            EXPECT_EQ(reports[0].toObject()[u"target"_s].toString(),
                      u"/userloadexe.aspx?uid=42&str=over&times=7&exef=2.3.7&v=3"_s);
        }
    }
}

// A report host that answers without end, or holds a report until the test lets it go.
class HostileReportHost final
{
public:
    HostileReportHost()
    {
        m_server.Get(
            "/userloadexe.aspx", [this](const httplib::Request &req, httplib::Response &res) {
                if (req.get_param_value("str") == "endless") {
                    res.set_chunked_content_provider(
                        "text/plain", [](std::size_t, httplib::DataSink &sink) {
                            const std::string block(65536, 'x');
                            return sink.write(block.data(), block.size());
                        });
                    return;
                }
                std::unique_lock lock(m_mutex);
                ++m_held;
                m_changed.notify_all();
                // Never longer than the test's own patience.
                m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; });
                ++m_answered;
                res.set_content("ok", "text/plain");
            });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~HostileReportHost()
    {
        release();
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }
    bool waitHeld(int n)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_held >= n; });
    }
    int answered()
    {
        const std::lock_guard lock(m_mutex);
        return m_answered;
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    httplib::Server m_server;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = 0;
    int m_answered = 0;
    bool m_released = false;
    int m_port = 0;
    std::thread m_thread;
};

// A report reads only the start of an endless answer; the window's reports go out on a thread of
// their own, so a host that holds them never holds the caller.
TEST_F(LaunchTest, ReportsAreBoundedAndSentOffTheCallersThread)
{
    HostileReportHost reportHost;
    patcher::PatchState &state = m_host.state();
    state.startParameters[patcher::kParamReportPort] = std::to_string(reportHost.port());

    const std::string endless
        = patcher::SendLoadReport(state, patcher::loadReportText("1", "endless", 1));
    EXPECT_EQ(endless.size(), std::size_t(patcher::kReportAnswerLimit));

    {
        patcher::ReportSender sender(state);
        sender.post(patcher::loadReportText("1", "held", 20));
        sender.post(patcher::loadReportText("1", "held", 100));
        // post() returned while the host still holds the first report.
        ASSERT_TRUE(reportHost.waitHeld(1));
        EXPECT_EQ(reportHost.answered(), 0);
        reportHost.release();
        // Destroying the sender sends what is queued, then joins its thread.
    }
    EXPECT_TRUE(reportHost.waitHeld(2));
}

quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// An archive whose LZMA2 coder asks for a 4 GiB dictionary; the archive's header CRCs are made
// right again so that only the dictionary is wrong.
QByteArray withHugeDictionary(QByteArray archive)
{
    const qint64 headerOffset = qFromLittleEndian<qint64>(archive.constData() + 12);
    const qint64 headerSize = qFromLittleEndian<qint64>(archive.constData() + 20);
    const qsizetype start = qsizetype(32 + headerOffset);
    // Coder record: id size 1 with properties, id 0x21 (LZMA2), one property byte.
    const qsizetype coder = archive.indexOf(QByteArray("\x21\x21\x01", 3), start);
    if (coder < 0)
        return {};
    archive[coder + 3] = char(40); // the largest dictionary, 4 GiB - 1
    qToLittleEndian<quint32>(crc32(archive.mid(start, qsizetype(headerSize))), archive.data() + 28);
    qToLittleEndian<quint32>(crc32(archive.mid(12, 20)), archive.data() + 8);
    return archive;
}

TEST_F(LaunchTest, DecoderOutOfMemoryGivesCode7)
{
    const QString src = m_sandbox.path(u"src"_s);
    ASSERT_TRUE(makeGameFolder(src));
    const QString plain = m_sandbox.path(u"plain.7z"_s);
    ASSERT_TRUE(makeArchive(plain, src, {u"-m0=lzma2"_s, u"-mhc=off"_s}));
    const QByteArray huge = withHugeDictionary(readFile(plain));
    ASSERT_FALSE(huge.isEmpty());
    const QString archive = m_sandbox.path(u"huge.7z"_s);
    ASSERT_TRUE(writeFile(archive, huge));

    const auto exitCode = [&](const QStringList &command) {
        QProcess process;
        process.start(command.first(), command.mid(1));
        process.waitForFinished(60000);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    // Unlimited, the dictionary is granted and the archive extracts; a gigabyte of address
    // space is not enough for it.
    EXPECT_EQ(exitCode({QStringLiteral(EXTRACT_TOOL_PATH), archive, m_sandbox.path(u"a"_s)}),
              patcher::kExtractOk);
    EXPECT_EQ(exitCode({u"prlimit"_s, u"--as=1073741824"_s, QStringLiteral(EXTRACT_TOOL_PATH),
                        archive, m_sandbox.path(u"b"_s)}),
              patcher::kExtractNoMemory);
}

// The archive with the declared unpacked size of its one folder (stored as the three-byte number
// of `from`, found right after the coders' unpack-size mark) replaced by `to`; the header CRCs
// are made right again, so only the declared size lies.
QByteArray withDeclaredSize(QByteArray archive, quint32 from, quint64 to)
{
    const qint64 headerOffset = qFromLittleEndian<qint64>(archive.constData() + 12);
    const qint64 headerSize = qFromLittleEndian<qint64>(archive.constData() + 20);
    const qsizetype start = qsizetype(32 + headerOffset);
    QByteArray encoded;
    encoded.append(char(0x0C)).append(char(0xC0 | (from >> 16)));
    encoded.append(char(from & 0xFF)).append(char((from >> 8) & 0xFF));
    const qsizetype at = archive.indexOf(encoded, start);
    if (from >= (1u << 21) || at < 0)
        return {};
    QByteArray wide(9, '\0');
    wide[0] = char(0xFF);
    qToLittleEndian<quint64>(to, wide.data() + 1);
    archive.replace(at + 1, 3, wide);
    const qint64 newSize = headerSize + wide.size() - 3;
    qToLittleEndian<qint64>(newSize, archive.data() + 20);
    qToLittleEndian<quint32>(crc32(archive.mid(start, qsizetype(newSize))), archive.data() + 28);
    qToLittleEndian<quint32>(crc32(archive.mid(12, 20)), archive.data() + 8);
    return archive;
}

// Writes that cannot be done end the extraction with code 4 and leave no partial file: a
// file-size limit reached part way (the patcher must not die of it before it reports), and an
// archive that declares more than its disk holds (refused before anything is written).
TEST_F(LaunchTest, WritesThatCannotBeDoneGiveCode4WithoutPartialFiles)
{
    const QString src = m_sandbox.path(u"src"_s);
    ASSERT_TRUE(writeFile(src + u"/PDNX.exe"_s, sampleBytes(300000, 3), true));
    const QString archive = m_sandbox.path(u"game.7z"_s);
    ASSERT_TRUE(makeArchive(archive, src, {u"-m0=lzma2"_s, u"-mhc=off"_s}));

    const auto run = [&](const QStringList &command) {
        QProcess process;
        process.start(command.first(), command.mid(1));
        process.waitForFinished(60000);
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    const QString limited = m_sandbox.path(u"limited"_s);
    EXPECT_EQ(run({u"prlimit"_s, u"--fsize=100000"_s, QStringLiteral(EXTRACT_TOOL_PATH), archive,
                   limited}),
              patcher::kExtractCannotWrite);
    EXPECT_FALSE(QFileInfo::exists(limited + u"/PDNX.exe"_s));
    // The same archive without the limit is sound.
    EXPECT_EQ(run({QStringLiteral(EXTRACT_TOOL_PATH), archive, m_sandbox.path(u"whole"_s)}),
              patcher::kExtractOk);

    const QByteArray huge = withDeclaredSize(readFile(archive), 300000, quint64(1) << 50);
    ASSERT_FALSE(huge.isEmpty());
    const QString hugeArchive = m_sandbox.path(u"huge.7z"_s);
    ASSERT_TRUE(writeFile(hugeArchive, huge));
    const QString out = m_sandbox.path(u"huge"_s);
    EXPECT_EQ(patcher::ExtractArchive(hugeArchive.toStdString(), out.toStdString()),
              patcher::kExtractCannotWrite);
    EXPECT_TRUE(QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// Entries of hostile sizes and numbers, extracted by the tool in a process of its own with a
// gigabyte of address space: an entry of 4 GiB of zeros packed into under a megabyte (the writes
// end at a 256 MiB file-size limit, so the disk is spared), and 100,000 tiny entries. The
// extraction streams: what it holds does not grow with an entry's size or with their number.
TEST_F(LaunchTest, HugeAndCountlessEntriesExtractInBoundedMemory)
{
    const QString zeros = m_sandbox.path(u"zeros"_s);
    ASSERT_TRUE(QDir().mkpath(zeros));
    {
        QFile huge(zeros + u"/PDNX.exe"_s);
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(qint64(4) << 30)); // sparse: no disk taken
    }
    const QString zerosArchive = m_sandbox.path(u"zeros.7z"_s);
    ASSERT_TRUE(makeArchive(zerosArchive, zeros, {u"-m0=lzma2"_s, u"-mx1"_s}));
    ASSERT_TRUE(QFile::remove(zeros + u"/PDNX.exe"_s));

    constexpr int kEntries = 100000;
    const QString many = m_sandbox.path(u"many"_s);
    for (int i = 0; i < kEntries; ++i) {
        ASSERT_TRUE(writeFile(many + u"/d%1/f%2"_s.arg(i / 1000).arg(i), QByteArray::number(i)));
    }
    const QString manyArchive = m_sandbox.path(u"many.7z"_s);
    ASSERT_TRUE(makeArchive(manyArchive, many));

    const struct
    {
        const char *name;
        QString archive;
        const char *out;
        QStringList limits;
        int code;
        qint64 peakKiB;
    } cases[] = {
        {"4 GiB of zeros",
         zerosArchive,
         "zeros-out",
         {u"--fsize=268435456"_s},
         patcher::kExtractCannotWrite,
         64 * 1024},
        {"100,000 entries", manyArchive, "many-out", {}, patcher::kExtractOk, 128 * 1024},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = m_sandbox.path(QString::fromLatin1(c.out));
        QProcess tool;
        QElapsedTimer timer;
        timer.start();
        tool.start(u"prlimit"_s,
                   QStringList {u"--as=1073741824"_s} + c.limits
                       + QStringList {QStringLiteral(EXTRACT_TOOL_PATH), c.archive, out});
        ASSERT_TRUE(tool.waitForFinished(600000));
        ASSERT_EQ(tool.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(tool.exitCode(), c.code);
        const QByteArray output = tool.readAllStandardOutput();
        const qsizetype at = output.lastIndexOf("peak ");
        ASSERT_GE(at, 0) << output.toStdString();
        const qint64 peak = output.mid(at + 5).trimmed().toLongLong();
        EXPECT_GT(peak, 0);
        EXPECT_LT(peak, c.peakKiB);
        std::printf("[ figures  ] %s: code %d in %lld ms, peak %lld KiB\n", c.name, tool.exitCode(),
                    static_cast<long long>(timer.elapsed()), static_cast<long long>(peak));
    }
    // The file cut by the limit is not left behind.
    EXPECT_FALSE(QFileInfo::exists(m_sandbox.path(u"zeros-out/PDNX.exe"_s)));
    int found = 0;
    for (QDirIterator it(m_sandbox.path(u"many-out"_s), QDir::Files, QDirIterator::Subdirectories);
         it.hasNext(); it.next()) {
        ++found;
    }
    EXPECT_EQ(found, kEntries);
    EXPECT_EQ(readFile(m_sandbox.path(u"many-out/d99/f99999"_s)), "99999");
}

} // namespace
