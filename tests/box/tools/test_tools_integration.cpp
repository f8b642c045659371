// The machine tools on real parts: the repair on a folder tree, the installer from the publisher
// stand-in, the companion tool and the speed-up as real processes.
#include "box/tools/companiontool.h"
#include "box/tools/repair.h"
#include "box/tools/speedup.h"
#include "box/tools/tooldownload.h"
#include "box/tools/toolids.h"

#include "platform/registry.h"

#include "tests/platform/childprocess.h"
#include "tests/platform/msg/testwindow.h"
#include "tests/support/httpfaults.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using testing_support::RecordingWindow;
using testing_support::waitFor;

bool writeFile(const QString &path, const QByteArray &content)
{
    // Creates the parent folder first. Succeeds only if every byte was written.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A program that writes its arguments, one a line, to out (whole, by rename).
QByteArray recordingScript(const QString &out)
{
    const QByteArray o = out.toUtf8();
    // Writes to out.tmp and then renames, so a test polling for out never reads a half-written
    // list. Paths go inside single quotes unescaped, so they must contain no single quote.
    return "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + o + ".tmp'\nmv '" + o + ".tmp' '" + o + "'\n";
}

TEST(Repair, EmptiesTheBoxCachesKeepsCookiesAndNeverFollowsLinksOut)
{
    testing_support::Sandbox sandbox;
    const QString box = sandbox.path(u"box"_s);
    const QString outside = sandbox.path(u"outside"_s);
    ASSERT_TRUE(writeFile(box + u"/temp/cache/Cache_Data/data_0"_s, "cached"));
    ASSERT_TRUE(writeFile(box + u"/temp/cache/index"_s, "index"));
    ASSERT_TRUE(writeFile(box + u"/temp/krvx.ico"_s, "icon"));
    ASSERT_TRUE(writeFile(box + u"/temp/cookie/account_1/Cookies"_s, "chromium cookies"));
    ASSERT_TRUE(writeFile(box + u"/cookies.jar"_s, "jar"));
    ASSERT_TRUE(writeFile(box + u"/pro"_s, "store"));
    ASSERT_TRUE(writeFile(outside + u"/precious/file"_s, "keep me"));
    ASSERT_TRUE(writeFile(outside + u"/single"_s, "keep me too"));
    // Links inside the emptied folders that point out of them.
    ASSERT_TRUE(QFile::link(outside + u"/precious"_s, box + u"/temp/cache/linked-folder"_s));
    ASSERT_TRUE(QFile::link(outside + u"/single"_s, box + u"/temp/linked-file"_s));

    const tools::RepairFolders folders = tools::boxRepairFolders(box);
    // repairCaches is expected to return a positive count when there was something to remove.
    EXPECT_GT(tools::repairCaches(folders), 0);

    EXPECT_TRUE(
        QDir(box + u"/temp/cache"_s)
            .isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));
    EXPECT_FALSE(QFileInfo::exists(box + u"/temp/krvx.ico"_s));
    // The link itself is gone (no symlink remains), while its target outside/single keeps its
    // content, as checked below.
    EXPECT_FALSE(QFileInfo(box + u"/temp/linked-file"_s).isSymLink());
    EXPECT_EQ(readFile(box + u"/temp/cookie/account_1/Cookies"_s), "chromium cookies");
    EXPECT_EQ(readFile(box + u"/cookies.jar"_s), "jar");
    // The cookie folder, the jar and the store lie outside temp/cache and the temp files, so they
    // keep their content.
    EXPECT_EQ(readFile(box + u"/pro"_s), "store") << "only the caches are emptied";
    EXPECT_EQ(readFile(outside + u"/precious/file"_s), "keep me");
    EXPECT_EQ(readFile(outside + u"/single"_s), "keep me too");

    // A temporary folder that is itself a link to elsewhere is no folder of the box's.
    ASSERT_TRUE(QDir(box + u"/temp"_s).removeRecursively());
    // temp is now a link to the outside folder. The repair must not descend through it, so both
    // outside files stay.
    ASSERT_TRUE(QFile::link(outside, box + u"/temp"_s));
    tools::repairCaches(folders);
    EXPECT_EQ(readFile(outside + u"/precious/file"_s), "keep me");
    EXPECT_EQ(readFile(outside + u"/single"_s), "keep me too");
}

TEST(Repair, ThreadReportsToItsDialog)
{
    testing_support::Sandbox sandbox;
    const QString box = sandbox.path(u"box"_s);
    ASSERT_TRUE(writeFile(box + u"/temp/cache/index"_s, "index"));
    RecordingWindow dialog;
    // RepairBrowser is given the window to report to. Request starts the work, and the window
    // receives kMsgRepairDone once the cache file is gone.
    tools::RepairBrowser repair(dialog.hwnd(), tools::boxRepairFolders(box));
    ASSERT_TRUE(repair.Request());
    ASSERT_TRUE(waitFor([&] { return !dialog.received.empty(); }));
    EXPECT_EQ(dialog.received.front().msg, tools::kMsgRepairDone);
    EXPECT_FALSE(QFileInfo::exists(box + u"/temp/cache/index"_s));
}

class InstallerDownload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(standin.isRunning());
        ASSERT_TRUE(standin.loadScenario(QJsonObject {
            {u"downloads"_s,
             QJsonObject {{u"ZQSetup.exe"_s, QString::fromUtf8(recordingScript(record))}}}}));
    }

    testing_support::Sandbox sandbox;
    testing_support::PublisherStandin standin;
    const QString box = sandbox.path(u"box"_s);
    const QString record = sandbox.path(u"installer-arguments"_s);
    // cancel is read by downloadInstaller during a transfer. Setting it to true before a call
    // makes that download end as Failed.
    std::atomic<bool> cancel {false};
    // downloadInstaller writes its progress into percent. It is expected to reach 100 on a
    // complete download.
    std::atomic<int> percent {0};
};

TEST_F(InstallerDownload, ArrivesWholeUnderItsNumberAndRunsSilently)
{
    ASSERT_TRUE(QDir().mkpath(box));
    // installerFile names the installer after its number inside the given folder, so 4711 becomes
    // box/4711.exe.
    const QString file = tools::installerFile(box, 4711);
    EXPECT_EQ(file, box + u"/4711.exe"_s);
    EXPECT_EQ(tools::downloadInstaller(standin.baseUrl() + u"/download/ZQSetup.exe"_s, file, cancel,
                                       percent),
              tools::DownloadEnd::Complete);
    EXPECT_EQ(percent.load(), 100);
    EXPECT_EQ(readFile(file), recordingScript(record));
    // Only the finished file remains in the folder. No partial or temporary file is left beside
    // it.
    EXPECT_EQ(QDir(box).entryList(QDir::Files), QStringList {u"4711.exe"_s})
        << "no partial file is left";

    // Without the second flag the installer gets "-silence -nowindow"; with it, only "-silence".
    // Each run overwrites the record.
    ASSERT_TRUE(tools::runInstaller(file, false));
    EXPECT_EQ(readFile(record), "-silence\n-nowindow\n");
    ASSERT_TRUE(tools::runInstaller(file, true));
    EXPECT_EQ(readFile(record), "-silence\n");
}

TEST_F(InstallerDownload, RefusesOtherSchemesAndLeavesNothingWhenItFails)
{
    ASSERT_TRUE(QDir().mkpath(box));
    const QString file = box + u"/12.exe"_s;
    for (const QString &address :
         {u"file:///etc/passwd"_s, u"ftp://127.0.0.1/ZQSetup.exe"_s, u"/download/ZQSetup.exe"_s}) {
        EXPECT_EQ(tools::downloadInstaller(address, file, cancel, percent),
                  tools::DownloadEnd::Refused)
            << address.toStdString();
    }
    EXPECT_EQ(tools::downloadInstaller(standin.baseUrl() + u"/download/missing.exe"_s, file, cancel,
                                       percent),
              tools::DownloadEnd::Failed);
    cancel = true;
    EXPECT_EQ(tools::downloadInstaller(standin.baseUrl() + u"/download/ZQSetup.exe"_s, file, cancel,
                                       percent),
              tools::DownloadEnd::Failed);
    // After all these failures the folder is empty, hidden entries included.
    EXPECT_TRUE(QDir(box).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// The companion tool's download from a faulty host ends as a failure with no file in the box
// folder; only a body of its whole length (noise included, there is nothing to check it by) is a
// complete download.
TEST_F(InstallerDownload, FaultyHostLeavesNoPartOfTheTool)
{
    using testing_support::HttpFault;
    ASSERT_TRUE(QDir().mkpath(box));
    const QString file = tools::installerFile(box, 31);
    // For each fault the file is removed first, so the folder check sees only this round's
    // outcome.
    for (const HttpFault fault : testing_support::kHttpFaults) {
        SCOPED_TRACE(testing_support::httpFaultName(fault));
        ASSERT_TRUE(standin.loadScenario(testing_support::withHttpFault(
            {{u"downloads"_s,
              QJsonObject {{u"ZQSetup.exe"_s, QString::fromUtf8(recordingScript(record))}}}},
            u"/download/"_s, fault)));
        QFile::remove(file);
        // Only the Overlong and Garbage faults deliver a body of the full length, so only they
        // count as complete. For Overlong, the bytes past that length are not kept.
        const bool whole = fault == HttpFault::Overlong || fault == HttpFault::Garbage;
        EXPECT_EQ(tools::downloadInstaller(standin.baseUrl() + u"/download/ZQSetup.exe"_s, file,
                                           cancel, percent),
                  whole ? tools::DownloadEnd::Complete : tools::DownloadEnd::Failed);
        if (fault == HttpFault::Overlong) {
            EXPECT_EQ(readFile(file), recordingScript(record));
        }
        EXPECT_EQ(QDir(box).entryList(QDir::Files | QDir::Hidden),
                  whole ? QStringList {u"31.exe"_s} : QStringList {});
    }
}

TEST(CompanionToolStart, RunsTheInstalledToolWithTheCommandsArgumentVector)
{
    testing_support::Sandbox sandbox;
    const QString folder = sandbox.path(u"Program Files/Tool"_s);
    const QString record = sandbox.path(u"tool-arguments"_s);
    ASSERT_TRUE(writeFile(folder + u"/ZQStart.exe"_s, recordingScript(record)));
    ASSERT_TRUE(QFile::setPermissions(folder + u"/ZQStart.exe"_s,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // The tool file exists, but without the uninstall entry its folder is unknown, so nothing
    // starts.
    EXPECT_FALSE(tools::startCompanionTool(1)) << "no uninstall entry yet";
    // The uninstall string is quoted and carries "/S". The tool is found beside the uninstaller it
    // names.
    ASSERT_TRUE(platform::registry::setString(platform::registry::Hive::LocalMachine,
                                              tools::companionUninstallKey(), u"UninstallString"_s,
                                              u"\""_s + folder + u"/ZQunInstall.exe\" /S"_s));

    struct Case
    {
        int code;
        QByteArray arguments;
    };
    for (const Case &c : {Case {1, "/speedup\n/select1\n/channel=100\n"},
                          Case {0, "/clean\n/select2\n/channel=100\n"},
                          Case {2, "/nettest\n/select4\n/channel=100\n"}}) {
        // The record is removed before each run so waitFor sees this run's arguments, not the
        // previous one's.
        QFile::remove(record);
        ASSERT_TRUE(tools::startCompanionTool(c.code)) << c.code;
        EXPECT_TRUE(waitFor([&] { return QFileInfo::exists(record); }));
        EXPECT_EQ(readFile(record), c.arguments) << c.code;
    }
    // Code 7 has no command, so nothing is started.
    EXPECT_FALSE(tools::startCompanionTool(7));
}

TEST(SpeedUp, ReportsTheMeasuredGainOfTheBoxProcessesToTheMainWindow)
{
    // A child of this test that holds touched memory; the test's executable stands for the box.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The child touches 32 MiB (32 << 20 bytes) so the pages are really held, then signals through
    // the pipe and sleeps until killed.
    const pid_t child = testing_support::forkChild([&] {
        ::close(fds[0]);
        std::vector<char> held(std::size_t(32) << 20);
        std::memset(held.data(), 0x5a, held.size());
        const char ready = 1;
        if (::write(fds[1], &ready, 1) != 1)
            return false;
        for (;;)
            ::pause();
    });
    ::close(fds[1]);
    char ready = 0;
    // Blocks until the child's byte arrives, so the measurement starts only after the memory is
    // touched.
    ASSERT_EQ(::read(fds[0], &ready, 1), 1);
    ::close(fds[0]);

    // The forked child runs this same executable, so listing it makes Measure count the child's
    // memory.
    const QStringList ours {QCoreApplication::applicationFilePath()};
    const tools::MemoryShare share = tools::SpeedUpMemory::Measure(ours);
    // At least 90 % of 32 MiB, i.e. 32*1024*9/10 = 29491 KiB, leaving room for pages not counted.
    EXPECT_GE(share.heldKiB, 32 * 1024 * 9 / 10);
    EXPECT_GT(share.totalKiB, share.heldKiB);

    RecordingWindow main;
    // Returns the wParam of the first message the window receives, but only if it is the speed-up
    // result. A failed Request, a timeout or another message gives nullopt.
    auto gainReported = [&](tools::SpeedUpMemory &speedUp) -> std::optional<int> {
        main.received.clear();
        if (!speedUp.Request(main.hwnd()))
            return std::nullopt;
        if (!waitFor([&] { return !main.received.empty(); }))
            return std::nullopt;
        const auto &message = main.received.front();
        if (message.msg != base::taskMessage(tools::kTaskSpeedUpResult))
            return std::nullopt;
        return int(message.wParam);
    };
    tools::SpeedUpMemory speedUp(ours);
    const auto gain = gainReported(speedUp);
    ASSERT_TRUE(gain);
    EXPECT_GE(*gain, 0);
    EXPECT_LE(*gain, 100);
    // Nothing of the box's to trim: nothing freed, and it says 0.
    tools::SpeedUpMemory nothing(QStringList {});
    EXPECT_EQ(gainReported(nothing), 0);

    // The child never exits on its own, so it is killed here.
    testing_support::killChild(child);
}

} // namespace
