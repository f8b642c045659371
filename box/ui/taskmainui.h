#pragma once

namespace ui {

class CDlgMainUI;

// Registers the main window's own tasks: the tab task (1089-1090), the main window's other
// operations (1097-1131), the window position (1254-1255) and the open-game hand-over
// (1261-1266).
void InstallMainTasks(CDlgMainUI &mainWindow);

} // namespace ui
