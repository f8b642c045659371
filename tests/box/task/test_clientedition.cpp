// The client edition's names and arguments: the names a page gives must stay inside the game's
// folder, and each value is one argument.
#include "box/task/clientedition.h"

#include "tests/support/printers.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(ClientEditionNames, OnlyPlainNamesInsideTheFolderPass)
{
    const struct
    {
        QString name;
        bool safe;
    } cases[] = {
        {u"game.exe"_s, true},   {u"Oyun İstemcisi.exe"_s, true},
        {u"..x"_s, true},        {u"a-b"_s, true},
        {u""_s, false},          {u"."_s, false},
        {u".."_s, false},        {u"../x"_s, false},
        {u"a/b"_s, false},       {u"/etc/passwd"_s, false},
        {u"..\\x"_s, false},     {u"-x"_s, false},
        {u"--token=1"_s, false}, {u"a\nb"_s, false},
        {u"a\tb"_s, false},      {u"a\u0085b"_s, false},
        {u"a\u007Fb"_s, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(task::isSafeFileName(c.name), c.safe) << c.name.toStdString();
}

TEST(ClientEditionNames, PathsTakeTheProgramNameAfterTheFirstEquals)
{
    const auto paths
        = task::clientEditionPaths(u"/box"_s, u"77"_s, u"http://127.0.0.1:1/x?f=game.exe&g=h=i"_s);
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->folder, u"/box/77"_s);
    // Everything after the first "=" is the name, so a second parameter makes it refused...
    EXPECT_EQ(paths->program, u"/box/77/game.exe&g=h=i"_s);
    // ...and a name that climbs out of the folder, a missing name and a bad game id refuse all.
    EXPECT_FALSE(task::clientEditionPaths(u"/box"_s, u"77"_s, u"http://h/x?f=../evil"_s));
    EXPECT_FALSE(task::clientEditionPaths(u"/box"_s, u"77"_s, u"http://h/x?f=a/../../b"_s));
    EXPECT_FALSE(task::clientEditionPaths(u"/box"_s, u"77"_s, u"http://h/x"_s));
    EXPECT_FALSE(task::clientEditionPaths(u"/box"_s, u"77"_s, u"http://h/x?f="_s));
    EXPECT_FALSE(task::clientEditionPaths(u"/box"_s, u".."_s, u"http://h/x?f=game"_s));
    EXPECT_FALSE(task::clientEditionPaths(u"/box"_s, u"../etc"_s, u"http://h/x?f=game"_s));
    EXPECT_FALSE(task::clientEditionPaths(u"/box"_s, QString(), u"http://h/x?f=game"_s));
}

TEST(ClientEditionArguments, FiveSwitchesEachValueInOneArgument)
{
    task::ClientLaunch launch;
    launch.token = u"t o\"k;$(x)"_s;
    launch.channel = u"kanal 1"_s;
    launch.gameId = u"77"_s;
    launch.version = u"1.2.3"_s;
    launch.language = u"tr"_s;
    EXPECT_EQ(task::clientArguments(launch),
              (QStringList {u"--token=t o\"k;$(x)"_s, u"--channel=kanal 1"_s, u"--fromgame=77"_s,
                            u"--version=1.2.3"_s, u"--lg=tr"_s}));
}

} // namespace
