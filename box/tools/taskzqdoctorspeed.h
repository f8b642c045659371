#pragma once

#include "box/task/taskmessage.h"
#include "box/tools/repair.h"
#include "box/tools/speedup.h"
#include "box/tools/tooldownload.h"

#include <memory>
#include <vector>

namespace dlg {
class CDlgDownLoadZq;
}

namespace task {

// The machine tools' task (1246-1253) on the main window, a page window or the companion tool's
// download dialog. On the main window it also runs the tools: the companion tool with its retry
// question, the memory speed-up and the repair dialog.
class CTaskZq_Doctor_Speed final : public base::ITaskMessage
{
public:
    enum class Role { MainWindow, PageWindow, DownloadDialog };

    CTaskZq_Doctor_Speed(platform::MessageWindow *owner, Role role);
    ~CTaskZq_Doctor_Speed() override;

    std::int32_t OnTaskMessage(base::UINT id, base::WParam wParam, base::LParam lParam) override;

    // The main window's tools task of this process (null: none).
    static CTaskZq_Doctor_Speed *MainTools();

    // Starts the companion tool; when it is missing or does not start, asks whether to get it
    // (at once, or once the main window shows again when it is minimised or hidden).
    void RunCompanionTool(int code);
    // The box's own speed-up; false while one runs.
    bool SpeedUpMemory();
    // Shows the repair dialog over the main window.
    void OpenDoctor();

private:
    platform::Hwnd MainWindow() const;
    void AskRetry(int code);
    void OfferDownload(int code);
    void CleanUpLater(const QString &file);
    void Statistic(const QString &event);

    platform::MessageWindow *m_owner;
    Role m_role;
    std::unique_ptr<tools::SpeedUpMemory> m_speedUp;
    std::unique_ptr<tools::ToolThread> m_question;
    std::vector<std::unique_ptr<tools::ToolThread>> m_cleanUps;
    bool m_doctorOpen = false;
};

} // namespace task

namespace tools {

// The machine-tool buttons of the main window (1308, 1310, 1311, 1312).
void OnToolButton(platform::Hwnd mainWindow, int command);

// Registers the tools' task on the main window (it then runs the tools) or on a page window.
void InstallToolTasks(platform::MessageWindow &window, bool mainWindow);

} // namespace tools
