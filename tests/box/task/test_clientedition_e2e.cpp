// The client edition started from a page: the real Korvath main and page processes under X, pages
// from the publisher stand-in, the client program a script in the box folder.
#include "box/core/appids.h"
#include "box/core/stringtable.h"

#include "platform/folders.h"
#include "platform/sysinfo.h"
#include "tests/support/boxsession.h"
#include "tests/support/printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_support::BoxSession;
using testing_support::waitUntil;

namespace {

QString boxFolder()
{
    return platform::folders::appData() + u"/Marliven/Player/"_s
        + app::loadString(app::kStrLanguage) + u'/' + app::loadString(app::kStrTitle);
}

// A program that writes its folder and arguments, one a line, to out (whole or not at all).
bool writeProgram(const QString &path, const QString &out)
{
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return false;
    const QByteArray target = QFile::encodeName(out);
    script.write("#!/bin/sh\n{ pwd; printf '%s\\n' \"$@\"; } > '" + target + ".tmp'\nmv '" + target
                 + ".tmp' '" + target + "'\n");
    script.close();
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The page makes one client-edition call each time the test records "go".
QString page(quint16 port)
{
    return uR"(<!doctype html><html><head><meta charset="utf-8"><script>
function b64(text) { return btoa(unescape(encodeURIComponent(text))); }
function game(name) {
  return JSON.stringify({playtype: b64('exe'), gameid: b64('77'),
                         url: b64('http://127.0.0.1:%1/x?f=' + name)});
}
window.addEventListener('load', function () {
  var calls = [game('../evil'), game('client')];
  var done = 0;
  setInterval(function () {
    fetch('/_control/received?kind=go').then(function (r) { return r.json(); })
      .then(function (gos) {
        for (; done < gos.length && done < calls.length; ++done)
          window.external.WINIE_MainUserOpenGame(calls[done]);
      });
  }, 50);
});
</script></head><body>Oyun</body></html>)"_s.arg(port);
}

class ClientEditionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
        ASSERT_TRUE(box.ready());
    }

    BoxSession box {QStringLiteral(KORVATH_PATH)};
};

TEST_F(ClientEditionTest, InstalledProgramStartsWithFiveArgumentsAndNamesOutsideAreRefused)
{
    const QString text = page(box.standin().port());
    ASSERT_TRUE(box.standin().loadScenario(QJsonObject {
        {u"pages"_s,
         QJsonObject {{u"common_login"_s, text}, {u"main"_s, text}, {u"game"_s, text}}}}));
    ASSERT_TRUE(box.start({u"--boxtype=logingame"_s})
                && box.waitMainWindow(app::loadString(app::kStrTitle)) != 0);
    ASSERT_TRUE(box.waitPageShown(1));

    const QString folder = boxFolder() + u"/77"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString out = box.sandbox().path(u"client.out"_s);
    const QString evilOut = box.sandbox().path(u"evil.out"_s);
    ASSERT_TRUE(writeProgram(folder + u"/client"_s, out));
    // Where "../evil" leads from the game's folder.
    ASSERT_TRUE(writeProgram(boxFolder() + u"/evil"_s, evilOut));

    // The refused name first, then the installed program: once that ran, the first call was
    // handled, and it started nothing.
    ASSERT_TRUE(box.standin().record(u"go"_s));
    ASSERT_TRUE(box.standin().record(u"go"_s));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(out); }));
    EXPECT_FALSE(QFileInfo::exists(evilOut));

    QFile written(out);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(written.readAll()).split(u'\n');
    ASSERT_EQ(lines.size(), 7) << lines.join(u'|').toStdString();
    EXPECT_EQ(lines.takeFirst(), QFileInfo(folder).canonicalFilePath());
    EXPECT_EQ(lines.takeLast(), QString());
    const QStringList switches {u"--token="_s, u"--channel="_s, u"--fromgame="_s, u"--version="_s,
                                u"--lg="_s};
    for (int i = 0; i < switches.size(); ++i)
        EXPECT_TRUE(lines.at(i).startsWith(switches.at(i))) << lines.at(i).toStdString();
    EXPECT_EQ(lines.at(3), u"--version="_s + platform::sysinfo::boxVersion());
}

} // namespace
