// The box upgrading itself as a user meets it: the real Korvath against the stand-in's update
// service, the upgrade page in the dialog, the installer downloaded, verified and started as the
// box ends.
#include "box/core/appcontext.h"
#include "box/core/appids.h"
#include "box/core/boxsettings.h"
#include "box/core/commandline.h"
#include "box/core/stringtable.h"
#include "box/launcher/upgrade.h"

#include "platform/ini.h"
#include "platform/msg/windowops.h"
#include "tests/support/boxsession.h"
#include "tests/support/httpfaults.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;
using testing_support::BoxSession;
using testing_support::waitUntil;

namespace {

// The update service's page: it records what the box tells it, and on load asks for the change
// log (or does what the test asks instead).
const QString kAskChangeLog
    = u"window.external.WINIE_GetUpdateChangeLog(JSON.stringify({callback: 'gotLog'}));"_s;

QString upgradePage(const QString &onLoad)
{
    return uR"(<!doctype html><html><head><meta charset="utf-8"><script>
var sent = Promise.resolve();
function record(object) {
  var body = JSON.stringify(object);
  sent = sent.then(function () { return fetch('/_record/upgrade', {method: 'POST', body: body}); });
}
function gotLog(text) { record({event: 'changelog', text: text}); }
function UpdateProgreass(percent) { record({event: 'progress', value: percent}); }
function BeginUpdate() { record({event: 'begin'}); }
window.addEventListener('load', function () {
  record({event: 'load'});
  %1
});
</script></head><body>Yeni sürüm</body></html>)"_s.arg(onLoad);
}

QString md5Of(const QByteArray &body)
{
    return QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex());
}

class UpgradeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        ASSERT_TRUE(box.ready());
        settings.load();
        recordFile = box.sandbox().path(u"installer-arguments.txt"_s);
        // A shell script that records how it was started, padded past the 3072-byte floor.
        installer = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + recordFile.toUtf8() + "'\n"
            + QByteArray(4000, '#') + "\n";
    }

    // The answer the update service gives, with the installer named file and md5.
    // faults: the stand-in's route faults (none by default).
    bool serve(const QJsonObject &answer, const QJsonObject &downloads,
               const QString &onLoad = kAskChangeLog, const QJsonObject &faults = {})
    {
        return box.standin().loadScenario(
            QJsonObject {{u"upgrade"_s, answer},
                         {u"downloads"_s, downloads},
                         {u"pages"_s, QJsonObject {{u"upgrade"_s, upgradePage(onLoad)}}},
                         {u"faults"_s, faults}});
    }
    QJsonObject answer(const QString &type, bool update, const QString &file, const QString &md5)
    {
        return QJsonObject {{u"flag"_s, true},
                            {u"type"_s, type},
                            {u"update"_s, update},
                            {u"newversion"_s, u"9.9.9"_s},
                            {u"changelog"_s, u"Daha hızlı açılış"_s},
                            {u"url"_s, u"{base}/gamebox/update/upgrade.php?lg=tr"_s},
                            {u"file"_s, u"{base}/download/"_s + file},
                            {u"md5"_s, md5}};
    }
    platform::Hwnd startBox()
    {
        if (!box.start({u"--boxtype=logingame"_s}))
            return 0;
        return box.waitMainWindow(app::loadString(app::kStrTitle));
    }
    // The page's records of kind "upgrade" with this event.
    int pageEvents(const QString &event)
    {
        int n = 0;
        for (const auto &item : box.standin().received(u"upgrade"_s))
            n += item.toObject().value(u"event"_s).toString() == event;
        return n;
    }
    bool waitPageEvent(const QString &event, int ms = 60000)
    {
        return waitUntil([&] { return pageEvents(event) > 0; }, ms);
    }
    // Whether the collector received the statistics event.
    bool eventSent(const QString &name)
    {
        for (const auto &item : box.standin().received(u"statistics"_s)) {
            if (item.toObject().value(u"body"_s).toString().contains(u"\"event\":\""_s
                                                                     + name.toLower() + u'"'))
                return true;
        }
        return false;
    }
    int upgradeRequests()
    {
        int n = 0;
        for (const auto &item : box.standin().received(u"requests"_s))
            n += item.toObject().value(u"path"_s).toString() == u"/gameboxnav/index.php/upgrade"_s;
        return n;
    }

    BoxSession box {QStringLiteral(KORVATH_PATH)};
    app::CommandLine commandLine;
    app::BoxSettings settings {commandLine};
    QString recordFile;
    QByteArray installer;
};

TEST_F(UpgradeTest, ASkippedVersionIsOfferedNoMore)
{
    ASSERT_TRUE(serve(answer(u"2"_s, true, u"setup.exe"_s, md5Of(installer)),
                      QJsonObject {{u"setup.exe"_s, QString::fromUtf8(installer)}},
                      u"window.external.WINIE_SkipThisVersion();"_s));
    const platform::Hwnd main = startBox();
    ASSERT_NE(main, 0);
    // Offered once the box is up; skipping ends the dialog as a cancel and remembers the
    // version.
    ASSERT_TRUE(waitPageEvent(u"load"_s));
    EXPECT_TRUE(waitUntil([&] { return eventSent(u"UpdateCancelTime"_s); }));
    EXPECT_TRUE(eventSent(u"UpdateTime"_s));
    EXPECT_TRUE(eventSent(u"uptateignore"_s));
    EXPECT_EQ(platform::ini::read(settings.boxIniPath(), u"boxupdateskipversion"_s), u"9.9.9"_s);
    EXPECT_TRUE(waitUntil([&] { return platform::windowOps::isVisible(main); }));
    EXPECT_FALSE(QFile::exists(recordFile));
    EXPECT_EQ(box.close(), 1);

    // The next box gets the same answer and shows nothing: the check ran (one request), and no
    // upgrade page was loaded in the time the offer would take.
    box.standin().reset();
    ASSERT_TRUE(serve(answer(u"2"_s, true, u"setup.exe"_s, md5Of(installer)),
                      QJsonObject {{u"setup.exe"_s, QString::fromUtf8(installer)}}));
    ASSERT_NE(startBox(), 0);
    ASSERT_TRUE(waitUntil([&] { return upgradeRequests() == 1; }));
    EXPECT_FALSE(waitPageEvent(u"load"_s, 3000));
    EXPECT_FALSE(eventSent(u"UpdateTime"_s));
}

// Type "1" is offered at once, whatever was skipped; in the plain box the dialog starts the
// download by itself. A download that is no installer (too small, another MD5, cut, refused,
// redirected to a file, noise) fails and the box goes on.
TEST_F(UpgradeTest, AForcedUpgradeWithABadInstallerFailsAndTheBoxGoesOn)
{
    ASSERT_EQ(platform::ini::write(settings.boxIniPath(), u"boxupdateskipversion"_s, u"9.9.9"_s),
              platform::ini::WriteResult::Ok);
    const QByteArray small(2000, '#');
    struct Case
    {
        const char *name;
        QString file;
        QString md5;
        std::optional<testing_support::HttpFault> fault; // of the download host
    };
    using testing_support::HttpFault;
    const Case cases[] = {
        {"an installer of 2000 bytes", u"small.exe"_s, md5Of(small), {}},
        {"an installer with another MD5", u"setup.exe"_s, md5Of(small), {}},
        {"a download cut at half", u"setup.exe"_s, md5Of(installer), HttpFault::Reset},
        {"a download refused with 500", u"setup.exe"_s, md5Of(installer), HttpFault::Status},
        {"a download redirected to file:", u"setup.exe"_s, md5Of(installer),
         HttpFault::RedirectFile},
        {"noise of the promised length", u"setup.exe"_s, md5Of(installer), HttpFault::Garbage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        box.standin().reset();
        const QJsonObject faults = c.fault
            ? QJsonObject {{u"/download/"_s, testing_support::httpFaultValue(*c.fault)}}
            : QJsonObject {};
        ASSERT_TRUE(serve(answer(u"1"_s, false, c.file, c.md5),
                          QJsonObject {{u"small.exe"_s, QString::fromLatin1(small)},
                                       {u"setup.exe"_s, QString::fromUtf8(installer)}},
                          kAskChangeLog, faults));
        const platform::Hwnd main = startBox();
        ASSERT_NE(main, 0);
        ASSERT_TRUE(waitPageEvent(u"begin"_s)) << "the forced dialog starts the download itself";
        EXPECT_TRUE(waitUntil([&] { return eventSent(u"UpdateFailureTime"_s); }));
        // The box is back and nothing is left to run.
        EXPECT_TRUE(waitUntil([&] { return platform::windowOps::isVisible(main); }));
        EXPECT_FALSE(QFile::exists(launcher::upgradeInstallerPath(settings)));
        EXPECT_EQ(box.close(), 1);
        EXPECT_FALSE(QFile::exists(recordFile)) << "nothing ran";
    }
}

TEST_F(UpgradeTest, ADownloadedUpgradeClosesTheBoxAndRunsTheInstallerSilently)
{
    // A first box that found nothing holds the check for every box process of the user.
    ASSERT_NE(startBox(), 0);
    ASSERT_TRUE(waitUntil([&] { return upgradeRequests() == 1; }));

    ASSERT_TRUE(serve(answer(u"1"_s, false, u"setup.exe"_s, md5Of(installer).toUpper()),
                      QJsonObject {{u"setup.exe"_s, QString::fromUtf8(installer)}}));
    QProcess *second = box.startAnother({u"--boxtype=logingame"_s});
    ASSERT_NE(second, nullptr);
    const platform::Hwnd secondMain
        = BoxSession::waitWindowOf(second->processId(), app::loadString(app::kStrTitle));
    ASSERT_NE(secondMain, 0);
    EXPECT_FALSE(waitPageEvent(u"load"_s, 3000)) << "a second box process never checks";
    EXPECT_EQ(upgradeRequests(), 1);
    platform::postMessage(secondMain, platform::kWmClose, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return second->state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(box.close(), 1);

    // Alone again, the box checks at start and the forced dialog downloads the installer.
    box.standin().reset();
    ASSERT_TRUE(serve(answer(u"1"_s, false, u"setup.exe"_s, md5Of(installer).toUpper()),
                      QJsonObject {{u"setup.exe"_s, QString::fromUtf8(installer)}}));
    ASSERT_NE(startBox(), 0);
    ASSERT_TRUE(waitPageEvent(u"begin"_s));
    QString changeLog;
    for (const auto &item : box.standin().received(u"upgrade"_s)) {
        if (item.toObject().value(u"event"_s).toString() == u"changelog"_s)
            changeLog = item.toObject().value(u"text"_s).toString();
    }
    EXPECT_EQ(changeLog, uR"({"log":"Daha hızlı açılış","version":"9.9.9"})"_s);
    EXPECT_TRUE(waitUntil([&] {
        for (const auto &item : box.standin().received(u"upgrade"_s)) {
            const QJsonObject o = item.toObject();
            if (o.value(u"event"_s).toString() == u"progress"_s
                && o.value(u"value"_s).toString() == u"100"_s)
                return true;
        }
        return false;
    })) << "the page saw the download reach 100 %";
    // The box closes by itself, and the installer starts with /S once it has ended.
    ASSERT_TRUE(waitUntil([&] { return box.process().state() == QProcess::NotRunning; }, 60000));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(recordFile); }));
    QFile record(recordFile);
    ASSERT_TRUE(
        waitUntil([&] { return record.open(QIODevice::ReadOnly) && record.readAll() == "/S\n"; }));
    EXPECT_TRUE(waitUntil([&] { return eventSent(u"UpdateSuccessTime"_s); }));
}

} // namespace
