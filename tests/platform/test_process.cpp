#include "platform/process.h"

#include "platform/files.h"

#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
namespace process = platform::process;

namespace {

// Guards against hangs only; every wait ends as soon as its condition holds.
bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds limit = 20s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QThread::msleep(10);
    }
    return true;
}

// True once the process is gone and reaped: a zombie still has its /proc entry.
bool processGone(std::int64_t pid)
{
    return !QFileInfo::exists(u"/proc/"_s + QString::number(pid));
}

QStringList readLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

class ProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.isValid());
        // Awkward folder names: the paths pass through argument vectors untouched.
        m_bin = m_sandbox.path(u"bin dir/Ünï"_s);
        ASSERT_TRUE(QDir().mkpath(m_bin));
    }

    // An executable shell script at bin/name.
    QString writeScript(const QString &name, const QString &body)
    {
        const QString path = m_bin + u'/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body.toUtf8() + '\n');
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // A script that writes its argument count and arguments, one a line, to out.
    QString writeRecorder(const QString &name, const QString &out, const char *redirect = ">")
    {
        return writeScript(name,
                           u"printf '%s\\n' \"$#\" \"$@\" "_s + QLatin1StringView(redirect)
                               + u" '"_s + out + u"'"_s);
    }

    static QStringList recorded(const QStringList &args)
    {
        return QStringList {QString::number(args.size())} + args;
    }

    testing_support::Sandbox m_sandbox;
    QString m_bin;
};

TEST_F(ProcessTest, ArgumentsArriveExactlyOnBothPaths)
{
    const QString out = m_sandbox.path(u"argv.txt"_s);
    const QString script = writeRecorder(u"record.sh"_s, out);

    struct Case
    {
        QString parameters;
        QStringList args;
    };
    const QList<Case> cases = {
        {u""_s, {}},
        {u"a \"b c\"   d"_s, {u"a"_s, u"b c"_s, u"d"_s}},
        {u"\"x\\\"y\" z\\\\w"_s, {u"x\"y"_s, u"z\\\\w"_s}},
        {u"\"trail\\\\\" next"_s, {u"trail\\"_s, u"next"_s}},
        {u"a\\\\\\\"b"_s, {u"a\\\"b"_s}},
        {u"\"\" after-empty"_s, {u""_s, u"after-empty"_s}},
        {u"Türkçe \"中文 参数\" ğış"_s, {u"Türkçe"_s, u"中文 参数"_s, u"ğış"_s}},
        {u"$HOME '*' ;echo"_s, {u"$HOME"_s, u"'*'"_s, u";echo"_s}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parameters.toStdString());
        // The script file exists: the shell-open path starts it.
        QFile::remove(out);
        const std::int64_t pid
            = process::startProcess(script.toLocal8Bit(), c.parameters.toLocal8Bit(), true, false);
        EXPECT_GT(pid, 0);
        // The wait flag returned after the end, so the record is complete.
        EXPECT_EQ(readLines(out), recorded(c.args));

        // A program that is no file of its own goes the direct way: the whole line is split and
        // its first element is the program, found on PATH.
        QFile::remove(out);
        const QByteArray line = "\"" + script.toLocal8Bit() + "\" " + c.parameters.toLocal8Bit();
        EXPECT_GT(process::startProcess("sh", line, true, true), 0);
        EXPECT_EQ(readLines(out), recorded(c.args));
    }
}

TEST_F(ProcessTest, MissingProgramStartsNothing)
{
    EXPECT_EQ(
        process::startProcess(m_sandbox.path(u"nothing.exe"_s).toLocal8Bit(), "", false, true), -1);
    EXPECT_EQ(process::startProcess("korvath-no-such-program", "a \"b c\"", true, true), -1);
    EXPECT_EQ(process::startProcess("", "", true, true), -1);
}

TEST_F(ProcessTest, ArgumentVectorArrivesUntouched)
{
    // Values a page hands over: quotes, blanks, shell syntax and empty ones stay single arguments.
    const QString out = m_sandbox.path(u"vector.txt"_s);
    const QString script = writeRecorder(u"Patcher"_s, out);
    const QString marker = m_sandbox.path(u"ran-by-shell"_s);
    const QStringList args = {u"/token"_s,
                              u"a \"b\" c\\"_s,
                              u"/sid"_s,
                              u""_s,
                              u"$(touch "_s + marker + u")"_s,
                              u"; touch "_s + marker,
                              u"jeton ğş"_s};
    std::int64_t pid = 0;
    ASSERT_TRUE(process::startProgram(script, args, &pid));
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }));
    EXPECT_EQ(readLines(out), recorded(args));
    EXPECT_FALSE(QFileInfo::exists(marker));

    // Only an executable file starts.
    EXPECT_FALSE(process::startProgram(m_bin + u"/missing"_s, args));
    EXPECT_FALSE(process::startProgram(m_bin, args));
    EXPECT_FALSE(process::startProgram(QString(), args));
    EXPECT_FALSE(process::startProgram(u"sh"_s, {u"-c"_s, u"touch "_s + marker}))
        << "no lookup on PATH";
    EXPECT_FALSE(QFileInfo::exists(marker));
}

TEST_F(ProcessTest, ChildNotWaitedForIsReapedAndInheritsNoDescriptors)
{
    // A descriptor without close-on-exec, at a number the child can look for.
    QFile held(m_sandbox.path(u"held.txt"_s));
    ASSERT_TRUE(held.open(QIODevice::WriteOnly));
    constexpr int kLeakFd = 77;
    ASSERT_EQ(::dup2(held.handle(), kLeakFd), kLeakFd);

    const QString out = m_sandbox.path(u"fd.txt"_s);
    const QString script
        = writeScript(u"fdcheck.sh"_s,
                      u"if [ -e /proc/$$/fd/77 ]; then r=leaked; else r=closed; fi\n"
                      u"echo $r > '"_s
                          + out + u".part' && mv '"_s + out + u".part' '"_s + out + u"'"_s);
    const std::int64_t pid = process::startProcess(script.toLocal8Bit(), "", false, false);
    ::close(kLeakFd);
    ASSERT_GT(pid, 0);

    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(out); }));
    EXPECT_EQ(readLines(out), QStringList {u"closed"_s});
    // Nobody waited, yet no zombie stays behind.
    EXPECT_TRUE(waitUntil([&] { return processGone(pid); }));
}

TEST_F(ProcessTest, ShellOpenStartsOpensOrRefuses)
{
    const QString openerLog = m_sandbox.path(u"opener.log"_s);
    const QString opener = writeRecorder(u"opener"_s, openerLog, ">>");
    qputenv("KORVATH_XDG_OPEN", opener.toLocal8Bit());

    const QString ranLog = m_sandbox.path(u"ran.log"_s);
    const QString program = writeRecorder(u"tool.exe"_s, ranLog);
    const QString document = m_bin + u"/read me.txt"_s;
    QFile doc(document);
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.close();
    // A document named like an address reaches the opener as a path, never as an address.
    const QString oldCurrent = QDir::currentPath();
    QDir::setCurrent(m_bin);
    QFile tricky(m_bin + u"/javascript:alert(1)"_s);
    ASSERT_TRUE(tricky.open(QIODevice::WriteOnly));
    tricky.close();

    struct Case
    {
        QString target;
        QString parameters;
        bool opened;
        QStringList openerArgs; // what the opener received
        QStringList ranArgs;    // what the program received
    };
    const QList<Case> cases = {
        {program, u"\"a b\" c"_s, true, {}, {u"a b"_s, u"c"_s}},
        {u"tool.exe"_s, u""_s, true, {}, {}},
        {document, u"ignored"_s, true, {document}, {}},
        {u"javascript:alert(1)"_s, u""_s, true, {m_bin + u"/javascript:alert(1)"_s}, {}},
        {u"http://127.0.0.1:9/page?q=1"_s, u""_s, true, {u"http://127.0.0.1:9/page?q=1"_s}, {}},
        {u"HTTPS://127.0.0.1/a b"_s, u""_s, true, {u"https://127.0.0.1/a%20b"_s}, {}},
        {u"file:///etc/passwd"_s, u""_s, false, {}, {}},
        {u"javascript:alert(2)"_s, u""_s, false, {}, {}},
        {u"smb://127.0.0.1/share"_s, u""_s, false, {}, {}},
        {u"http:no-host"_s, u""_s, false, {}, {}},
        {u"http://127.0.0.1/\nx"_s, u""_s, false, {}, {}},
        {m_sandbox.path(u"missing.txt"_s), u""_s, false, {}, {}},
        {u"--help"_s, u""_s, false, {}, {}},
        {u""_s, u""_s, false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        QFile::remove(openerLog);
        QFile::remove(ranLog);
        std::int64_t pid = 0;
        EXPECT_EQ(process::shellOpen(c.target, c.parameters, true, &pid), c.opened);
        if (c.opened) {
            EXPECT_GT(pid, 0);
            ASSERT_TRUE(waitUntil([&] { return processGone(pid); }));
        }
        EXPECT_EQ(readLines(openerLog),
                  c.openerArgs.isEmpty() ? QStringList {} : recorded(c.openerArgs));
        const bool programRan = c.opened && c.openerArgs.isEmpty();
        EXPECT_EQ(readLines(ranLog), programRan ? recorded(c.ranArgs) : QStringList {});
    }
    qunsetenv("KORVATH_XDG_OPEN");
    QDir::setCurrent(oldCurrent);
}

// A game unpacked from an archive without Unix modes: a program for this machine is made
// executable and started in its folder; anything else is left alone and never goes to the
// desktop's opener.
TEST_F(ProcessTest, ProgramsWithoutModesAreMadeExecutableAndStartedOthersNever)
{
    const QString openerLog = m_sandbox.path(u"opener.log"_s);
    qputenv("KORVATH_XDG_OPEN", writeRecorder(u"opener"_s, openerLog).toLocal8Bit());
    const QString ranLog = m_sandbox.path(u"ran.log"_s);
    const QByteArray recorder
        = "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + ranLog.toUtf8() + "'\n";
    QFile self(u"/proc/self/exe"_s);
    ASSERT_TRUE(self.open(QIODevice::ReadOnly));
    const QByteArray elf = self.read(4096);
    QByteArray otherMachine = elf;
    otherMachine[18] = char(otherMachine[18] ^ 0x40); // another architecture

    const struct
    {
        const char *name;
        QByteArray content;
        bool program;
    } cases[] = {
        {"script", recorder, true},
        {"ELF of this machine", elf, true},
        {"ELF of another machine", otherMachine, false},
        {"Windows program", "MZ\x90\0\x03\0\0\0", false},
        {"document", "#not a script\n", false},
        {"empty", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = m_bin + u"/game.exe"_s;
        QFile::remove(file);
        QFile::remove(ranLog);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

        EXPECT_EQ(platform::makeProgramExecutable(file), c.program);
        EXPECT_EQ(QFileInfo(file).permissions()
                      & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther),
                  c.program ? (QFile::ExeOwner | QFile::ExeGroup) : QFile::Permissions {});
        if (c.content != recorder) {
            // Only the script records; the other programs are not run here.
            if (!c.program) {
                EXPECT_FALSE(process::startProgramIn(file, u"a"_s, m_bin));
            }
            continue;
        }
        std::int64_t pid = 0;
        ASSERT_TRUE(process::startProgramIn(file, u"\"a b\" c"_s, m_bin, &pid));
        EXPECT_TRUE(waitUntil([&] { return processGone(pid); }));
        EXPECT_EQ(readLines(ranLog), recorded({u"a b"_s, u"c"_s}));
    }

    // A link is not followed, and a folder or a missing file is no program.
    const QString target = m_bin + u"/target.sh"_s;
    QFile script(target);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(recorder);
    script.close();
    ASSERT_TRUE(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(QFile::link(target, m_bin + u"/link.exe"_s));
    EXPECT_FALSE(platform::makeProgramExecutable(m_bin + u"/link.exe"_s));
    EXPECT_FALSE(QFileInfo(target).isExecutable());
    EXPECT_FALSE(platform::makeProgramExecutable(m_bin));
    EXPECT_FALSE(platform::makeProgramExecutable(m_bin + u"/missing.exe"_s));
    EXPECT_FALSE(process::startProgramIn(m_bin + u"/missing.exe"_s, {}, m_bin));
    EXPECT_FALSE(process::startProgramIn(m_bin, {}, m_bin));
    EXPECT_FALSE(QFileInfo::exists(openerLog));
    qunsetenv("KORVATH_XDG_OPEN");
}

TEST_F(ProcessTest, FindAndTerminateByNameMatchOnlyThatName)
{
    // The name carries our pid so that parallel runs never see each other's processes; it stays
    // below the kernel's 15-character cut of process names.
    const QString name = u"PlayMv%1.exe"_s.arg(QCoreApplication::applicationPid() % 10000);
    const QString binary = m_bin + u'/' + name;
    const QString nearMiss = m_bin + u'/' + name + u".old"_s;
    ASSERT_TRUE(QFile::copy(u"/bin/sleep"_s, binary));
    ASSERT_TRUE(QFile::copy(u"/bin/sleep"_s, nearMiss));
    QDir().mkpath(m_bin + u"/scripts"_s);
    // The script blocks in opening a fifo that nobody writes: it forks no children, whose
    // moment between fork and exec would carry the script's name as well.
    const QString fifo = m_sandbox.path(u"never-written"_s);
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString script = writeScript(u"scripts/"_s + name, u"read x < '"_s + fifo + u"'"_s);

    const std::int64_t binaryPid = process::startProcess(binary.toLocal8Bit(), "60", false, false);
    const std::int64_t scriptPid = process::startProcess(script.toLocal8Bit(), "", false, false);
    const std::int64_t otherPid = process::startProcess(nearMiss.toLocal8Bit(), "60", false, false);
    ASSERT_GT(binaryPid, 0);
    ASSERT_GT(scriptPid, 0);
    ASSERT_GT(otherPid, 0);

    // The kernel lets the starter go on a moment before a new program has its name and command
    // line; wait until both show.
    ASSERT_TRUE(waitUntil([&] { return process::findByName(name).size() >= 2; }));
    std::vector<std::int64_t> found = process::findByName(name.toLower());
    std::sort(found.begin(), found.end());
    std::vector<std::int64_t> expected {binaryPid, scriptPid};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);

    EXPECT_EQ(process::terminateByName(name.toUpper()), 2);
    EXPECT_TRUE(waitUntil([&] { return processGone(binaryPid) && processGone(scriptPid); }));
    EXPECT_FALSE(processGone(otherPid));
    EXPECT_TRUE(process::findByName(name).empty());

    EXPECT_EQ(process::terminateByName(name + u".old"_s), 1);
    EXPECT_TRUE(waitUntil([&] { return processGone(otherPid); }));
}

TEST_F(ProcessTest, TerminateSameProgramEndsOnlyThatFile)
{
    // Two programs of one name in two folders: only the one that is the same file ends.
    const QString name = u"Upd%1"_s.arg(QCoreApplication::applicationPid() % 10000);
    const QString ours = m_bin + u'/' + name;
    QDir().mkpath(m_bin + u"/other"_s);
    const QString namesake = m_bin + u"/other/"_s + name;
    ASSERT_TRUE(QFile::copy(u"/bin/sleep"_s, ours));
    ASSERT_TRUE(QFile::copy(u"/bin/sleep"_s, namesake));
    std::int64_t oursPid = 0;
    std::int64_t namesakePid = 0;
    ASSERT_TRUE(process::startProgram(ours, {u"60"_s}, &oursPid));
    ASSERT_TRUE(process::startProgram(namesake, {u"60"_s}, &namesakePid));
    ASSERT_TRUE(waitUntil([&] { return process::findByName(name).size() == 2; }));

    EXPECT_EQ(process::terminateSameProgram(ours), 1);
    EXPECT_TRUE(waitUntil([&] { return processGone(oursPid); }));
    EXPECT_FALSE(processGone(namesakePid));
    EXPECT_EQ(process::terminateSameProgram(namesake), 1);
    EXPECT_TRUE(waitUntil([&] { return processGone(namesakePid); }));
}

TEST_F(ProcessTest, RunCollectsOutputAndEndsWhatRunsTooLong)
{
    const QString script = writeScript(u"talk"_s, u"printf 'out %s\\n' \"$1\"; exit 3"_s);
    const auto talked = process::run(script, {u"two words"_s}, 20s);
    ASSERT_TRUE(talked);
    EXPECT_EQ(talked->output, "out two words\n");
    EXPECT_EQ(talked->exitCode, 3);
    EXPECT_GT(talked->peakMemoryKiB, 0);

    // Closing its output does not end the wait; the time-out does, and the program is killed.
    const QString pidFile = m_sandbox.path(u"pid"_s);
    const QString sleeper
        = writeScript(u"sleeper"_s, u"echo $$ > '"_s + pidFile + u"'; exec >&-; exec sleep 600"_s);
    const auto slept = process::run(sleeper, {}, 300ms);
    ASSERT_TRUE(slept);
    EXPECT_EQ(slept->exitCode, -1);
    const QStringList pid = readLines(pidFile);
    ASSERT_EQ(pid.size(), 1);
    EXPECT_TRUE(processGone(pid.first().toLongLong()));

    EXPECT_FALSE(process::run(m_bin + u"/missing"_s, {}, 1s));
}

TEST_F(ProcessTest, FindByNameNeverListsThisProcess)
{
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const std::vector<std::int64_t> found = process::findByName(self);
    EXPECT_EQ(std::count(found.begin(), found.end(), QCoreApplication::applicationPid()), 0);
}

} // namespace
