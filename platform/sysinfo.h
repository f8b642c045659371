#pragma once

#include <QString>

// Facts about the box and the machine that the box reports.
namespace platform::sysinfo {

// The box version compiled into the program ("1.0.0.0" when the build set none).
QString boxVersion();

// The statistics machine id: /etc/machine-id (or the file named by $KORVATH_MACHINE_ID_FILE)
// written as an upper-case braced GUID, with "{" replaced by "a" and "}" by "b", as the box does
// with its first network adapter's name. "null" when the file is unreadable or malformed. Read
// afresh on every call; callers that must keep one id per process keep it.
QString machineId();

// True when the process runs with the super-user's rights (Chromium's sandbox refuses to run
// then).
bool runningAsRoot();

} // namespace platform::sysinfo
