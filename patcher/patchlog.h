#pragma once

// The patch log: install root + "PDNX_log.txt", one entry per event, opened for each entry.

#include <QDateTime>

#include <string>

namespace patcher {

// install root + "PDNX_log.txt".
std::string patchLogPath(const std::string &installRoot);

// One patch log entry: "L:" + the time as asctime writes it (with its line feed) + "---" + text
// + "\n".
std::string formatPatchLogEntry(const QDateTime &localTime, const std::string &text);

// Appends an entry to the patch log, creating the install root first; with truncate set the file
// is emptied before. Failures lose the entry.
void WritePatchLog(const std::string &installRoot, const std::string &text, bool truncate);

// Local time as "%Y%m%d%H%M%S" (the check tag, the test file and the page address).
std::string timeTag(const QDateTime &localTime);

} // namespace patcher
