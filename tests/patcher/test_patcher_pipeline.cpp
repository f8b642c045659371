// The patcher's pure rules: the patch page address and the page calls' arguments, the StartGame
// fields, the archive address, the percentages and load
// reports, the exit guard, the install root choice and the patch log.

#include "patcher/gamecheck.h"
#include "patcher/installroot.h"
#include "patcher/pagecalls.h"
#include "patcher/patchlog.h"
#include "tests/support/sandbox.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <set>

using namespace Qt::StringLiterals;
using namespace patcher;

namespace {

std::string readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

} // namespace

TEST(StartText, SplitsIntoAtMostTenFields)
{
    struct Case
    {
        std::string text;
        std::array<std::string, 10> fields;
    };
    const std::vector<Case> cases = {
        // Three fields and an empty fourth: field 3 copies field 2, the rest stay empty.
        {"-a b|1.0.5|http://h1|", {"-a b", "1.0.5", "http://h1", "http://h1"}},
        {"", {}},
        {"only", {"only"}},
        // Eleven bars: the text after the tenth is dropped.
        {"0|1|2|3|4|5|6|7|8|9|10|11", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
        // Ten bars: the tenth ends field 9, nothing follows.
        {"0|1|2|3|4|5|6|7|8|9|", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
        // Nine bars: the last field is the text after the last bar.
        {"a|b|c||e|f|g|h|i|j", {"a", "b", "c", "c", "e", "f", "g", "h", "i", "j"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(splitStartText(c.text), c.fields) << c.text;
}

TEST(StartText, VersionMustNameOneFolder)
{
    for (const char *good : {"1.0.5", "2024 beta", "v1_2"})
        EXPECT_TRUE(isPlainVersion(good)) << good;
    for (const char *bad : {"", ".", "..", "../x", "a/b", "a\\b", "1.0\n5"})
        EXPECT_FALSE(isPlainVersion(bad)) << bad;
}

TEST(ArchiveAddress, IsHostPlusEscapedPath)
{
    EXPECT_EQ(archivePathOnHost("1.0.5", "20240102030405"),
              "/logintools/1.0.5/PDNX.7z?dt=20240102030405");
    EXPECT_EQ(archivePathOnHost("1 0#5", "1"), "/logintools/1%200%235/PDNX.7z?dt=1");

    const std::string path = "/logintools/1.0.5/PDNX.7z?dt=1";
    EXPECT_EQ(archiveUrl("http://127.0.0.1:8080", path), "http://127.0.0.1:8080" + path);
    EXPECT_EQ(archiveUrl("https://cdn.example/sub", path), "https://cdn.example/sub" + path);
    for (const char *refused : {"", "127.0.0.1:8080", "file:///etc", "ftp://h", "http://h x"})
        EXPECT_FALSE(archiveUrl(refused, path)) << refused;
}

TEST(DownloadPercent, MillionBytesInPiecesGivesEachPercentOnce)
{
    constexpr std::int64_t kTotal = 1000000;
    constexpr std::int64_t kPiece = 10240;
    std::vector<int> sent;
    int last = -10000;
    for (std::int64_t received = 0; received < kTotal;) {
        received = std::min(kTotal, received + kPiece);
        const int percent = *downloadPercent(received, kTotal);
        if (percent != last)
            sent.push_back(last = percent);
    }
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), 1);
    EXPECT_EQ(sent.back(), 100);
    EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
    EXPECT_EQ(std::set<int>(sent.begin(), sent.end()).size(), sent.size());

    // A body without a length gives no percentages instead of a division by zero.
    EXPECT_FALSE(downloadPercent(5000, 0));
    EXPECT_FALSE(downloadPercent(5000, -1));
    // Sizes past 32 bits keep their percentages.
    EXPECT_EQ(downloadPercent(std::int64_t(3) << 32, std::int64_t(6) << 32), 50);
}

TEST(ProgressReports, EachReportOncePerProcess)
{
    PatchState state;
    ProgressReports reports;
    std::vector<int> codes;
    auto feed = [&](std::initializer_list<int> percents) {
        for (const int p : percents)
            for (const int code : reports.onPercent(p, state))
                codes.push_back(code);
    };
    feed({0});
    EXPECT_FALSE(state.downloadActive);
    feed({1, 2});
    EXPECT_TRUE(state.downloadActive);
    feed({50, 100});
    EXPECT_FALSE(state.downloadActive);
    // A retry downloads again: the flag follows, the reports do not repeat.
    feed({1, 60, 100});
    EXPECT_EQ(codes, (std::vector<int> {20, 100}));

    // A download that jumps over 1 % sends no started report.
    ProgressReports jumping;
    EXPECT_TRUE(jumping.onPercent(0, state).empty());
    EXPECT_TRUE(jumping.onPercent(2, state).empty());
    EXPECT_EQ(jumping.onPercent(100, state), std::vector<int> {100});

    EXPECT_EQ(progressReportText("u42", 20, 0), "userloadexe.aspx?uid=u42&str=20&times=1");
    EXPECT_EQ(progressReportText("", 100, 35), "userloadexe.aspx?uid=&str=100&times=35");
}

TEST(ExitGuard, HoldsForTwoMinutesOfAnActiveDownload)
{
    struct Case
    {
        bool active;
        const char *guard;
        std::int64_t sinceStart;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {false, "0", 30, true}, {true, "0", 30, false}, {true, "0", 119, false},
        {true, "0", 120, true}, {true, "0", 130, true}, {true, "1", 30, true},
        {true, "0", -5, false}, // the clock went backwards
    };
    for (const Case &c : cases) {
        PatchState state;
        state.downloadActive = c.active;
        state.startParameters[7] = c.guard;
        state.checkStartTime = 1000000;
        EXPECT_EQ(exitAllowed(state, 1000000 + c.sinceStart), c.allowed)
            << c.active << c.guard << c.sinceStart;
        if (c.active && std::string(c.guard) == "0") {
            EXPECT_EQ(state.lastEventTime, 1000000 + c.sinceStart);
        }
    }
}

TEST(PatchLog, EntriesInAsctimeFormat)
{
    const QDateTime at(QDate(2016, 8, 19), QTime(7, 42, 11));
    EXPECT_EQ(formatPatchLogEntry(at, "Start1"), "L:Fri Aug 19 07:42:11 2016\n---Start1\n");
    const QDateTime early(QDate(2016, 8, 5), QTime(23, 0, 9));
    EXPECT_EQ(formatPatchLogEntry(early, "x"), "L:Fri Aug  5 23:00:09 2016\n---x\n");
    EXPECT_EQ(timeTag(at), "20160819074211");
}

TEST(PatchLog, OnlyTheTruncatingEntryEmptiesTheFile)
{
    testing_support::Sandbox sandbox;
    const std::string root = sandbox.path(u"drive_c/PDNX/"_s).toStdString();
    WritePatchLog(root, "old", false);
    WritePatchLog(root, "Start1", true);
    WritePatchLog(root, "exeCmd:/token a", false);
    const std::string log = readAll(QString::fromStdString(patchLogPath(root)));
    EXPECT_EQ(log.find("old"), std::string::npos);
    const auto start = log.find("---Start1\n");
    const auto command = log.find("---exeCmd:/token a\n");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(command, std::string::npos);
    EXPECT_LT(start, command);
    EXPECT_EQ(patchLogPath(root), root + "PDNX_log.txt");
}

TEST(InstallRoot, FirstDriveThatTakesFilesWins)
{
    testing_support::Sandbox sandbox;
    // Drive C's root is a file, so no folder can be made there; D works.
    QFile blocker(sandbox.path(u"c_is_a_file"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString d = sandbox.path(u"drive_d"_s);
    qputenv("KORVATH_DRIVES", (u"C="_s + blocker.fileName() + u",D="_s + d).toUtf8());

    std::string version;
    EXPECT_EQ(ChooseInstallRoot(version), d.toStdString() + "/PDNX/");
    EXPECT_EQ(version, "0.0.0");
    EXPECT_TRUE(QFileInfo(d + u"/PDNX/0.0.0"_s).isDir());
    EXPECT_TRUE(QDir(d + u"/PDNX/0.0.0"_s).isEmpty()); // the test file is gone

    std::string named = "1.0.5";
    EXPECT_EQ(ChooseInstallRoot(named), d.toStdString() + "/PDNX/");
    EXPECT_TRUE(QFileInfo(d + u"/PDNX/1.0.5"_s).isDir());

    // No drive at all: the game code alone, relative to the current folder.
    qputenv("KORVATH_DRIVES", (u"C="_s + blocker.fileName()).toUtf8());
    std::string any = "1.0.5";
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(sandbox.root());
    EXPECT_EQ(ChooseInstallRoot(any), "PDNX/");
    QDir::setCurrent(cwd);
}

TEST(InstallRoot, FirstStartFlagByAge)
{
    testing_support::Sandbox sandbox;
    const QString root = sandbox.path(u"drive_c/PDNX/"_s);
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    EXPECT_EQ(firstStartFlag(root.toStdString(), now), "1"); // not there
    ASSERT_TRUE(QDir().mkpath(root));
    EXPECT_EQ(firstStartFlag(root.toStdString(), now + 30), "1");
    EXPECT_EQ(firstStartFlag(root.toStdString(), now + 61), "0");
}

TEST(PageCalls, PatchPageAddressKeepsValuesAsGiven)
{
    // Spaces are escaped for the request line; the command line's slashes and words stay.
    EXPECT_EQ(
        patchPageAddress("http://127.0.0.1:8880", "1", "20240102030405", "/token abc /sid 12"),
        "http://127.0.0.1:8880/interface/qtz/patcher_qtz.aspx?v=2.3.7&fst=1"
        "&t=20240102030405&dt=/pf%20qtzgame%20/token%20abc%20/sid%2012");
    // Quoted arguments, '#' and text beyond ASCII cannot stand in a request line as they are.
    EXPECT_EQ(patchPageAddress("http://h", "0", "1", "/token \"a b\"#x \xC3\xA4&k=v"),
              "http://h/interface/qtz/patcher_qtz.aspx?v=2.3.7&fst=0&t=1"
              "&dt=/pf%20qtzgame%20/token%20%22a%20b%22%23x%20%C3%A4&k=v");
}

TEST(PageCalls, ArgumentsAndOffsets)
{
    EXPECT_EQ(boundedArgument(u"abc"_s, 2000), "abc");
    EXPECT_EQ(boundedArgument(QString(3000, u'x'), 2000), std::string(2000, 'x'));
    // A two-byte character across the limit is left out whole.
    EXPECT_EQ(boundedArgument(QString(199, u'x') + u"\u00e4"_s, 200), std::string(199, 'x'));

    struct Case
    {
        const char *text;
        std::optional<std::pair<int, int>> offsets;
    };
    const std::vector<Case> cases = {
        {"10|-5", std::pair {10, -5}},
        {"10", std::nullopt},
        {"|", std::pair {0, 0}},
        {" +7px| 3", std::pair {7, 3}},
        {"x|y", std::pair {0, 0}},
        {"99999999999|-99999999999", std::pair {2147483647, -2147483647 - 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(moveOffsets(c.text), c.offsets) << c.text;
}

TEST(PageCalls, OpenUrlTakesOnlyWebAddresses)
{
    EXPECT_EQ(webAddressToOpen(" http://example.com/a?b=1 "), u"http://example.com/a?b=1"_s);
    EXPECT_EQ(webAddressToOpen("HTTPS://example.com"), u"https://example.com"_s);
    for (const char *refused : {"", "calc.exe", "/usr/bin/xterm", "file:///etc/passwd",
                                "javascript:alert(1)", "-e http://x", "http://"})
        EXPECT_FALSE(webAddressToOpen(refused)) << refused;
}
