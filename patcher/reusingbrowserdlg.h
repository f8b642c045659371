#pragma once

// The patcher's main dialog: a borderless window shaped by bitmap 153 that holds the patch page,
// runs the start-up, answers the page's calls and carries the pipeline's requests to the UI
// thread.

#include "patcher/gamecheck.h"
#include "patcher/install.h"
#include "patcher/pagehost.h"
#include "patcher/patchstate.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QMenu;
class QMouseEvent;
class QPushButton;

namespace patcher {

class CMy_Dlg;

class CReusingBrowserDlg final
    : public QWidget
    , public IPatchHost
    , public IPageCalls
{
    Q_OBJECT
public:
    CReusingBrowserDlg();
    ~CReusingBrowserDlg() override;

    // The start-up, in its order. False when the program ends here (no "token").
    bool OnInitDialog(const std::string &commandLine);

    // IPatchHost (any thread).
    PatchState &state() override { return m_state; }
    PatchClock &clock() override { return *m_clock; }
    void writePatchLog(const std::string &text, bool truncate = false) override;
    void requestExit() override;
    void showProgress(int percent) override;
    void updateProgress(const std::string &text, int percent, bool report) override;
    Answer ask(const std::string &question) override;
    void inform(const std::string &text) override;
    void stopWatchdog() override;
    void startGameCheck() override;

    // IPageCalls (UI thread).
    void WobbleWnd() override;
    void OnSmall() override;
    void OnClose() override;
    void StartGame(const std::string &text) override;
    void MoveWnd(const std::string &text) override;
    void SetVersion(const std::string &text) override;
    void OpenURL(const std::string &url) override;
    void clearCache() override;
    void selectserver() override;

    // MoveBy: moves the window by dx, dy, keeping its size.
    void MoveBy(int dx, int dy);
    // The test button: "0.5" to the page.
    void OnTestButton();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool captionMouseEvent(QMouseEvent *event);
    bool onUiThread() const;
    // Runs fn on the UI thread and waits for it (directly when already there).
    void runOnUiThread(const std::function<void()> &fn);
    void ShowProgressThen(int percent, std::function<void()> done);
    void UpdateProgressThen(const std::string &text, int percent, bool report,
                            std::function<void()> done);
    void sendProgressReport(int code);
    void showSystemMenu();
    void showAbout();
    void closeServerChoice();
    std::string installRoot();

    PatchState m_state;
    std::unique_ptr<PatchClock> m_clock;
    QImage m_shape;
    std::unique_ptr<GameCheck> m_check;
    ProgressReports m_reports;
    // After m_state, which it reads: destroyed (sending what is queued) before it.
    ReportSender m_reportSender {m_state};
    CDemoView *m_view = nullptr;
    QPushButton *m_testButton = nullptr;
    QMenu *m_systemMenu = nullptr;
    QTimer m_wobble;
    QRect m_wobbleStart;
    int m_wobbleLeft = 0;
    QPointer<CMy_Dlg> m_serverChoice;
    QPoint m_dragOffset;
    bool m_dragging = false;
};

} // namespace patcher
