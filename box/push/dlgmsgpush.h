#pragma once

#include "box/dlg/browserpageowner.h"
#include "box/dlg/dlgbase.h"
#include "box/task/taskpushmsg.h"

#include <QString>

#include <memory>

namespace base {
class IBrowserVirtrulBase;
}

namespace push {

// The notice pop-up: 320 x 200 in the bottom-right corner of the work area, a header (none for a
// picture notice) and a small browser with the notice page. It counts down and closes itself
// unless the notice stays, and turns a click into a request to the main window (task 1081-1088).
class CDlgMsgPush final
    : public base::IDlgBase
    , public dlg::CBrowserPageOwner
    , public task::INoticeWindow
{
public:
    CDlgMsgPush(const QString &record, const QString &token, bool inProcess);
    ~CDlgMsgPush() override;

    // Creates and shows the pop-up for a notice record; nullptr when it could not be created.
    static CDlgMsgPush *Open(const QString &record, const QString &token);
    // The countdown's tick (1000 ms; a test build may shorten it).
    static void SetCountdownTickMs(int ms);
    // The pop-up's place: x = work-area width - 350, y = work-area height - 200.
    static QRect PlaceIn(const QRect &workArea);

    // What the notice task asks of the pop-up.
    QString NoticeRecordText() const override { return m_record; }
    void CloseNotice() override;
    platform::Hwnd NoticeMainWindow() const override { return MainWindow(); }

    // What the page's calls ask of the pop-up.
    platform::MessageWindow &OwnerWindow() override { return *this; }
    app::AppContext &OwnerContext() override;
    task::LoginFields &Login() override { return m_login; }
    void ShowBrowser(bool show) override;
    void OpenLoginDialog(bool) override { }

    base::LResult handleMessage(platform::UINT msg, base::WParam wParam,
                                base::LParam lParam) override;

protected:
    base::IBrowserVirtrulBase *OwnerBrowser() const override { return m_browser.get(); }
    QString &OwnerAddress() override { return m_address; }
    const QString &OwnerAddress() const override { return m_address; }
    void InitControls() override;
    void OnInitDone() override;
    void OnSizeChanged(int sizeType) override;
    void OnLoadEnd(bool success) override;
    void OnCommand(int controlId, int notificationCode) override;
    bool CanClose() override;
    base::LResult OnCustomMessage(platform::UINT id, base::WParam wParam,
                                  base::LParam lParam) override;
    base::LResult OnCopyData(base::WParam wParam, const QString &text,
                             platform::Hwnd sender) override;
    void OnTimer(base::WParam id) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void Place();
    void Report(const QString &event);
    QString PageAddress() const;

    QString m_record;
    QString m_token;
    QString m_type;
    QString m_taskId;
    int m_countdown = 0;
    int m_header = 0;
    bool m_inProcess;
    bool m_initialised = false;
    bool m_closing = false;
    std::unique_ptr<base::IBrowserVirtrulBase> m_browser;
    QString m_address;
    task::LoginFields m_login;
};

} // namespace push
