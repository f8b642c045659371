#pragma once

#include <QString>

namespace app {

// The pinned launcher entry of the program: a desktop entry under the user's applications
// folder, named by build data.
QString taskbarPinPath();

// Removes the pinned launcher entry when it exists; true when it is gone afterwards.
bool removeTaskbarPin();

} // namespace app
