/*
 * Tests masking of secrets in log text, the log's folder and size-based rotation, and the
 * program-start helpers for info switches and the X11 platform choice. Redaction cases are pure
 * string checks. In the rotation test, qInfo lines land in the log file after logfile::install,
 * and the files are read back from inside a sandbox. The program-start test captures stdout and
 * stderr through gtest and sets environment variables, restoring them at the end.
 */
#include "platform/logfile.h"
#include "platform/programstart.h"
#include "tests/support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Returns empty when the file cannot be opened, so a missing log shows up as a failed contains
// check.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LogFileTest, SecretsAreMaskedInEveryForm)
{
    struct Case
    {
        QString text;
        QString masked;
    };
    // Covers query parameters, JSON fields, cookie pairs, command-line switches and 'Password:'
    // text; only the value is masked, up to its separator, and a line with no secret passes
    // through unchanged.
    const Case cases[] = {
        {u"GET /x?uid=7&token=abc123&lg=tr"_s, u"GET /x?uid=7&token=***&lg=tr"_s},
        {uR"(login {"username":"b3l1","pwd":"Z2l6bGk=","type":"vlm"})"_s,
         uR"(login {"username":"b3l1","pwd":"***","type":"vlm"})"_s},
        {u"cookie=http://127.0.0.1/;vlm_user=jeton42"_s, u"cookie=***;vlm_user=***"_s},
        {u"--MAINTOKEN=abc --TABID=2"_s, u"--MAINTOKEN=*** --TABID=2"_s},
        {u"Password: hunter2"_s, u"Password: ***"_s},
        {u"tab 2 opened, nothing secret"_s, u"tab 2 opened, nothing secret"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(platform::logfile::redact(c.text), c.masked) << c.text.toStdString();
}

// The log sits where a user looks, holds no secret, and never grows past its files.
TEST(LogFileTest, LinesGoToTheStateFolderAndRotateBySize)
{
    testing_support::Sandbox sandbox;
    const QString folder = platform::logfile::folder();
    // The folder lies under the sandbox home's .local/state and is named after the program.
    EXPECT_EQ(folder, sandbox.path(u"home/.local/state/korvath"_s));
    // Rotation past about 4096 bytes, keeping two old files, so .1 and .2 may exist but .3 must
    // not.
    ASSERT_TRUE(platform::logfile::install(u"korvath"_s, {4096, 2}));
    const QString log = folder + u"/korvath.log"_s;
    // Neither group nor others may read the folder.
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);

    qInfo("login answered, token=jeton42");
    const QByteArray first = readAll(log);
    EXPECT_TRUE(first.contains("info default: login answered, token=***")) << first.constData();
    EXPECT_FALSE(first.contains("jeton42"));

    // 400 lines is well over 4096 bytes, enough to rotate several times and fill both old files.
    for (int i = 0; i < 400; ++i)
        qInfo("line %d of a long session", i);
    EXPECT_TRUE(QFile::exists(log + u".1"_s));
    EXPECT_TRUE(QFile::exists(log + u".2"_s));
    EXPECT_FALSE(QFile::exists(log + u".3"_s));
    for (const QString &file : {log, log + u".1"_s, log + u".2"_s})
        EXPECT_LT(QFileInfo(file).size(), 4096 + 200) << file.toStdString();
    EXPECT_TRUE(readAll(log).contains("line 399 of a long session"));

    // Another process rotated the file away: the next line starts a new one at the path.
    ASSERT_TRUE(QFile::rename(log, log + u".moved"_s));
    qInfo("after the move");
    EXPECT_TRUE(readAll(log).contains("after the move"));
    EXPECT_FALSE(readAll(log + u".moved"_s).contains("after the move"));
}

TEST(ProgramStartTest, InfoSwitchesAloneAnswerAndWaylandSelectsXcb)
{
    const platform::programstart::ProgramInfo info {"Korvath", "1.2.3.4", "box", "  --x"};
    struct Case
    {
        std::vector<const char *> argv;
        bool handled;
    };
    // Only --version, --help or -h as the sole argument is handled; any other or extra argument is
    // left to the program, and nothing is printed.
    const Case cases[] = {
        {{"Korvath", "--version"}, true},
        {{"Korvath", "--help"}, true},
        {{"Korvath", "-h"}, true},
        {{"Korvath"}, false},
        {{"Korvath", "--OPENGAME"}, false},
        {{"Korvath", "--version", "--TABID=2"}, false},
        {{"Korvath", "--type=renderer"}, false},
    };
    for (const Case &c : cases) {
        std::vector<char *> argv;
        for (const char *a : c.argv)
            argv.push_back(const_cast<char *>(a));
        testing::internal::CaptureStdout();
        EXPECT_EQ(platform::programstart::handleInfoSwitches(int(argv.size()), argv.data(), info),
                  c.handled);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.empty(), !c.handled);
        if (c.handled && std::string(c.argv[1]) == "--version") {
            EXPECT_EQ(out, "Korvath 1.2.3.4\n");
        }
    }

    testing_support::Sandbox sandbox; // puts the environment back afterwards
    const auto setEnv = [](const char *name, const char *value) {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    };
    struct EnvCase
    {
        const char *wayland;
        const char *session;
        const char *platform;
        bool selected;
    };
    // A Wayland display or a wayland session type selects xcb unless QT_QPA_PLATFORM is already
    // set; an X11 session is left alone.
    const EnvCase envCases[] = {
        {"wayland-0", nullptr, nullptr, true},
        {nullptr, "wayland", nullptr, true},
        {"wayland-0", "wayland", "wayland", false}, // the user's own choice stays
        {nullptr, "x11", nullptr, false},
    };
    const QByteArray oldPlatform = qgetenv("QT_QPA_PLATFORM");
    for (const EnvCase &c : envCases) {
        setEnv("WAYLAND_DISPLAY", c.wayland);
        setEnv("XDG_SESSION_TYPE", c.session);
        setEnv("QT_QPA_PLATFORM", c.platform);
        testing::internal::CaptureStderr();
        EXPECT_EQ(platform::programstart::preferX11("Korvath"), c.selected);
        const std::string said = testing::internal::GetCapturedStderr();
        // A selection is announced on stderr; no selection stays silent.
        EXPECT_EQ(!said.empty(), c.selected);
        EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"),
                  c.selected ? QByteArray("xcb") : QByteArray(c.platform ? c.platform : ""));
        // A child process inherits the choice and says nothing.
        if (c.selected) {
            // This second call sees QT_QPA_PLATFORM=xcb already set, as a child process would.
            testing::internal::CaptureStderr();
            EXPECT_FALSE(platform::programstart::preferX11("Korvath"));
            EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
        }
    }
    setEnv("WAYLAND_DISPLAY", nullptr);
    setEnv("XDG_SESSION_TYPE", nullptr);
    // An empty saved value is restored as unset, because qgetenv gives an empty array for both an
    // empty and a missing variable.
    setEnv("QT_QPA_PLATFORM", oldPlatform.isEmpty() ? nullptr : oldPlatform.constData());
}

} // namespace
