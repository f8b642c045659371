#pragma once

#include <QString>

#include <cstdint>

// The programs' own log, where a user finds it: $XDG_STATE_HOME/korvath/<name>.log (default
// ~/.local/state/korvath). Every Qt log line of the process goes there as well as to standard
// error, with secrets (tokens, passwords, login cookies) masked. The file is rotated by size: at
// the limit it becomes <name>.log.1 (the older ones move up, the oldest beyond keep is deleted),
// so the folder never holds more than (keep + 1) x limit bytes. Several processes of one program
// share the file; a process that finds the file rotated by another reopens it.
namespace platform::logfile {

struct Options
{
    std::int64_t limitBytes = 1 << 20;
    int keep = 3;
};

// Installs the log for the process; false when the folder cannot be made (the process then logs
// to standard error only).
bool install(const QString &name, const Options &options = {});

// The log folder: $XDG_STATE_HOME/korvath.
QString folder();

// The text with the values of secrets masked: "token=abc" → "token=***", also in JSON
// ("pwd":"x") and cookie forms.
QString redact(const QString &text);

} // namespace platform::logfile
