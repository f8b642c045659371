/*
 * Routes the machine tools' tasks between the main window, page windows and the download dialog,
 * and runs the tools on the main window. A tool request goes to an open download dialog if there
 * is one, else to the main window as run-the-tool or offer-the-download. A failed start asks the
 * player to retry, and a confirmed retry posts the offer. The download dialog runs modally inside
 * OfferDownload, and its end either starts the tool or leaves an installer file to remove. Worker
 * threads and buttons reach the main window's instance through g_mainTools.
 */
#include "box/tools/taskzqdoctorspeed.h"

#include "box/tools/companiontool.h"
#include "box/tools/dlgdoctor.h"
#include "box/tools/dlgdownloadzq.h"
#include "box/tools/toolids.h"
#include "box/tools/toolslog.h"

#include "box/core/appcontext.h"
#include "box/dlg/dlgbase.h"
#include "box/dlg/dlgtips.h"
#include "box/task/taskowner.h"

#include "platform/msg/windowops.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace task {
namespace {

// The main-window buttons (box/ui's command ids).
constexpr int kCmdSpeedUp = 1308;
constexpr int kCmdDoctor = 1310;
constexpr int kCmdCleanUp = 1311;
constexpr int kCmdTestSpeed = 1312;

constexpr int kEndInstalled = 1;
constexpr int kTipConfirmed = 1;

// Only a MainWindow-role instance sets it, and only that same instance clears it, so it names the
// latest main-window task still alive.
CTaskZq_Doctor_Speed *g_mainTools = nullptr;

bool askable(platform::Hwnd window)
{
    return platform::windowOps::isVisible(window) && !platform::windowOps::isMinimized(window);
}

} // namespace

CTaskZq_Doctor_Speed::CTaskZq_Doctor_Speed(platform::MessageWindow *owner, Role role)
    : ITaskMessage(owner, tools::kFirstToolTask, tools::kLastToolTask)
    , m_owner(owner)
    , m_role(role)
{
    if (m_role == Role::MainWindow) {
        g_mainTools = this;
        m_speedUp = std::make_unique<tools::SpeedUpMemory>(tools::SpeedUpMemory::BoxExecutables());
    }
}

CTaskZq_Doctor_Speed::~CTaskZq_Doctor_Speed()
{
    if (g_mainTools == this)
        g_mainTools = nullptr;
}

CTaskZq_Doctor_Speed *CTaskZq_Doctor_Speed::MainTools()
{
    return g_mainTools;
}

platform::Hwnd CTaskZq_Doctor_Speed::MainWindow() const
{
    // Other roles find the main window through the dialog base first, then through the command
    // line.
    if (m_role == Role::MainWindow)
        return m_owner->hwnd();
    if (const platform::Hwnd main = base::IDlgBase::MainWindow())
        return main;
    return app::AppContext::instance().commandLine().mainWindow();
}

void CTaskZq_Doctor_Speed::Statistic(const QString &event)
{
    if (taskHooks().statistics)
        taskHooks().statistics(app::AppContext::instance(), event, QString());
}

std::int32_t CTaskZq_Doctor_Speed::OnTaskMessage(base::UINT id, base::WParam wParam,
                                                 base::LParam lParam)
{
    const int code = int(wParam);
    // Non-null only when this task sits on the download dialog; tasks 1248 to 1251 and 1253 act
    // only then and are consumed without effect elsewhere.
    auto *dialog = dynamic_cast<dlg::CDlgDownLoadZq *>(m_owner);
    switch (id) {
    case tools::kTaskToolRequest:
        // An open download dialog takes precedence, so a repeated request brings it forward with
        // the new code instead of starting the tool or a second download.
        if (const platform::Hwnd open = dlg::CDlgDownLoadZq::Current())
            platform::postMessage(open, base::taskMessage(tools::kTaskBringBack), wParam, 0);
        else if (!tools::installedCompanionTool().isEmpty())
            platform::postMessage(MainWindow(), base::taskMessage(tools::kTaskRunTool), wParam, 0);
        else
            platform::postMessage(MainWindow(), base::taskMessage(tools::kTaskOfferDownload),
                                  wParam, 0);
        return 1;
    case tools::kTaskOfferDownload:
        // Only the main window offers the download or runs the tool; on other roles the task is
        // consumed, and every task returns 1.
        if (m_role == Role::MainWindow)
            OfferDownload(code);
        return 1;
    case tools::kTaskRunTool:
        if (m_role == Role::MainWindow)
            RunCompanionTool(code);
        return 1;
    case tools::kTaskCleanUpInstaller:
        if (dialog)
            dialog->StartCleanUp(platform::Hwnd(wParam), int(lParam));
        return 1;
    case tools::kTaskInstall:
        if (dialog)
            dialog->StartInstall(int(lParam), false);
        return 1;
    case tools::kTaskBringBack:
        if (dialog)
            dialog->BringBack(code);
        return 1;
    case tools::kTaskInstallDone:
        if (dialog)
            dialog->Finish();
        return 1;
    case tools::kTaskInstallVisible:
        if (dialog)
            dialog->StartInstall(dialog->InstallerNumber(), true);
        return 1;
    default:
        return 1;
    }
}

void CTaskZq_Doctor_Speed::RunCompanionTool(int code)
{
    if (tools::startCompanionTool(code))
        return;
    Statistic(u"startzqfalse"_s);
    const platform::Hwnd main = MainWindow();
    if (askable(main)) {
        AskRetry(code);
        return;
    }
    // The player is away from the box: the question waits until its window shows again.
    if (m_question && m_question->IsRunning())
        return;
    // One waiter at a time: while one runs, further failed starts are dropped, not queued. The
    // thread captures window and code by value and polls once a second. It gives up when the
    // window no longer exists or a stop is requested.
    m_question = std::make_unique<tools::ToolThread>([main, code](const auto &stopRequested) {
        while (!askable(main)) {
            if (!platform::windowOps::exists(main) || !tools::ToolThread::Pause(stopRequested, 1s))
                return;
        }
        // The question is shown on the application's thread, so it is queued there and looks up
        // MainTools again, since this instance may be gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [code] {
                if (CTaskZq_Doctor_Speed *tools = CTaskZq_Doctor_Speed::MainTools())
                    tools->AskRetry(code);
            },
            Qt::QueuedConnection);
    });
    m_question->Start();
}

void CTaskZq_Doctor_Speed::AskRetry(int code)
{
    const platform::Hwnd main = MainWindow();
    const QString question = base::IDlgBase::LanguageText(tools::failureQuestionLine(code));
    const int answer
        = dlg::ShowTip(dlg::kTipModeConfirmCancel, main, nullptr, tools::kQuestionWidth,
                       tools::kQuestionHeight, false, dlg::TipTexts {question, {}, {}}, 3, 0);
    // Only an explicit confirmation (1) leads to the download offer; any other answer leaves
    // things as they are.
    if (answer != kTipConfirmed)
        return;
    Statistic(u"restartzq"_s);
    platform::postMessage(main, base::taskMessage(tools::kTaskOfferDownload), base::WParam(code),
                          0);
}

void CTaskZq_Doctor_Speed::OfferDownload(int code)
{
    if (const platform::Hwnd open = dlg::CDlgDownLoadZq::Current()) {
        platform::postMessage(open, base::taskMessage(tools::kTaskBringBack), base::WParam(code),
                              0);
        return;
    }
    const QString boxFolder = app::AppContext::instance().settings().boxFolder();
    QString file;
    int end = 0;
    int finalCode = code;
    {
        // The scope destroys the dialog before the tool starts and the file is removed. Code() is
        // read last because BringBack can replace the code while the dialog is open.
        dlg::CDlgDownLoadZq dialog(code, tools::toolDownloadAddress(), boxFolder);
        file = dialog.InstallerFile();
        end = dialog.RunModal(MainWindow());
        finalCode = dialog.Code();
    }
    // Only end 1 starts the tool; any other end only cleans up the file.
    if (end == kEndInstalled)
        platform::postMessage(MainWindow(), base::taskMessage(tools::kTaskRunTool),
                              base::WParam(finalCode), 0);
    if (QFile::exists(file) && !QFile::remove(file))
        CleanUpLater(file);
}

void CTaskZq_Doctor_Speed::CleanUpLater(const QString &file)
{
    // gone is always true here, so removeWhenDone goes straight to its timed delete attempts.
    auto thread = std::make_unique<tools::ToolThread>([file](const auto &stopRequested) {
        tools::removeWhenDone(
            file, [] { return true; },
            [&stopRequested](std::chrono::milliseconds pause) {
                return tools::ToolThread::Pause(stopRequested, pause);
            });
    });
    // Started threads are held for the task's lifetime; one that fails to start is destroyed at
    // once.
    if (thread->Start())
        m_cleanUps.push_back(std::move(thread));
}

bool CTaskZq_Doctor_Speed::SpeedUpMemory()
{
    // False with no speed-up (any role but MainWindow) or while a run is in progress.
    return m_speedUp && m_speedUp->Request(MainWindow());
}

void CTaskZq_Doctor_Speed::OpenDoctor()
{
    // RunModal returns only when the dialog closes; meanwhile the flag refuses a second repair
    // dialog, for example from a repeated button press.
    if (m_doctorOpen)
        return;
    m_doctorOpen = true;
    {
        dlg::CDlgDoctor doctor(
            tools::boxRepairFolders(app::AppContext::instance().settings().boxFolder()));
        doctor.RunModal(MainWindow());
    }
    m_doctorOpen = false;
}

} // namespace task

namespace tools {

void OnToolButton(platform::Hwnd mainWindow, int command)
{
    task::CTaskZq_Doctor_Speed *tools = task::CTaskZq_Doctor_Speed::MainTools();
    // Buttons pressed before the main window's task exists, or after it is gone, are logged and
    // ignored.
    if (!tools) {
        qCDebug(lcTools) << "no tools on" << mainWindow;
        return;
    }
    switch (command) {
    case task::kCmdSpeedUp:
        // The companion tool does the speed-up when it is there; without it the box trims its
        // own memory instead of asking the player to install something first.
        if (!installedCompanionTool().isEmpty())
            tools->RunCompanionTool(int(ToolCommand::SpeedUp));
        else
            tools->SpeedUpMemory();
        break;
    case task::kCmdDoctor:
        tools->OpenDoctor();
        break;
    case task::kCmdCleanUp:
        tools->RunCompanionTool(int(ToolCommand::Clean));
        break;
    case task::kCmdTestSpeed:
        tools->RunCompanionTool(int(ToolCommand::NetTest));
        break;
    default:
        break;
    }
}

void InstallToolTasks(platform::MessageWindow &window, bool mainWindow)
{
    using Role = task::CTaskZq_Doctor_Speed::Role;
    (new task::CTaskZq_Doctor_Speed(&window, mainWindow ? Role::MainWindow : Role::PageWindow))
        ->RegisterTaskRanges(kFirstToolTask, kLastToolTask, 0, 0);
}

} // namespace tools
