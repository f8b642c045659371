#pragma once

// The server-choice dialog `CMy_Dlg` and the about box `CAboutDlg` of the patcher.

#include "patcher/patchstate.h"

#include <QDialog>

namespace patcher {

class CDemoView;
class IPageCalls;

// A modal dialog holding a page view with the patch page's call table. Its view loads no page:
// the server-choice mode is already 1 when it is made.
class CMy_Dlg final : public QDialog
{
    Q_OBJECT
public:
    CMy_Dlg(QWidget *parent, IPageCalls &calls, PatchState &state);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    CDemoView *m_view = nullptr;
};

class CAboutDlg final : public QDialog
{
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget *parent);
};

} // namespace patcher
