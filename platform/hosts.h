#pragma once

#include <QString>

// Host names of the publisher's services. They are build configuration; a run-time file can move
// them (the demo and the tests point them at the local stand-in):
//
//   [hosts]
//   page=127.0.0.1:8880
//   statistics=127.0.0.1:8880
//
// The file is $KORVATH_HOSTS when set, else "hosts.ini" beside the executable. A key that is
// absent (or a file that is missing) keeps the built-in value.
namespace platform::hosts {

// The value of key ("page", "web", "player", "update", "statistics", "cookie", "patcherweb"), or
// builtIn when the file does not name it. A value holding whitespace, a slash where a bare host
// is wanted, or control characters is refused (the built-in value stands) and logged.
QString value(const QString &key, const QString &builtIn);

// The path of the override file in use (it need not exist).
QString overrideFile();

} // namespace platform::hosts
