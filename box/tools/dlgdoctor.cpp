/*
 * Shows the repair dialog's buttons and labels and owns a RepairBrowser bound to the dialog's
 * window. StartRepair asks the repair object to start, disables the repair button and starts a 200
 * ms timer whose ticks animate dots after the status text. The end arrives as a kMsgRepairDone
 * custom message, which stops the timer, joins the thread and enables the button again. While a
 * repair runs, CanClose refuses to close.
 */
#include "box/tools/dlgdoctor.h"

#include "box/tools/toolids.h"
#include "box/tools/toolslog.h"

#include "box/core/appcontext.h"
#include "box/dlg/dlgbutton.h"
#include "box/dlg/dlgids.h"
#include "box/dlg/resources.h"
#include "box/task/taskowner.h"

#include "platform/msg/timers.h"
#include "platform/msg/windowops.h"

#include <QLabel>

using namespace Qt::StringLiterals;

namespace dlg {

using namespace base;

namespace {

constexpr int kTemplateDoctor = 249;
constexpr int kWidth = 360;
constexpr int kHeight = 220;
constexpr int kButtonFrameWidth = 64;
constexpr WParam kTimerProgress = 1;
constexpr unsigned kProgressMs = 200;
constexpr int kIdHint = 1010;
constexpr int kIdClearCache = 1011;
constexpr int kIdResetSettings = 1012;
constexpr int kIdStatus = 1013;

// The label is parented to the dialog and entered under its id, so LayoutControls can place it by
// that id.
QLabel *makeLabel(IDlgBase *dialog, int id, const QString &text)
{
    auto *label = new QLabel(text, dialog);
    label->setFont(TahomaFont(13));
    label->setStyleSheet(u"QLabel { color: #f2f2f2; background: transparent; }"_s);
    label->setWordWrap(true);
    dialog->SetDlgItem(id, label);
    label->show();
    return label;
}

} // namespace

CDlgDoctor::CDlgDoctor(tools::RepairFolders folders)
    : IDlgBase(kTemplateDoctor, kWidth, kHeight, -1, -1, kDialogOuterFrame, kDialogInnerFrame, 0,
               -1, kPngCaptionStrip, 0, 1)
    , m_folders(std::move(folders))
{
    SetStackKey(3, 1);
    SetStackOnClose(true);
    SetTitle(LanguageText(tools::kLangDoctorTitle));
}

CDlgDoctor::~CDlgDoctor()
{
    // The thread posts to this window; it ends first.
    m_repair.reset();
}

void CDlgDoctor::InitControls()
{
    MakeBitmapButton(this, kIdClose, kPngCloseButton, 11, true, LanguageText(kLangExit));
    MakeBitmapButton(this, tools::kIdRepair, kPngTipConfirm, kButtonFrameWidth, true, QString(),
                     LanguageText(tools::kLangRepair));
    makeLabel(this, kIdHint, LanguageText(tools::kLangRepairHint));
    makeLabel(this, kIdClearCache, u"\u2022 "_s + LanguageText(tools::kLangClearCache));
    makeLabel(this, kIdResetSettings, u"\u2022 "_s + LanguageText(tools::kLangResetSettings));
    m_status = makeLabel(this, kIdStatus, QString());
    // Created here rather than in the constructor, once hwnd() exists, because the repair object
    // is given the window to post its end to.
    m_repair = std::make_unique<tools::RepairBrowser>(hwnd(), m_folders);
}

void CDlgDoctor::ShowStatus(const QString &text)
{
    if (m_status)
        m_status->setText(text);
}

void CDlgDoctor::StartRepair()
{
    // One repair at a time: the button does nothing while one runs.
    if (m_repairing || !m_repair || !m_repair->Request())
        return;
    if (task::taskHooks().statistics)
        task::taskHooks().statistics(app::AppContext::instance(), u"btrepair"_s, QString());
    m_repairing = true;
    m_step = 0;
    if (QWidget *button = GetDlgItem(tools::kIdRepair))
        button->setEnabled(false);
    ShowStatus(LanguageText(tools::kLangRepairing));
    platform::setTimer(hwnd(), kTimerProgress, kProgressMs);
}

void CDlgDoctor::OnTimer(WParam id)
{
    if (id != kTimerProgress || !m_repairing)
        return;
    // m_step cycles 0, 1, 2, 3, 0, so the status shows zero to three dots; the fourth tick after a
    // start clears them again.
    m_step = (m_step + 1) % 4;
    ShowStatus(LanguageText(tools::kLangRepairing) + QString(m_step, u'.'));
}

LResult CDlgDoctor::OnCustomMessage(platform::UINT id, WParam, LParam)
{
    // Any message other than kMsgRepairDone is ignored and answered with 1.
    if (base::taskMessage(id) != tools::kMsgRepairDone)
        return 1;
    platform::killTimer(hwnd(), kTimerProgress);
    // Joining the finished thread here leaves it ready before the button lets a new Request run.
    if (m_repair)
        m_repair->Wait();
    m_repairing = false;
    if (QWidget *button = GetDlgItem(tools::kIdRepair))
        button->setEnabled(true);
    ShowStatus(LanguageText(tools::kLangRepairDone));
    return 1;
}

void CDlgDoctor::OnCommand(int controlId, int)
{
    if (controlId == tools::kIdRepair)
        StartRepair();
    else if (controlId == kIdClose)
        RequestClose(kIdClose);
}

bool CDlgDoctor::CanClose()
{
    // The repair finishes first; it only deletes, so it is quick.
    if (m_repairing)
        return false;
    // Only when the close is allowed do the timer stop and the parent window get enabled again.
    platform::killTimer(hwnd(), kTimerProgress);
    platform::windowOps::enable(Parent(), true);
    return true;
}

void CDlgDoctor::LayoutControls(int mode)
{
    IDlgBase::LayoutControls(mode);
    AddAnchor(kIdClose, -8, 9, 11, 11, kAnchorEveryMode);
    // Widths follow kWidth: 360 - 40 gives a hint 320 wide, placed 20 in from each side.
    AddAnchor(kIdHint, 20, 42, kWidth - 40, 40, kAnchorEveryMode);
    AddAnchor(kIdClearCache, 30, 86, kWidth - 50, 20, kAnchorEveryMode);
    AddAnchor(kIdResetSettings, 30, 108, kWidth - 50, 20, kAnchorEveryMode);
    AddAnchor(kIdStatus, 20, 140, kWidth - 40, 20, kAnchorEveryMode);
    // The repair button sits at x 280, y 176, its 60 by 30 box ending 20 from the right edge and
    // 14 from the bottom.
    AddAnchor(tools::kIdRepair, kWidth - 80, kHeight - 44, 60, 30, kAnchorEveryMode);
}

} // namespace dlg
