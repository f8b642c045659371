#include "box/launcher/upgrade.h"

#include "box/core/appcontext.h"
#include "box/core/boxsettings.h"
#include "box/core/commandline.h"
#include "platform/sysinfo.h"
#include "tests/support/httpfaults.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace Qt::StringLiterals;

namespace {

// The limit only bounds the wait on the result promise: a check whose hook never fires makes
// runCheck return nullopt instead of blocking the test run.
constexpr auto kLimit = std::chrono::seconds(30); // guards against hangs only

class UpgradeFetchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(standin.isRunning());
        const QString hostsIni = standin.writeHostsIni(sandbox.path(u"hosts.ini"_s));
        ASSERT_FALSE(hostsIni.isEmpty());
        // The earlier value is kept so that TearDown can restore it for later tests in the same
        // process.
        m_oldHosts = qgetenv("KORVATH_HOSTS");
        qputenv("KORVATH_HOSTS", hostsIni.toUtf8());
        settings.load();
    }
    void TearDown() override { qputenv("KORVATH_HOSTS", m_oldHosts); }

    // Runs one check against the stand-in and waits for its result hook.
    std::optional<launcher::UpgradeDecision> runCheck(app::InstanceMarkers &markers)
    {
        std::promise<launcher::UpgradeDecision> result;
        launcher::LauncherUpgrade check(
            launcher::upgradeRequestFor(settings),
            [&](const launcher::UpgradeDecision &d) { result.set_value(d); });
        // A false return means the markers already record a check, which is how the second
        // runCheck in the garbage test yields nullopt.
        if (!check.startOnce(markers))
            return std::nullopt;
        auto future = result.get_future();
        if (future.wait_for(kLimit) != std::future_status::ready)
            return std::nullopt;
        // The hook can fire before the check has fully ended, so the test waits for the check
        // before reading decision(), then confirms that the stored decision matches the one the
        // hook delivered.
        EXPECT_TRUE(check.Wait(30000));
        EXPECT_EQ(check.decision().action, future.get().action);
        return check.decision();
    }

    testing_support::Sandbox sandbox;
    testing_support::PublisherStandin standin;
    app::CommandLine commandLine;
    app::BoxSettings settings {commandLine};

private:
    QByteArray m_oldHosts;
};

TEST_F(UpgradeFetchTest, AnswerWithGarbageFromTheUpdateHostOpensTheDialog)
{
    ASSERT_TRUE(standin.loadScenario(QJsonObject {{u"upgrade"_s, uR"(Notice: cache warm
{ "url": "{base}/gamebox/update/upgrade.php", "file": "{base}/static/Setup.exe", "type": "1",
  "md5": "d41d8cd9", "flag": true, "update": false, "newversion": "9.9.9",
  "changelog": "fixes" }
<!-- served in 3 ms -->)"_s}}));
    // An installer left by an earlier upgrade goes before the check.
    const QString installer = launcher::upgradeInstallerPath(settings);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installer).path()));
    QFile old(installer);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old installer");
    old.close();

    app::InstanceMarkers markers;
    const auto decision = runCheck(markers);
    ASSERT_TRUE(decision) << "the check did not start or did not end";
    EXPECT_EQ(decision->action, launcher::UpgradeAction::ShowDialog);
    // With type "1", the decision is forced exactly when the settings' box type is 0.
    EXPECT_EQ(decision->forced, settings.boxType() == 0);
    EXPECT_EQ(decision->answer.file, standin.baseUrl() + u"/static/Setup.exe"_s);
    EXPECT_EQ(decision->answer.newVersion, u"9.9.9"_s);
    EXPECT_FALSE(QFile::exists(installer));

    // The stand-in records a request once its answer is out, a moment after the box has it.
    const QJsonArray requests = standin.waitReceived(u"requests"_s, 1);
    ASSERT_EQ(requests.size(), 1);
    // The query is built in this fixed order from the settings' language, the box version and the
    // game id, ending in chrome=1; any change to the request's query string fails this comparison.
    EXPECT_EQ(requests.at(0).toObject().value(u"target"_s).toString(),
              u"/gameboxnav/index.php/upgrade?lg="_s + settings.language() + u"&version="_s
                  + platform::sysinfo::boxVersion() + u"&gameid="_s + settings.gameId()
                  + u"&chrome=1"_s);

    // The process that checked once never checks again.
    EXPECT_FALSE(runCheck(markers));
    EXPECT_EQ(standin.received(u"requests"_s).size(), 1);
}

TEST_F(UpgradeFetchTest, NoUpdateAndADeadHostShowNothing)
{
    {
        app::InstanceMarkers markers;
        const auto decision = runCheck(markers); // the stand-in's own "no update" answer
        ASSERT_TRUE(decision);
        EXPECT_EQ(decision->action, launcher::UpgradeAction::None);
        EXPECT_FALSE(decision->answer.flag);
    }
    launcher::UpgradeRequest request = launcher::upgradeRequestFor(settings);
    request.address = standin.baseUrl() + u"/no/such/service"_s;
    std::promise<launcher::UpgradeAction> result;
    launcher::LauncherUpgrade check(
        request, [&](const launcher::UpgradeDecision &d) { result.set_value(d.action); });
    app::InstanceMarkers markers;
    ASSERT_TRUE(check.startOnce(markers));
    auto future = result.get_future();
    ASSERT_EQ(future.wait_for(kLimit), std::future_status::ready);
    EXPECT_EQ(future.get(), launcher::UpgradeAction::None);
}

// The installer is taken only whole, big enough and with the MD5 the answer promised; anything
// else leaves no file behind, so nothing unverified can run at exit.
TEST_F(UpgradeFetchTest, InstallerIsVerifiedBeforeItCanRun)
{
    // 2000 bytes is under the 3072-byte floor; the script body is just over 4000 bytes, so only
    // its MD5 decides whether it is taken.
    const QByteArray small(2000, 'a');
    const QByteArray big = "#!/bin/sh\n# installer\n" + QByteArray(4000, '#') + "\n";
    const auto md5 = [](const QByteArray &body) {
        return QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
    };
    ASSERT_TRUE(standin.loadScenario(
        QJsonObject {{u"downloads"_s,
                      QJsonObject {{u"small.exe"_s, QString::fromLatin1(small)},
                                   {u"setup.exe"_s, QString::fromLatin1(big)}}}}));
    const QString base = standin.baseUrl() + u"/download/"_s;
    struct Case
    {
        const char *name;
        QString address;
        QString md5;
        bool taken;
    };
    const Case cases[] = {
        {"under 3072 bytes", base + u"small.exe"_s, md5(small), false},
        {"wrong MD5", base + u"setup.exe"_s, md5(small), false},
        {"no MD5", base + u"setup.exe"_s, QString(), false},
        {"missing on the host", base + u"none.exe"_s, md5(big), false},
        {"not a web address", u"file://"_s + sandbox.path(u"hosts.ini"_s), md5(big), false},
        {"whole and verified", base + u"setup.exe"_s, md5(big).toUpper(), true},
    };
    const QString installer = launcher::upgradeInstallerPath(settings);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installer).path()));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file first makes the existence checks below reflect only the current case.
        QFile::remove(installer);
        EXPECT_EQ(launcher::downloadInstaller(c.address, installer, c.md5, 0, nullptr), c.taken);
        EXPECT_EQ(QFile::exists(installer), c.taken);
        // No case, whether taken or refused, may leave the partial ".part" file behind.
        EXPECT_FALSE(QFile::exists(installer + u".part"_s));
        if (c.taken) {
            // A taken installer must be executable, because it is started as it stands at exit.
            EXPECT_TRUE(QFileInfo(installer).isExecutable());
            EXPECT_EQ(launcher::checkInstaller(installer, c.md5), launcher::InstallerCheck::Ok);
        }
    }
}

// A faulty update service leaves the box without an offer, each fault within the check's own
// 20-second limit; only an answer that arrived whole (an overlong one is cut at its length)
// offers the upgrade.
TEST_F(UpgradeFetchTest, FaultyUpdateServiceOffersNothing)
{
    const QJsonObject offer {{u"url"_s, u"{base}/gamebox/update/upgrade.php"_s},
                             {u"file"_s, u"{base}/download/setup.exe"_s},
                             {u"type"_s, u"1"_s},
                             {u"md5"_s, u"d41d8cd9"_s},
                             {u"flag"_s, true},
                             {u"update"_s, false},
                             {u"newversion"_s, u"9.9.9"_s},
                             {u"changelog"_s, u"fixes"_s}};
    // Every fault in kHttpFaults is tried; only Overlong still yields an offer, because the answer
    // is read up to its stated length and the excess is ignored.
    for (const testing_support::HttpFault fault : testing_support::kHttpFaults) {
        SCOPED_TRACE(testing_support::httpFaultName(fault));
        ASSERT_TRUE(standin.reset());
        ASSERT_TRUE(standin.loadScenario(testing_support::withHttpFault(
            {{u"upgrade"_s, offer}}, u"/gameboxnav/index.php/upgrade"_s, fault)));
        app::InstanceMarkers markers;
        const auto decision = runCheck(markers);
        ASSERT_TRUE(decision) << "the check did not end";
        EXPECT_EQ(decision->action,
                  fault == testing_support::HttpFault::Overlong
                      ? launcher::UpgradeAction::ShowDialog
                      : launcher::UpgradeAction::None);
    }
}

// The installer is taken only whole and verified: a cut, stalled, refused or redirected
// download leaves neither the installer nor its partial file (the upgrade dialog then shows its
// failure), and a redirect to another scheme is never followed.
TEST_F(UpgradeFetchTest, FaultyInstallerDownloadLeavesNoInstaller)
{
    // The 40000-byte body stays above the 3072-byte floor even when a download is cut partway, so
    // a partial body must be rejected by the length and MD5 checks rather than by the size floor.
    const QByteArray body = "#!/bin/sh\n# installer\n" + QByteArray(40000, '#') + "\n";
    const QString md5
        = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
    const QString installer = launcher::upgradeInstallerPath(settings);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installer).path()));
    for (const testing_support::HttpFault fault : testing_support::kHttpFaults) {
        SCOPED_TRACE(testing_support::httpFaultName(fault));
        ASSERT_TRUE(standin.loadScenario(testing_support::withHttpFault(
            {{u"downloads"_s, QJsonObject {{u"setup.exe"_s, QString::fromLatin1(body)}}}},
            u"/download/"_s, fault)));
        QFile::remove(installer);
        const bool taken = launcher::downloadInstaller(standin.baseUrl() + u"/download/setup.exe"_s,
                                                       installer, md5, 0, nullptr);
        // As with the update answer, only an overlong response delivers the whole verified body.
        EXPECT_EQ(taken, fault == testing_support::HttpFault::Overlong);
        EXPECT_EQ(QFile::exists(installer), taken);
        EXPECT_FALSE(QFile::exists(installer + u".part"_s));
        if (taken) {
            EXPECT_EQ(launcher::checkInstaller(installer, md5), launcher::InstallerCheck::Ok);
        }
    }
}

} // namespace
