/*
 * Tests BoxSettings the way a process starts: the Box helper loads the settings, parses a command
 * line whose switches go to applySwitch, then calls finishCommandLine. The tests check the
 * defaults taken from the delivered string table, how the box type is read, restored and written,
 * and how switches override settings. They also check where the ini file lives, how the channel
 * falls back from the ini to the registry, and how page and service addresses are built from a
 * hosts ini. Each test owns a Sandbox, and its files are made under that sandbox's path.
 */
#include "box/core/boxsettings.h"

#include "box/core/boxini.h"
#include "box/core/commandline.h"
#include "box/core/webaddresses.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "platform/sysinfo.h"
#include "tests/box/core/coretestsupport.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

using namespace Qt::StringLiterals;
using app::BoxSettings;
using app::CommandLine;

namespace {

// A process's settings: loaded, then the command line offered to them, as at start-up.
struct Box
{
    // settings is built from commandLine, so commandLine must be declared first, because members
    // are initialised in declaration order.
    CommandLine commandLine;
    BoxSettings settings {commandLine, deliveredStringTable()};

    explicit Box(const QStringList &args = {})
    {
        // load runs before any switch is known, so the box-type cases below that restore
        // oldversion for a --TABID page process rely on this order.
        settings.load();
        // The program name is put in front as the first argument, where parse sees it in a real
        // start.
        commandLine.parse(
            QStringList {u"Korvath"_s} + args,
            [this](const QString &n, const QString &v) { settings.applySwitch(n, v); });
        // Called after every switch has been applied, so --OPENGAME changes the type only after
        // the ini and other switches have been taken.
        settings.finishCommandLine();
    }
};

class BoxSettingsTest : public ::testing::Test
{
protected:
    testing_support::Sandbox sandbox;

    // The default path: language tr and title krvx from the string table, under the application
    // data folder.
    QString trIni() const
    {
        return platform::folders::appData() + u"/Marliven/Player/tr/krvx/gamebox.ini"_s;
    }
    QString read(const QString &key) const { return platform::ini::read(trIni(), key); }
    void write(const QString &key, const QString &value) const
    {
        // A failed write is reported here; because this is a void helper, the assertion ends only
        // this call, not the test.
        ASSERT_EQ(platform::ini::write(trIni(), key, value), platform::ini::WriteResult::Ok);
    }
};

TEST_F(BoxSettingsTest, DefaultsComeFromTheStringTable)
{
    Box box;
    const BoxSettings &s = box.settings;
    EXPECT_EQ(s.language(), u"tr"_s);
    EXPECT_EQ(s.gameId(), u"krvxtr"_s);
    EXPECT_EQ(s.gameName(), u"Korvath"_s);
    EXPECT_EQ(s.title(), u"krvx"_s);
    EXPECT_EQ(s.pageKind(), u"play"_s);
    EXPECT_EQ(s.officialSite(), u"http://site/"_s);
    EXPECT_EQ(s.appId(), u"2040143943"_s);
    EXPECT_EQ(s.publisherCode(), u"vlm"_s);
    EXPECT_EQ(s.currentChannel(), u"vlm"_s);
    // smallBoxName has no string table entry; the test expects the fixed value smallbox.
    EXPECT_EQ(s.smallBoxName(), u"smallbox"_s);
    EXPECT_EQ(s.smallGameId(), QString());
    EXPECT_EQ(s.boxType(), 0);
    const app::PageArea area = s.pageArea();
    EXPECT_EQ((QList<int> {area.x, area.y, area.width, area.height}),
              (QList<int> {262, 137, 609, 364}));
    // The string table gives left, top, width and height (867, 91, 35, 35), which become right
    // 867+35=902 and bottom 91+35=126; the minimize button does the same with 825 and 91.
    const app::BoxRect close = s.closeButtonArea();
    EXPECT_EQ((QList<int> {close.left, close.top, close.right, close.bottom}),
              (QList<int> {867, 91, 902, 126}));
    const app::BoxRect minimize = s.minimizeButtonArea();
    EXPECT_EQ((QList<int> {minimize.left, minimize.top, minimize.right, minimize.bottom}),
              (QList<int> {825, 91, 860, 126}));
    EXPECT_TRUE(s.showMs());
    EXPECT_TRUE(s.showMsMenu());
    EXPECT_FALSE(s.playIntroduction());
    EXPECT_TRUE(s.notifyShell());
    EXPECT_FALSE(s.rightToLeft());
    EXPECT_FALSE(s.chromiumAvailable()) << "no Chromium library beside the test";
    // Without a language switch, the settings ini and the fixed ini are the same tr file.
    EXPECT_EQ(s.boxIniPath(), trIni());
    EXPECT_EQ(s.fixedBoxIniPath(), trIni());
    EXPECT_EQ(BoxSettings::recordIniPath(), platform::folders::windows() + u"/Temp/sdrecord.ini"_s);
}

TEST_F(BoxSettingsTest, BoxTypeReadFollowsTheIniOldVersionAndTheCommandLine)
{
    struct Case
    {
        const char *what;
        QString verType;    // "gameboxvertype" before the start
        QString oldVersion; // "oldversion" before the start
        QStringList args;
        int typeAtStart; // after loading and parsing
        QString name;    // boxTypeName afterwards (it reads the box type again)
        QString verTypeAfter;
        QString oldVersionAfter;
    };
    // The cases imply the mapping smallgame to 1, tiyanversion to 2 and pushversion to 3; an
    // unknown name reads as 0, whose name is string id 4, logingame.
    const Case cases[] = {
        {"empty ini: string id 4", {}, {}, {}, 0, u"logingame"_s, {}, {}},
        {"an unknown name gives 0", u"bigbox"_s, {}, {}, 0, u"logingame"_s, u"bigbox"_s, {}},
        {"each name gives its type",
         u"tiyanversion"_s,
         {},
         {},
         2,
         u"tiyanversion"_s,
         u"tiyanversion"_s,
         {}},
        {"oldversion is restored on a plain start",
         u"pushversion"_s,
         u"smallgame"_s,
         {},
         1,
         u"smallgame"_s,
         u"smallgame"_s,
         {}},
        {"an unknown oldversion is restored but leaves the type",
         u"smallgame"_s,
         u"junk"_s,
         {},
         1,
         u"logingame"_s,
         u"junk"_s,
         {}},
        {"loading runs before parsing: a page process restores too",
         u"pushversion"_s,
         u"smallgame"_s,
         {u"--TABID=2"_s},
         1,
         u"smallgame"_s,
         u"smallgame"_s,
         {}},
        {"--OPENGAME: type 2 after parsing, then push with the type saved",
         u"smallgame"_s,
         {},
         {u"--OPENGAME"_s},
         2,
         u"pushversion"_s,
         u"smallgame"_s,
         u"smallgame"_s},
        {"--OPENGAME keeps a trial box",
         u"tiyanversion"_s,
         {},
         {u"--OPENGAME"_s},
         2,
         u"tiyanversion"_s,
         u"tiyanversion"_s,
         {}},
        {"--boxtype sets and writes the type",
         u"smallgame"_s,
         {},
         {u"--boxtype=pushversion"_s},
         3,
         u"pushversion"_s,
         u"pushversion"_s,
         {}},
        {"an unknown --boxtype is written, the type read stays",
         u"smallgame"_s,
         {},
         {u"--boxtype=huge"_s},
         1,
         u"logingame"_s,
         u"huge"_s,
         {}},
    };
    // The ini is removed first so one case's keys never carry into the next; only non-empty values
    // are written.
    for (const Case &c : cases) {
        QFile::remove(trIni());
        if (!c.verType.isEmpty())
            write(u"gameboxvertype"_s, c.verType);
        if (!c.oldVersion.isEmpty())
            write(u"oldversion"_s, c.oldVersion);
        // Trace of the --OPENGAME case: smallgame in the ini gives type 1 at load, the switch
        // makes it 2, then boxTypeName reads pushversion while oldversion keeps smallgame.
        Box box(c.args);
        EXPECT_EQ(box.settings.boxType(), c.typeAtStart) << c.what;
        EXPECT_EQ(box.settings.boxTypeName(), c.name) << c.what;
        EXPECT_EQ(read(u"gameboxvertype"_s), c.verTypeAfter) << c.what;
        EXPECT_EQ(read(u"oldversion"_s), c.oldVersionAfter) << c.what;
    }
    // Only 0 to 3 have names; 4 and -1 both give null.
    EXPECT_EQ(BoxSettings::boxTypeNameOf(4), u"null"_s);
    EXPECT_EQ(BoxSettings::boxTypeNameOf(-1), u"null"_s);
}

// Both boxes are built before the ini is written, so boxTypeName reads the file when it is called,
// not at start-up.
TEST_F(BoxSettingsTest, OnlyAPlainMainStartRestoresTheSavedType)
{
    Box page({u"--TABID=2"_s});
    Box main;
    write(u"gameboxvertype"_s, u"pushversion"_s);
    write(u"oldversion"_s, u"smallgame"_s);
    // The page process must be asked first; it reads pushversion and leaves oldversion, which the
    // main process then restores (smallgame) and clears.
    EXPECT_EQ(page.settings.boxTypeName(), u"pushversion"_s);
    EXPECT_EQ(read(u"oldversion"_s), u"smallgame"_s);
    EXPECT_EQ(main.settings.boxTypeName(), u"smallgame"_s);
    EXPECT_EQ(read(u"oldversion"_s), QString());
}

// Switch names are matched with case: --GAMEID and --Lg are ignored, and --ms=TRUE counts as
// false.
TEST_F(BoxSettingsTest, CommandLineOverridesByExactName)
{
    Box box({u"--gameid=krvxen"_s, u"--smallgameid=sg1"_s, u"--title=other"_s, u"--channel=ch9"_s,
             u"--appid=77"_s, u"--ms=TRUE"_s, u"--msmenu=true"_s, u"--GAMEID=ignored"_s,
             u"--Lg=ar"_s});
    const BoxSettings &s = box.settings;
    EXPECT_EQ(s.gameId(), u"krvxen"_s);
    EXPECT_EQ(s.smallGameId(), u"sg1"_s);
    EXPECT_EQ(s.title(), u"other"_s);
    EXPECT_EQ(s.currentChannel(), u"ch9"_s);
    EXPECT_EQ(s.appId(), u"77"_s);
    EXPECT_FALSE(s.showMs()) << "only the exact text \"true\" is true";
    EXPECT_TRUE(s.showMsMenu());
    EXPECT_EQ(s.language(), u"tr"_s) << "--Lg is not --lg";
    EXPECT_FALSE(s.rightToLeft());
    // The overridden title also moves the ini folder from krvx to other.
    EXPECT_EQ(s.boxIniPath(),
              platform::folders::appData() + u"/Marliven/Player/tr/other/gamebox.ini"_s);
}

// --lg=ar turns on right to left and moves the settings ini into an ar folder, but --boxtype is
// written to the fixed tr file that read() uses.
TEST_F(BoxSettingsTest, ArabicMovesTheSettingsIniButNotTheFixedOne)
{
    Box box({u"--lg=ar"_s, u"--boxtype=smallgame"_s});
    EXPECT_TRUE(box.settings.rightToLeft());
    EXPECT_EQ(box.settings.boxIniPath(),
              platform::folders::appData() + u"/Marliven/Player/ar/krvx/gamebox.ini"_s);
    EXPECT_EQ(read(u"gameboxvertype"_s), u"smallgame"_s) << "written to the fixed (tr) file";
    // boxTypeName reads the ar file, which has no type, so it falls back to logingame.
    EXPECT_EQ(box.settings.boxTypeName(), u"logingame"_s) << "the ar file has no type yet";
}

TEST_F(BoxSettingsTest, ALanguageOrTitleThatLeavesItsFolderKeepsTheEditionName)
{
    // Each title would leave the folder (parent steps, a separator, a newline), so the path keeps
    // krvx while title() returns the text as given.
    for (const QString &title : {u"../../escape"_s, u".."_s, u"a/b"_s, u"x\ny"_s}) {
        Box box({u"--title="_s + title});
        EXPECT_EQ(box.settings.title(), title) << "the setting itself stands";
        EXPECT_EQ(box.settings.boxIniPath(), trIni()) << title.toStdString();
    }
}

TEST_F(BoxSettingsTest, WithoutAnApplicationDataFolderTheProgramFolderHoldsTheBoxFiles)
{
    // A data folder whose parent is a file can never be made.
    QFile blocker(sandbox.path(u"blocker"_s));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Because blocker is a regular file, no folder can be made below it, which forces the fallback
    // to KORVATH_PROGRAM_DIR.
    const EnvironmentVariable data("XDG_DATA_HOME", sandbox.path(u"blocker/share"_s));
    const QString program = sandbox.path(u"program"_s);
    ASSERT_TRUE(QDir().mkpath(program));
    const EnvironmentVariable programDir("KORVATH_PROGRAM_DIR", program);

    Box box;
    EXPECT_EQ(box.settings.boxIniPath(), program + u"/Marliven/Player/tr/krvx/gamebox.ini"_s);
    // The write and read-back prove the fallback folder is usable, not only named.
    ASSERT_EQ(platform::ini::write(box.settings.boxIniPath(), u"k"_s, u"v"_s),
              platform::ini::WriteResult::Ok);
    EXPECT_EQ(platform::ini::read(box.settings.boxIniPath(), u"k"_s), u"v"_s);
}

// The three blocks run in order and share one ini file; each builds a fresh Box.
TEST_F(BoxSettingsTest, ChannelReadPrefersTheIniThenTheRegistryAndWritesBack)
{
    using platform::registry::Hive;
    const QString legacyKey = u"Software\\Corvane\\"_s;
    {
        Box box({u"--channel=cmd"_s});
        // With no channel stored, the command line channel is used and written to boxchannel.
        EXPECT_EQ(box.settings.channel(), u"cmd"_s) << "nothing stored: the settings channel";
        EXPECT_EQ(read(u"boxchannel"_s), u"cmd"_s);
    }
    {
        // An empty boxchannel counts as nothing stored, so the legacy registry value is read next.
        write(u"boxchannel"_s, QString());
        ASSERT_TRUE(platform::registry::setString(Hive::LocalMachine, legacyKey,
                                                  QStringLiteral(KORVATH_CHANNEL_VALUE_NAME),
                                                  u"oldprod"_s + QString(u'x').repeated(300)));
        Box box;
        const QString ch = box.settings.channel();
        // The registry value is oldprod plus 300 x, 307 characters, cut to its first 259: oldprod
        // and 252 x.
        EXPECT_EQ(ch, (u"oldprod"_s + QString(u'x').repeated(300)).left(259));
        EXPECT_EQ(read(u"boxchannel"_s), ch);
    }
    {
        write(u"boxchannel"_s, u"fromini"_s);
        Box box({u"--channel=cmd"_s});
        // Once a channel is stored in the ini, it wins over --channel.
        EXPECT_EQ(box.settings.channel(), u"fromini"_s) << "the stored channel wins";
    }
}

// Folders stand where the ini and hive files should be, so every read fails and the defaults are
// used.
TEST_F(BoxSettingsTest, UnreadableFilesGiveTheDefaults)
{
    // A folder where the ini file and the registry hive should be: every read fails.
    ASSERT_TRUE(QDir().mkpath(trIni()));
    const QString hive = platform::registry::hivePath(platform::registry::Hive::LocalMachine);
    ASSERT_TRUE(QDir().mkpath(hive));
    Box box({u"--boxtype=smallgame"_s, u"--OPENGAME"_s});
    EXPECT_EQ(box.settings.boxTypeName(), u"pushversion"_s) << "id 4, then --OPENGAME";
    EXPECT_EQ(box.settings.channel(), u"vlm"_s);
    // boxsound reads as true when the file cannot be read.
    EXPECT_TRUE(app::readIniBool(trIni(), u"boxsound"));
}

TEST_F(BoxSettingsTest, GarbageFilesGiveTheDefaults)
{
    QDir().mkpath(QFileInfo(trIni()).path());
    QFile ini(trIni());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The explicit length of 20 keeps the embedded zero byte in the data written.
    ini.write(QByteArray("\xff\xfe\x00[config\ngameboxvertype\n=\n\x01\x02", 20));
    ini.close();
    const QString hive = platform::registry::hivePath(platform::registry::Hive::LocalMachine);
    QDir().mkpath(QFileInfo(hive).path());
    QFile reg(hive);
    ASSERT_TRUE(reg.open(QIODevice::WriteOnly));
    reg.write("[Software\\Corvane\nChannel=dword:zz\n\"\n");
    reg.close();
    Box box;
    EXPECT_EQ(box.settings.boxType(), 0);
    EXPECT_EQ(box.settings.channel(), u"vlm"_s);
}

// KORVATH_HOSTS names an ini whose hosts section supplies the page host.
TEST_F(BoxSettingsTest, PageAddressOfTheDeliveredMainPage)
{
    const QString hosts = sandbox.path(u"hosts.ini"_s);
    ASSERT_EQ(platform::ini::write(hosts, u"page"_s, u"127.0.0.1:9"_s, u"hosts"_s),
              platform::ini::WriteResult::Ok);
    const EnvironmentVariable hostsVariable("KORVATH_HOSTS", hosts);
    Box box;
    const QString address = box.settings.buildPageAddress(
        u"/template/main.php?lg=%s&gameid=%s&account=%s"_s, {u"tr"_s, u"krvxtr"_s, u"vlm"_s});
    // The address is the host, client.game, the version string 1.1.0, the template with its
    // placeholders filled in order, then version, channel and the box type name.
    EXPECT_EQ(
        address,
        u"http://127.0.0.1:9/client.game/1.1.0/template/main.php?lg=tr&gameid=krvxtr&account=vlm"
        u"&version="_s
            + platform::sysinfo::boxVersion() + u"&channel=vlm&playertype=logingame"_s);
    // Building the address reads the channel, and that read writes boxchannel back.
    EXPECT_EQ(read(u"boxchannel"_s), u"vlm"_s) << "the address runs the channel read";

    // Only the template's placeholders are filled; a missing value fills as empty.
    const QString odd = box.settings.buildPageAddress(u"/template/x.php?a=%s&b=%s"_s, {u"%s"_s});
    EXPECT_TRUE(odd.contains(u"/template/x.php?a=%s&b=&version="_s)) << odd.toStdString();
}

// Every page and service address the box uses, each on its own host.
TEST_F(BoxSettingsTest, PublisherAddressesUseTheirHosts)
{
    const QString hosts = sandbox.path(u"hosts.ini"_s);
    // Each address kind gets its own port so that a wrong host shows up in the comparison.
    for (const auto &[key, value] : {std::pair {u"page"_s, u"127.0.0.1:1"_s},
                                     {u"web"_s, u"127.0.0.1:2"_s},
                                     {u"update"_s, u"127.0.0.1:3"_s},
                                     {u"player"_s, u"127.0.0.1:4"_s}})
        ASSERT_EQ(platform::ini::write(hosts, key, value, u"hosts"_s),
                  platform::ini::WriteResult::Ok);
    const EnvironmentVariable hostsVariable("KORVATH_HOSTS", hosts);
    Box box;
    const QString tail
        = u"&version="_s + platform::sysinfo::boxVersion() + u"&channel=vlm&playertype=logingame"_s;
    const QString pages = u"http://127.0.0.1:1/client.game/1.1.0"_s;
    namespace web = app::web;
    // Only addresses from buildPageAddress carry the version, channel and type tail; the web
    // helpers build theirs without it.
    const struct
    {
        QString got;
        QString want;
    } cases[] = {
        {box.settings.buildPageAddress(web::kLoginPage.toString(),
                                       {u"g"_s, u"tr"_s, u"p"_s, u"v"_s}),
         pages + u"/template/common_login.php?gameid=g&lg=tr&page=p&view=v"_s + tail},
        {box.settings.buildPageAddress(web::kGamePage.toString(),
                                       {u"tr"_s, u"g"_s, u"T"_s, u"1"_s}),
         pages + u"/template/game.php?lg=tr&gameid=g&token=T&ismain=1"_s + tail},
        {box.settings.buildPageAddress(web::kServerListPage.toString(), {u"T"_s, u"tr"_s, u"g"_s}),
         pages + u"/template/serverlist.php?token=T&lg=tr&gameid=g"_s + tail},
        {web::timePageAddress(), u"http://127.0.0.1:2/gamebox/time.php"_s},
        {web::aboutPageAddress(u"tr"_s, u"1.0.0.0"_s, u"g"_s),
         u"http://127.0.0.1:3/gamebox/update/about.php?lg=tr&version=1.0.0.0&gameid=g"_s},
        {web::upgradeAddress(u"tr"_s, u"1.0.0.0"_s, u"g"_s, u"1"_s),
         u"http://127.0.0.1:3/gameboxnav/index.php/upgrade?lg=tr&version=1.0.0.0&gameid=g&chrome=1"_s},
        {web::playerServiceAddress(u"u"_s, u"vlm"_s, u"tr"_s, u"g"_s, u"1.0.0.0"_s),
         u"http://127.0.0.1:4/api/player.php?uid=u&channel=vlm&lang=tr&gamecode=g&version=1.0.0.0"_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.want);
}

} // namespace
