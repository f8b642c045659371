#pragma once

#include "box/tools/toolids.h"

#include <QString>
#include <QStringList>

#include <optional>

// The publisher's companion tool: where its uninstall entry says it lives, and starting it with
// one of its three commands.
namespace tools {

// The uninstall key of the companion tool under the local machine's hive.
QString companionUninstallKey();

// The tool program named by an uninstall entry's "UninstallString": the folder before
// "ZQunInstall.exe" + "ZQStart.exe". A Windows path ("C:\...") maps through the drive roots, a
// Linux path stays; a quoted value loses its quote. Empty when the value names no such folder.
QString companionToolPath(const QString &uninstallString);

// The installed tool program: the entry's path when that is a regular file; empty otherwise.
QString installedCompanionTool();

// The tool's arguments for a command code; nothing for an unknown code.
std::optional<QStringList> companionArguments(int code);

// The LANGUAGE line of the retry question for a command code.
int failureQuestionLine(int code);

// Starts the installed tool with the command's arguments; false when it is not installed, the
// code is unknown or it did not start.
bool startCompanionTool(int code);

} // namespace tools
