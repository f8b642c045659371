// The client edition as a player starts it from a page: the real Korvath main and page processes
// under X, the real Patcher program in the box's program folder, pages from the publisher
// stand-in, the box ini on disk.
#include "box/core/appids.h"
#include "box/core/boxini.h"
#include "box/core/stringtable.h"
#include "box/task/accountids.h"
#include "box/task/taskmessage.h"

#include "platform/folders.h"
#include "platform/msg/windowops.h"
#include "platform/text.h"
#include "tests/support/boxsession.h"
#include "tests/support/environment.h"
#include "tests/support/printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using testing_support::BoxSession;
using testing_support::waitUntil;

namespace {

QString boxIni()
{
    return platform::folders::appData() + u"/Marliven/Player/"_s
        + app::loadString(app::kStrLanguage) + u'/' + app::loadString(app::kStrTitle)
        + u"/gamebox.ini"_s;
}

QByteArray procFile(qint64 pid, const char *name)
{
    QFile file(u"/proc/%1/%2"_s.arg(pid).arg(QLatin1StringView(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Started
{
    qint64 pid = 0;
    QStringList arguments; // argv[1] on
};

// The Patcher processes that a process started: its children running the Patcher program.
std::vector<Started> patchersOf(qint64 parent)
{
    const QString patcher = QFileInfo(QStringLiteral(PATCHER_PATH)).canonicalFilePath();
    std::vector<Started> found;
    for (const QString &entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number || QFileInfo(u"/proc/%1/exe"_s.arg(pid)).canonicalFilePath() != patcher
            || !procFile(pid, "status").contains("\nPPid:\t" + QByteArray::number(parent) + '\n'))
            continue;
        // The program file changes before the arguments are in place: a process in the middle
        // of that is looked at again next time.
        const QByteArray cmdline = procFile(pid, "cmdline");
        if (cmdline.isEmpty())
            continue;
        QStringList argv;
        for (const QByteArray &argument : cmdline.split('\0'))
            argv.append(QString::fromLocal8Bit(argument));
        argv.removeLast(); // after the terminating zero
        found.push_back({pid, argv.mid(1)});
    }
    return found;
}

void endPatchers(qint64 parent)
{
    for (const Started &p : patchersOf(parent))
        ::kill(pid_t(p.pid), SIGKILL);
}

// The page asks for its own address as an alternate-account page, then makes one client-edition
// call each time the test records "go": first without a server, then twice for one account.
constexpr char16_t kPage[] = uR"(<!doctype html><html><head><meta charset="utf-8"><script>
function b64(text) { return btoa(unescape(encodeURIComponent(text))); }
window.addEventListener('load', function () {
  var ext = window.external;
  window.xiao = function (text) {
    fetch('/_record/answers', {method: 'POST', body: JSON.stringify({text: text,
                                                                     href: location.href})});
  };
  ext.WINIE_GetXiaoUrl(JSON.stringify({callback: 'xiao'}));
  var calls = [
    {token: b64('jeton 0'), uid: b64('41')},
    {token: b64('jeton "1"'), sid: b64('7'), uid: b64('42')},
    {token: b64('jeton 2'), sid: b64('9'), uid: b64('42')},
  ];
  var done = 0;
  setInterval(function () {
    fetch('/_control/received?kind=go').then(function (r) { return r.json(); })
      .then(function (gos) {
        for (; done < gos.length && done < calls.length; ++done)
          ext.WINIE_StartExeGame(JSON.stringify(calls[done]));
      });
  }, 50);
});
</script></head><body>Oyun</body></html>)";

class ExeGameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        ASSERT_TRUE(box.ready());
        const QString folder = box.makeProgramFolder(QStringLiteral(PATCHER_PATH));
        ASSERT_FALSE(folder.isEmpty());
        m_programDir = std::make_unique<EnvironmentVariable>("KORVATH_PROGRAM_DIR", folder);
    }
    void TearDown() override
    {
        for (const BoxSession::Page &page : box.pages())
            endPatchers(page.pid);
    }

    BoxSession box {QStringLiteral(KORVATH_PATH)};
    std::unique_ptr<EnvironmentVariable> m_programDir;
};

TEST_F(ExeGameTest, PatcherStartsWithTheAccountsTokenAndServerAndTheServerIsKept)
{
    const QString page = QString::fromUtf16(kPage);
    ASSERT_TRUE(box.standin().loadScenario(QJsonObject {
        {u"pages"_s,
         QJsonObject {{u"common_login"_s, page}, {u"main"_s, page}, {u"game"_s, page}}}}));
    ASSERT_TRUE(box.start({u"--boxtype=logingame"_s})
                && box.waitMainWindow(app::loadString(app::kStrTitle)) != 0);
    const auto shown = box.waitPageShown(1);
    ASSERT_TRUE(shown);
    const qint64 pagePid = shown->pid;

    // The address the page process was started with (the page's own) comes back as Base64.
    const QJsonArray answers = box.standin().waitReceived(u"answers"_s, 1, 60000);
    ASSERT_EQ(answers.size(), 1);
    const QJsonObject answer = answers.at(0).toObject();
    const QJsonObject xiao
        = QJsonDocument::fromJson(answer.value(u"text"_s).toString().toUtf8()).object();
    EXPECT_EQ(platform::text::base64DecodeText(xiao.value(u"data"_s).toString()),
              answer.value(u"href"_s).toString());

    // Without a server nothing starts and nothing is kept; the page hides all the same, which
    // shows the call was handled.
    ASSERT_TRUE(box.standin().record(u"go"_s));
    ASSERT_TRUE(waitUntil([&] { return !platform::windowOps::isVisible(shown->hwnd); }));

    // With one, Patcher runs with the switches and the values as four arguments, and finds the
    // stand-in; the call before started none.
    ASSERT_TRUE(box.standin().record(u"go"_s));
    std::vector<Started> started;
    ASSERT_TRUE(waitUntil([&] { return !(started = patchersOf(pagePid)).empty(); }));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].arguments,
              (QStringList {u"/token"_s, u"jeton \"1\""_s, u"/sid"_s, u"7"_s}));
    const QString ini = boxIni();
    EXPECT_TRUE(waitUntil([&] { return app::readIni(ini, app::kKeyExeServer) == u"uid_42:7;"_s; }))
        << app::readIni(ini, app::kKeyExeServer).toStdString();
    const QJsonArray patchPages = box.standin().waitReceived(u"patchpage"_s, 1, 60000);
    ASSERT_EQ(patchPages.size(), 1);
    const QString line = patchPages.at(0)[u"params"_s][u"dt"_s].toString();
    EXPECT_TRUE(line.contains(u"/token"_s) && line.contains(u"/sid 7"_s)) << line.toStdString();
    endPatchers(pagePid);
    ASSERT_TRUE(waitUntil([&] { return patchersOf(pagePid).empty(); }));

    // The same account again: Patcher with the new values, one entry with the newer server.
    ASSERT_TRUE(box.standin().record(u"go"_s));
    ASSERT_TRUE(waitUntil([&] { return !(started = patchersOf(pagePid)).empty(); }));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].arguments, (QStringList {u"/token"_s, u"jeton 2"_s, u"/sid"_s, u"9"_s}));
    EXPECT_TRUE(waitUntil([&] { return app::readIni(ini, app::kKeyExeServer) == u"uid_42:9;"_s; }))
        << app::readIni(ini, app::kKeyExeServer).toStdString();

    // A page window told to step aside for the client edition (1200) hides and comes back.
    platform::windowOps::show(shown->hwnd, platform::kSwShow);
    ASSERT_TRUE(waitUntil([&] { return platform::windowOps::isVisible(shown->hwnd); }));
    ASSERT_TRUE(
        platform::postMessage(shown->hwnd, base::taskMessage(task::ids::kHideForExeGame), 0, 0));
    ASSERT_TRUE(waitUntil([&] { return !platform::windowOps::isVisible(shown->hwnd); }));
    EXPECT_TRUE(waitUntil([&] { return platform::windowOps::isVisible(shown->hwnd); }));
}

} // namespace
