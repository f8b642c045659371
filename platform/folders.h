#pragma once

#include <QChar>
#include <QString>

// The folders the box and the patcher use, resolved on Linux. Every one can be moved by the
// environment, so that tests point them into a sandbox. Paths are absolute, without a trailing
// slash, built with '/'.
namespace platform::folders {

// The folder of the running executable ($KORVATH_PROGRAM_DIR overrides).
QString program();
// Full path of the running executable.
QString executablePath();
// Application data: $XDG_DATA_HOME, default ~/.local/share.
QString appData();
// Local application data: $XDG_CACHE_HOME, default ~/.cache.
QString localAppData();
// Per-user configuration: $XDG_CONFIG_HOME, default ~/.config.
QString config();
// The desktop: $KORVATH_DESKTOP_DIR, else the folder `xdg-user-dir DESKTOP` names when it exists,
// else ~/Desktop when it exists, else empty (the caller then writes to its current folder).
QString desktop();
// Temporary files: $TMPDIR, else /tmp.
QString temp();
// Stand-in for the Windows folder: $KORVATH_SYSTEM_ROOT, default $XDG_STATE_HOME/korvath-system.
QString windows();
// Root of drive letter C..Z from $KORVATH_DRIVES ("C=/path,D=/path"); default C =
// appData()/Games. Empty when the letter is absent.
QString driveRoot(QChar letter);
// Private per-user runtime folder (mode 0700), created on demand: $KORVATH_RUNTIME_DIR, else
// $XDG_RUNTIME_DIR/korvath, else /tmp/korvath-<uid>. Empty when no safe folder can be had.
QString runtime();

// Creates the folder and its parents; true when it exists afterwards.
bool makePath(const QString &path);

} // namespace platform::folders
