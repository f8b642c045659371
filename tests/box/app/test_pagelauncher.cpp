/*
 * Tests renderPageCommandLine, which turns a TabOpenRequest and its PageOwner into the switch line
 * a page process is started with, by parsing that line back with CommandLine::parseText. The
 * fixture points KORVATH_HOSTS at a hosts.ini whose cookie host feeds the COOKIES switch. start
 * builds the context in the order load, parse, finishCommandLine.
 */
#include "box/app/pagelauncher.h"
#include "box/core/appcontext.h"

#include "platform/ini.h"
#include "platform/sysinfo.h"
#include "tests/box/core/coretestsupport.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

class PageLauncherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(platform::ini::write(sandbox.path(u"hosts.ini"_s), u"cookie"_s, u"cookies.test"_s,
                                       u"hosts"_s),
                  platform::ini::WriteResult::Ok);
    }

    // A context started with args, as the role dispatcher starts it.
    std::unique_ptr<app::AppContext> start(const QStringList &args = {})
    {
        auto context = std::make_unique<app::AppContext>();
        app::BoxSettings &settings = context->settings();
        settings.load();
        context->commandLine().parse(
            QStringList {u"Korvath"_s} + args,
            [&settings](const QString &n, const QString &v) { settings.applySwitch(n, v); });
        settings.finishCommandLine();
        return context;
    }

    static QStringList keysOf(const QString &line)
    {
        QStringList keys;
        // Matches --name or --name=value followed by a space, so every item, the last one
        // included, must end with a space to be counted; an item without one is dropped from the
        // list.
        const QRegularExpression item(u"--([^= ]+)(=[^ ]*)? "_s);
        for (const auto &m : item.globalMatch(line))
            keys << m.captured(1);
        return keys;
    }

    testing_support::Sandbox sandbox;
    EnvironmentVariable hosts {"KORVATH_HOSTS", sandbox.path(u"hosts.ini"_s)};
};

TEST_F(PageLauncherTest, FullRequestRendersEveryKeyInOrderAndParsesBack)
{
    auto context = start({u"--ms=false"_s, u"--msmenu=no"_s, u"--channel=ch1"_s});
    context->language().load(u"tr"_s);
    QString result;
    app::TabOpenRequest request;
    request.groupId = 4;
    request.tabId = 9;
    request.frame = true;
    request.smallUser = true;
    request.result = &result;
    request.address = u"http://127.0.0.1:8880/template/game.php?lg=tr&gameid=krvxtr"_s;
    request.gameName = u"Ejder Diyarı · 龍之谷"_s;
    request.pageGameId = u"krvxtr"_s;
    request.extraCookies = u"a=1;"_s;
    request.gameType = u"main"_s;
    request.gameMessage = u"{\"language\":\"tr\",\"gameid\":\"krvxtr\",\"server\":\"s1\"}"_s;
    request.loginText = u"{\"username\":\"ayşe\"}"_s;
    request.cookieFolder = u"c1"_s;
    // A window number beyond 32 bits and a token containing +, / and = check that both survive the
    // round trip unchanged.
    const app::PageOwner owner {123456789012, u"ayşe"_s, u"tok+/="_s};

    const QString line = app::renderPageCommandLine(*context, owner, request);
    EXPECT_EQ(result, line);
    // Keys come out in ASCII order, so upper-case names sort before lower-case ones.
    EXPECT_EQ(keysOf(line),
              (QStringList {u"CEFCOOKIEPATH"_s, u"COOKIES"_s,   u"FRAME"_s,    u"GAMENAME"_s,
                            u"GAMEPAGE"_s,      u"GAMETYPE"_s,  u"GROUPID"_s,  u"LG"_s,
                            u"LOGINJSON"_s,     u"MAINTOKEN"_s, u"MAINUSER"_s, u"MAINWINDOW"_s,
                            u"MSGINFO"_s,       u"SMALLUSER"_s, u"TABID"_s,    u"URL"_s,
                            u"boxtype"_s,       u"gameid"_s,    u"ms"_s,       u"msmenu"_s}));
    // A bare switch carries no value, and exactly one space precedes the next key. Values such as
    // GAMETYPE go out with a base64_ prefix, yet parse back to the plain text checked below.
    EXPECT_TRUE(line.contains(u"--GAMEPAGE --GAMETYPE=base64_"_s)) << "bare switch, one space";
    // --ms=false and --msmenu=no given at start still reach the line as bare switches, and
    // childSwitches is empty afterwards.
    EXPECT_TRUE(line.endsWith(u"--ms --msmenu "_s));
    EXPECT_TRUE(context->commandLine().childSwitches().isEmpty());

    app::CommandLine child;
    child.parseText(u"Korvath "_s + line);
    const std::pair<QStringView, QString> expected[] = {
        {u"--LG", u"tr"_s},
        {u"--GROUPID", u"4"_s},
        {u"--gameid", u"krvxtr"_s},
        {u"--URL", request.address},
        {u"--MAINWINDOW", u"123456789012"_s},
        {u"--TABID", u"9"_s},
        {u"--GAMETYPE", u"main"_s},
        {u"--GAMENAME", request.gameName},
        {u"--MAINUSER", u"ayşe"_s},
        {u"--MAINTOKEN", u"tok+/="_s},
        {u"--CEFCOOKIEPATH", u"c1"_s},
        {u"--COOKIES",
         u"cookie=http://cookies.test;vlm_sp_promote=player_"_s + platform::sysinfo::boxVersion()
             + u"_ch1_"_s + context->settings().gameId() + u"_krvxtr;a=1;"_s},
        {u"--MSGINFO", request.gameMessage},
        {u"--LOGINJSON", request.loginText},
        {u"--boxtype", u"logingame"_s},
    };
    for (const auto &[name, value] : expected)
        EXPECT_EQ(child.value(name), value) << name.toString().toStdString();
    EXPECT_EQ(child.mainWindow(), owner.window);
    EXPECT_EQ(child.tabId(), 9);
    // Bare switches are present but read back as an empty string.
    for (const QStringView bare :
         {u"--FRAME", u"--SMALLUSER", u"--GAMEPAGE", u"--ms", u"--msmenu"}) {
        EXPECT_TRUE(child.has(bare));
        EXPECT_EQ(child.value(bare), QString());
    }
}

TEST_F(PageLauncherTest, MinimalRequestLeavesOutTheOptionalKeys)
{
    auto context = start();
    app::TabOpenRequest request;
    request.tabId = 1;
    request.address = u"http://h/"_s;
    // With a default owner and no flags set, CEFCOOKIEPATH, FRAME, LOGINJSON, MSGINFO, SMALLUSER,
    // ms and msmenu are left out, while MAINWINDOW still goes out as 0.
    const QString line = app::renderPageCommandLine(*context, {}, request);
    EXPECT_EQ(keysOf(line),
              (QStringList {u"COOKIES"_s, u"GAMENAME"_s, u"GAMEPAGE"_s, u"GAMETYPE"_s, u"GROUPID"_s,
                            u"LG"_s, u"MAINTOKEN"_s, u"MAINUSER"_s, u"MAINWINDOW"_s, u"TABID"_s,
                            u"URL"_s, u"boxtype"_s, u"gameid"_s}));
    app::CommandLine child;
    child.parseText(u"Korvath "_s + line);
    EXPECT_EQ(child.value(u"--LG"), u"en_us"_s) << "no language texts loaded";
    EXPECT_EQ(child.value(u"--MAINWINDOW"), u"0"_s);
}

} // namespace
