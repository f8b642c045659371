/*
 * Checks where the platform layer puts the user's folders, the drive roots, the temp folder and
 * the private runtime folder. Each path is read from an environment variable, and the expected
 * values lie under the sandbox, so the sandbox points those variables into itself. When a variable
 * is unset or relative, a fixed fallback under the home folder (or /tmp) is used instead. The
 * desktop is also looked up through an external tool found on PATH and a user-dirs file, and the
 * runtime folder is checked for its permission bits and for what kind of file it is.
 */
#include "platform/folders.h"

#include "tests/support/environment.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
namespace folders = platform::folders;

// The first half reads the values the sandbox set up. The second half unsets some variables, or
// makes one relative, and expects the built-in defaults under the same home.
TEST(Folders, EveryFolderFollowsTheEnvironment)
{
    testing_support::Sandbox sandbox;
    const QString home = sandbox.path(u"home"_s);
    EXPECT_EQ(folders::appData(), home + u"/.local/share"_s);
    EXPECT_EQ(folders::localAppData(), home + u"/.cache"_s);
    EXPECT_EQ(folders::config(), home + u"/.config"_s);
    EXPECT_EQ(folders::desktop(), home + u"/Desktop"_s);
    EXPECT_EQ(folders::temp(), sandbox.path(u"tmp"_s));
    EXPECT_EQ(folders::windows(), sandbox.path(u"system"_s));
    EXPECT_EQ(folders::driveRoot(u'C'), sandbox.path(u"drive_c"_s));
    // Only C has a root in the sandbox's setup, so any other letter gives an empty string rather
    // than a guessed path.
    EXPECT_EQ(folders::driveRoot(u'd'), QString());
    EXPECT_EQ(folders::program(), QFileInfo(folders::executablePath()).absolutePath());

    // Defaults when the variables are unset or not absolute.
    qunsetenv("XDG_DATA_HOME");
    // A relative value counts as no value, so localAppData still falls back to ~/.cache, just as
    // appData does for the unset XDG_DATA_HOME.
    qputenv("XDG_CACHE_HOME", "relative/cache");
    qunsetenv("KORVATH_SYSTEM_ROOT");
    qunsetenv("KORVATH_DESKTOP_DIR");
    qunsetenv("KORVATH_DRIVES");
    qunsetenv("TMPDIR");
    EXPECT_EQ(folders::appData(), home + u"/.local/share"_s);
    EXPECT_EQ(folders::localAppData(), home + u"/.cache"_s);
    EXPECT_EQ(folders::windows(), home + u"/.local/state/korvath-system"_s);
    EXPECT_EQ(folders::driveRoot(u'C'), home + u"/.local/share/Games"_s);
    EXPECT_EQ(folders::temp(), u"/tmp"_s);
}

// Without the test override the desktop is the folder the desktop's own tool names, else
// ~/Desktop; only a folder that is there counts.
TEST(Folders, DesktopIsAnExistingFolder)
{
    // Every case with toolFound set depends on the tool, so the whole test is skipped rather than
    // giving wrong expectations.
    if (QStandardPaths::findExecutable(u"xdg-user-dir"_s).isEmpty())
        GTEST_SKIP() << "needs xdg-user-dir (scripts/setup installs it)";
    struct Case
    {
        const char *userDirs; // the user's folder list; none when null
        bool namedExists;     // ~/Masaüstü
        bool desktopExists;   // ~/Desktop
        bool toolFound;
        QString expected; // under HOME; empty for no folder
    };
    const QByteArray named = "# comment\nXDG_DESKTOP_DIR=\"$HOME/Masaüstü\"\n";
    // Cases in order: the named folder wins when the file names it and it exists; a named but
    // missing folder falls back to ~/Desktop; with neither folder there is none; no user-dirs file
    // means ~/Desktop or nothing; an unreachable tool ignores the named folder even when it
    // exists.
    const Case cases[] = {
        {named.constData(), true, true, true, u"/Masaüstü"_s},
        {named.constData(), false, true, true, u"/Desktop"_s},
        {named.constData(), false, false, true, QString()},
        {nullptr, false, true, true, u"/Desktop"_s},
        {nullptr, false, false, true, QString()},
        {named.constData(), true, true, false, u"/Desktop"_s},
        {named.constData(), true, false, false, QString()},
    };
    for (const Case &c : cases) {
        testing_support::Sandbox sandbox;
        const QString home = sandbox.path(u"home"_s);
        // The override is unset so desktop() really takes the tool and fallback path this test is
        // about.
        qunsetenv("KORVATH_DESKTOP_DIR");
        QDir().mkpath(home + u"/.config"_s);
        if (c.userDirs) {
            QFile dirs(home + u"/.config/user-dirs.dirs"_s);
            ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
            dirs.write(c.userDirs);
        }
        if (c.namedExists)
            QDir().mkpath(home + u"/Masaüstü"_s);
        if (c.desktopExists)
            QDir().mkpath(home + u"/Desktop"_s);
        // When toolFound is false, PATH names only the sandbox's bin folder, so the lookup cannot
        // reach the tool.
        EnvironmentVariable path(
            "PATH", c.toolFound ? qEnvironmentVariable("PATH") : sandbox.path(u"bin"_s));
        const QString expected = c.expected.isEmpty() ? QString() : home + c.expected;
        EXPECT_EQ(folders::desktop(), expected)
            << (c.userDirs ? "named" : "unnamed") << " desktop, named folder " << c.namedExists
            << ", ~/Desktop " << c.desktopExists << ", tool " << c.toolFound;
    }
}

TEST(Folders, DriveListTakesOnlyAbsoluteLetters)
{
    testing_support::Sandbox sandbox;
    // Entries are split at commas. " D" keeps its leading space and is rejected, E has a relative
    // path, FF has two letters and "=/y" has no letter, so only C and H are taken.
    qputenv("KORVATH_DRIVES", "C=/games/c, D=/mnt/d,E=relative,FF=/x,=/y,H=/h");
    EXPECT_EQ(folders::driveRoot(u'C'), u"/games/c"_s);
    EXPECT_EQ(folders::driveRoot(u'D'), QString()) << "a space before the letter is no drive";
    EXPECT_EQ(folders::driveRoot(u'E'), QString());
    EXPECT_EQ(folders::driveRoot(u'F'), QString());
    // The lookup ignores the letter's case: 'h' finds the entry written as H.
    EXPECT_EQ(folders::driveRoot(u'h'), u"/h"_s);
    EXPECT_EQ(folders::driveRoot(u'G'), QString());
}

TEST(Folders, RuntimeFolderIsPrivate)
{
    testing_support::Sandbox sandbox;
    const QString run = folders::runtime();
    ASSERT_EQ(run, sandbox.path(u"run"_s));
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(run).constData(), &st), 0);
    // Masking with 0777 keeps only the permission bits, so the file-type bits of st_mode do not
    // disturb the comparison with 0700.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Loosened by someone: tightened again on the next use.
    ::chmod(QFile::encodeName(run).constData(), 0755);
    // Each call to runtime() checks the mode again and sets it back to 0700, as the following stat
    // shows.
    EXPECT_EQ(folders::runtime(), run);
    ::stat(QFile::encodeName(run).constData(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A file (or a link) in its place is never taken for the folder.
    const QString trap = sandbox.path(u"trap"_s);
    // Creates an empty regular file where the runtime folder is expected.
    QFile(trap).open(QIODevice::WriteOnly);
    qputenv("KORVATH_RUNTIME_DIR", trap.toUtf8());
    EXPECT_EQ(folders::runtime(), QString());
    const QString link = sandbox.path(u"link"_s);
    // The link points at the real, correctly set-up runtime folder, yet it is still refused: a
    // link is rejected for being a link, not for what it points at.
    QFile::link(run, link);
    qputenv("KORVATH_RUNTIME_DIR", link.toUtf8());
    EXPECT_EQ(folders::runtime(), QString());
}
