#pragma once

#include "box/core/transferprogress.h"
#include "box/dlg/dlgbase.h"
#include "box/tools/tooldownload.h"

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <memory>

namespace dlg {

using base::Hwnd;

// The companion tool's download dialog: downloads the installer from the publisher's tool
// address into the box folder, runs it silently and ends with 1 when it ran (the tool is then
// there to start), else 2. Its tasks 1248-1253 address it.
class CDlgDownLoadZq final : public base::IDlgBase
{
public:
    CDlgDownLoadZq(int code, const QString &address, const QString &boxFolder);
    ~CDlgDownLoadZq() override;

    // The download dialog showing in this process (0: none).
    static Hwnd Current();

    int Code() const { return m_code; }
    QString InstallerFile() const { return m_file; }
    int InstallerNumber() const { return m_number; }

    // The tasks' operations.
    void BringBack(int code);
    void StartInstall(int number, bool visible);
    void StartCleanUp(Hwnd window, int number);
    void Finish();

protected:
    void InitControls() override;
    void OnInitDone() override { }
    void OnSizeChanged(int) override { }
    bool CanClose() override;
    void OnCommand(int controlId, int notificationCode) override;
    base::LResult OnCustomMessage(platform::UINT, base::WParam, base::LParam) override { return 1; }
    base::LResult OnCopyData(base::WParam, const QString &, Hwnd) override { return 1; }
    void OnTimer(base::WParam id) override;
    void LayoutControls(int mode) override;

private:
    void ShowProgress();
    void Statistic(const QString &event);

    int m_code;
    QString m_address;
    int m_number;
    QString m_file;
    std::atomic<bool> m_cancel {false};
    std::atomic<int> m_percent {0};
    app::TransferProgress m_transfer;
    QElapsedTimer m_clock;
    std::atomic<bool> m_downloaded {false};
    std::atomic<bool> m_downloadEnded {false};
    bool m_installing = false;
    bool m_finished = false;
    std::unique_ptr<tools::ToolThread> m_download;
    std::unique_ptr<tools::ToolThread> m_install;
    std::unique_ptr<tools::ToolThread> m_cleanUp;
};

} // namespace dlg
