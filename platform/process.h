#pragma once

// Starting, finding and ending other programs: the shell "open" verb, the process starter of the
// box, and the process walk by executable name.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace platform::process {

// The one way the box starts other programs. Both texts are in the system narrow encoding; the
// parameter text is split into arguments by the Windows command-line rules. Tries the shell
// "open" path first, then runs program + " " + parameters directly. With wait set, returns only
// after the process ended. Returns the process id, or -1 when nothing started.
std::int64_t startProcess(const QByteArray &program, const QByteArray &parameters, bool wait,
                          bool show);

// The shell "open" verb. An executable file is started with the parameters (Windows rules) in
// the caller's current folder; another existing file or folder, and an http or https address,
// is handed to the desktop's opener ($KORVATH_XDG_OPEN, else xdg-open). Anything else is refused
// and nothing runs. The started process is reaped in the background; its id goes to *pid.
bool shellOpen(const QString &target, const QString &parameters, bool show,
               std::int64_t *pid = nullptr);

// shellOpen, with the started program running in workingFolder (which must exist) instead of
// the caller's current folder.
bool shellOpenIn(const QString &target, const QString &parameters, const QString &workingFolder,
                 bool show, std::int64_t *pid = nullptr);

// Starts the program at path (an executable file; never a document for the desktop's opener)
// with the parameters (Windows rules), running in workingFolder (which must exist). False when
// path is no executable file or it did not start. The process is reaped in the background.
bool startProgramIn(const QString &path, const QString &parameters, const QString &workingFolder,
                    std::int64_t *pid = nullptr);

// startProgramIn's sibling for the box's own children: the executable at path with the
// parameters (Windows rules), in the caller's current folder, with the environment entries
// (name, value) set for the child alone. False when path is no executable file, an entry is
// malformed, or it did not start. The process is reaped in the background.
bool startProgramWithEnvironment(const QString &path, const QString &parameters,
                                 const QList<std::pair<QString, QString>> &environment,
                                 std::int64_t *pid = nullptr);

// Starts the executable at path with exactly these arguments (argv[1] on), in the caller's
// current folder and with its environment; nothing is split, quoted or seen by a shell. False
// when path is no executable file or it did not start. The process is reaped in the background.
bool startProgram(const QString &path, const QStringList &arguments, std::int64_t *pid = nullptr);

// startProgram, with the program running in workingFolder (which must exist; empty: the
// caller's current folder).
bool startProgramInFolder(const QString &path, const QStringList &arguments,
                          const QString &workingFolder, std::int64_t *pid = nullptr);

// startProgram in a session of its own, so the program outlives this process and its
// terminal (an installer that replaces the running program).
bool startProgramDetached(const QString &path, const QStringList &arguments);

struct RunResult
{
    int exitCode = -1;      // -1 when the program did not end by itself
    QByteArray output;      // its standard output (the first MiB)
    long peakMemoryKiB = 0; // its largest resident set
};

// Runs program (looked up on PATH when it has no slash) with the arguments, never through a
// shell, and waits for it; a program still running after timeout is killed. Nothing when it
// could not be started.
std::optional<RunResult> run(const QString &program, const QStringList &arguments,
                             std::chrono::milliseconds timeout);

// Live processes whose executable name matches exeName without regard to case; never this
// process.
std::vector<std::int64_t> findByName(const QString &exeName);

// Kills (at once, as SIGKILL) every process of this user that findByName lists; returns how many
// were ended.
int terminateByName(const QString &exeName);

// Kills (SIGKILL) every other process of this user whose executable is the same file as
// executable (empty: this process's own); returns how many were ended. A program that only
// shares the name is left alone.
int terminateSameProgram(const QString &executable = QString());

} // namespace platform::process
