#pragma once

namespace ui {

class CDlgMainUI;

// Registers the main window's own tasks: the tab task (1089-1090), the main window's other
// operations (1097-1131) and the window position (1254-1255).
void InstallMainTasks(CDlgMainUI &mainWindow);

} // namespace ui
