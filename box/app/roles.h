#pragma once

#include <QStringList>

namespace app {

class AppContext;

// The role dispatcher: loads the settings, parses the command line (program path first), loads
// the language texts and runs the role the command line chooses. Returns the exit code.
int runBox(AppContext &context, const QStringList &arguments);

// Whether the role the arguments choose shows windows or pages (it then needs a widget
// application); the one-shots and the Chromium sub-process do not.
bool roleShowsWindows(const QStringList &arguments);

} // namespace app
