/*
 * Shows the box's modal message tips: a text with one or two buttons, and a variant with a check
 * box that can stop a tip from showing again. The constructor reads the text, or, for a page tip,
 * reads a JSON object holding the message and a callback. InitControls registers the tip with the
 * main window and makes the buttons. A button press goes through OnCommand to Answer, which runs
 * the page's callback through PageScript and then ends the dialog with a code. ShowTip lets only
 * one tip run at a time and clears the shared current-tip handle after RunModal returns.
 */
#include "box/dlg/dlgtips.h"

#include "box/browser/scriptbridge.h"
#include "box/core/appcontext.h"
#include "box/core/boxini.h"
#include "box/dlg/dlgbutton.h"
#include "box/dlg/dlglog.h"
#include "box/dlg/resources.h"

#include "platform/msg/windowops.h"

#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <optional>

using namespace Qt::StringLiterals;

namespace dlg {

using namespace base;

namespace {

// Set while ShowTip is inside RunModal, so a second ShowTip during the nested loop returns
// kTipCancel at once.
bool g_tipShowing = false;
// Set by InitControls and reset to 0 by ShowTip after the modal loop; CurrentTip reads it.
Hwnd g_currentTip = 0;

constexpr int kButtonFrameWidth = 64;
constexpr int kCloseFrameWidth = 11;
// Caption height in pixels: painting of the body, the icon and the text starts below it.
constexpr int kCaption = 30;
const QColor kTipBody(50, 50, 50);
const QColor kCheckLineLight(59, 59, 59);
const QColor kCheckLineDark(32, 32, 32);
const QColor kCheckFoot(37, 37, 37);
const QColor kCheckText(178, 178, 178);
const QColor kCheckLabel(100, 100, 100);

// Looked up again on every call, so the path comes from the settings as they are at that moment.
QString boxIni()
{
    return app::AppContext::instance().settings().boxIniPath();
}

} // namespace

CDlgTips::CDlgTips(int mode, Hwnd owner, PageScript script, int width, int height,
                   const QString &text, int layer, int level)
    : IDlgBase(kTemplateTips, width, height, -1, -1, kDialogOuterFrame, kDialogInnerFrame, 0, -1,
               kPngCaptionStrip, 0, 1)
    , m_mode(mode)
    , m_script(std::move(script))
    , m_tipOwner(owner)
{
    // For a page tip the mode argument is replaced: a non-empty callback gives confirm and cancel,
    // no callback gives confirm alone. Invalid JSON yields an empty object, so both the message
    // and the callback end up empty.
    if (m_script) {
        const QJsonObject page = QJsonDocument::fromJson(text.toUtf8()).object();
        m_message = page.value(u"message"_s).toString();
        m_callback = page.value(u"callback"_s).toString();
        m_mode = m_callback.isEmpty() ? kTipModeConfirm : kTipModeConfirmCancel;
    } else {
        m_message = text;
    }
    SetStackKey(layer, level);
}

void CDlgTips::InitControls()
{
    // The account-in-use message alone takes stack key 2, 1 in place of the layer and level given
    // to the constructor.
    if (m_message == LanguageText(kLangAccountInUse))
        SetStackKey(2, 1);
    // A check tip does not register as the upper window; its InitCheck posts kMsgSetTopDialog
    // instead.
    if (!IsCheckTip())
        PostToMainWindow(kMsgSetUpperWindow, kUpperTipTag, LParam(hwnd()));
    g_currentTip = hwnd();

    MakeBitmapButton(this, kIdClose, kPngCloseButton, kCloseFrameWidth, false,
                     LanguageText(kLangExit));
    // Confirm-and-cancel uses the overridable images for both buttons. Other modes take the fixed
    // tip confirm image, labelled either linked registration or confirm, plus a cancel button with
    // no text.
    if (m_mode == kTipModeConfirmCancel) {
        MakeBitmapButton(this, kIdConfirm, ConfirmImage(), kButtonFrameWidth, false, QString(),
                         LanguageText(kLangConfirm));
        MakeBitmapButton(this, kIdCancel, CancelImage(), kButtonFrameWidth, false, QString(),
                         LanguageText(kLangCancel));
    } else {
        const int line
            = m_mode == kTipModeLinkedRegistration ? kLangLinkedRegistration : kLangConfirm;
        MakeBitmapButton(this, kIdConfirm, kPngTipConfirm, kButtonFrameWidth, false, QString(),
                         LanguageText(line));
        MakeBitmapButton(this, kIdCancel, CancelImage(), kButtonFrameWidth, false, QString());
    }
    PostToMainWindow(kMsgAddTip, WParam(hwnd()), 0);
    // Runs last, after the buttons exist; only the check tip's override does anything.
    InitCheck();
}

void CDlgTips::InitCheck() { }

int CDlgTips::ConfirmImage() const
{
    return kPngTipConfirm;
}

int CDlgTips::CancelImage() const
{
    return kPngTipCancel;
}

void CDlgTips::OnInitDone() { }

void CDlgTips::OnSizeChanged(int) { }

// Undoes what InitControls posted: removes the tip, re-enables the parent, rearms the tab limit
// and clears the upper window. CDlgTipsCheck replaces this method and does not call it.
bool CDlgTips::CanClose()
{
    PostToMainWindow(kMsgRemoveTip, WParam(hwnd()), 0);
    platform::windowOps::enable(Parent(), true);
    PostToMainWindow(kMsgRearmTabLimit, 0, 0);
    PostToMainWindow(kMsgClearUpperWindow, kUpperTipTag, LParam(hwnd()));
    return true;
}

// Example: a confirm with callback "f" builds {"data":"true"}, where the value is the string
// "true" and not a JSON boolean. formatAnswer turns it into a script for m_script. Without a
// script or a callback only the close runs.
void CDlgTips::Answer(bool data, int code)
{
    if (m_script && !m_callback.isEmpty()) {
        QJsonObject answer;
        answer.insert(u"data"_s, data ? u"true"_s : u"false"_s);
        const QString json
            = QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact));
        // The same answer path as every page call: a refused callback name is never run.
        if (const std::optional<QString> script = base::bridge::formatAnswer(m_callback, json))
            m_script(*script);
        else
            qCDebug(lcDialog) << "tip callback is no function name; not answered";
    }
    RequestClose(code);
}

void CDlgTips::OnCommand(int controlId, int)
{
    // The parent is enabled again before the switch, so this also happens for control ids that no
    // case handles.
    platform::windowOps::enable(Parent(), true);
    switch (controlId) {
    case kIdClose:
        Answer(false, kTipClose);
        break;
    case kIdConfirm:
        Answer(true, kTipConfirm);
        break;
    case kIdCancel:
        Answer(false, kTipCancel);
        break;
    default:
        break;
    }
}

LResult CDlgTips::OnCustomMessage(platform::UINT id, WParam, LParam)
{
    // A close request from outside ends the tip with the same code as the cancel button.
    if (id + kMsgFirstRouted == kMsgCloseTip)
        RequestClose(kTipCancel);
    return 0;
}

LResult CDlgTips::OnCopyData(WParam, const QString &, Hwnd)
{
    return 0;
}

// With two buttons, confirm sits at x 160 and cancel at 226. The single linked-registration button
// moves to 226. In confirm-only mode the cancel button is made but gets no anchor here.
void CDlgTips::LayoutControls(int mode)
{
    IDlgBase::LayoutControls(mode);
    AddAnchor(kIdConfirm, m_mode == kTipModeLinkedRegistration ? 226 : 160, 126, 60, 30,
              kAnchorEveryMode);
    if (m_mode == kTipModeConfirmCancel)
        AddAnchor(kIdCancel, 226, 126, 60, 30, kAnchorEveryMode);
}

void CDlgTips::PaintExtra(QPainter &painter)
{
    const int w = width();
    const int h = height();
    // Fills from below the caption to one pixel above the bottom, leaving a one-pixel frame at the
    // left, right and bottom.
    painter.fillRect(QRect(1, kCaption, w - 2, h - kCaption - 1), kTipBody);
    const QImage icon = LoadPngResource(
        m_mode == kTipModeConfirmCancel ? kPngTipQuestion : kPngTipInfo, devicePixelRatioF());
    if (!icon.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(Mirrored(QRect(22, 68, 30, 30)), icon);
    }
    const bool rtl = RightToLeft();
    // Example: a 300 by 170 tip gives a text box at 72,30 of size 208 by 98. The width is clamped
    // at 0 for narrow dialogs.
    const QRect text = Mirrored(QRect(72, kCaption, std::max(0, w - 20 - 72), h - 42 - kCaption));
    painter.save();
    painter.setFont(TahomaFont(14));
    painter.setPen(Qt::white);
    painter.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    painter.drawText(text,
                     int((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute
                         | Qt::AlignVCenter | Qt::TextWordWrap),
                     m_message);
    painter.restore();
}

// ---- check tip -------------------------------------------------------------------------------

CDlgTipsCheck::CDlgTipsCheck(int mode, Hwnd owner, PageScript script, int width, int height,
                             const QString &text, const QString &checkLabel,
                             const QString &checkKey, int layer, int level)
    : CDlgTips(mode, owner, std::move(script), width, height, text, layer, level)
    , m_checkLabel(checkLabel)
    , m_checkKey(checkKey)
{
}

// The check tip uses its own button images, and CDlgTips::InitControls picks them up through these
// virtual calls.
int CDlgTipsCheck::ConfirmImage() const
{
    return kPngCheckConfirm;
}

int CDlgTipsCheck::CancelImage() const
{
    return kPngCheckCancel;
}

// The box is kept out of focus and hidden at first. Its label is painted by PaintExtra rather than
// drawn by the QCheckBox.
void CDlgTipsCheck::InitCheck()
{
    m_check = new QCheckBox(this);
    SetDlgItem(kIdCheck, m_check);
    m_check->setFocusPolicy(Qt::NoFocus);
    QPalette palette = m_check->palette();
    palette.setColor(QPalette::WindowText, kCheckLabel);
    palette.setColor(QPalette::Window, kCheckFoot);
    m_check->setPalette(palette);
    m_check->setVisible(false);
    PostToMainWindow(kMsgSetTopDialog, WParam(hwnd()), LParam(kTopDialogTag));
    CenterDialog();
}

// False until InitCheck has made the box.
bool CDlgTipsCheck::IsChecked() const
{
    return m_check && m_check->isChecked();
}

void CDlgTipsCheck::SetChecked(bool checked)
{
    if (m_check)
        m_check->setChecked(checked);
}

// A ticked box stores "true" under m_checkKey. The next ShowTip with that key then returns
// kTipConfirm without opening a window.
bool CDlgTipsCheck::CanClose()
{
    PostToMainWindow(kMsgEndTopDialog, 1, 1);
    if (IsChecked())
        app::writeIni(boxIni(), m_checkKey, u"true"_s);
    return true;
}

LResult CDlgTipsCheck::OnCustomMessage(platform::UINT id, WParam wParam, LParam lParam)
{
    // wParam 0 shows the tip and any other value hides it; every other id goes to the base
    // handling.
    if (id == kTaskHideCheckTip) {
        setVisible(wParam == 0);
        return 0;
    }
    return CDlgTips::OnCustomMessage(id, wParam, lParam);
}

void CDlgTipsCheck::LayoutControls(int mode)
{
    IDlgBase::LayoutControls(mode);
    AddAnchor(kIdConfirm, 246, 121, 60, 30, kAnchorEveryMode);
    if (m_mode == kTipModeConfirmCancel)
        AddAnchor(kIdCancel, 313, 121, 60, 30, kAnchorEveryMode);
    AddAnchor(kIdCheck, 23, 130, 15, 15, kAnchorEveryMode);
    AddAnchor(kIdCheck, 23, 130, 200, 15, kAnchorEveryMode);
}

void CDlgTipsCheck::PaintExtra(QPainter &painter)
{
    const int w = width();
    const int h = height();
    // Bands from top to bottom: the body from the caption down to y 114, a light line at 115, a
    // dark line at 116, and the foot from 117 to one pixel above the bottom.
    painter.fillRect(QRect(1, kCaption, w - 2, 115 - kCaption), kTipBody);
    painter.fillRect(QRect(1, 115, w - 2, 1), kCheckLineLight);
    painter.fillRect(QRect(1, 116, w - 2, 1), kCheckLineDark);
    painter.fillRect(QRect(1, 117, w - 2, h - 117 - 1), kCheckFoot);
    const bool rtl = RightToLeft();
    // Absolute: the layout direction would turn a right alignment back to the left.
    const int align = (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute;
    painter.save();
    painter.setFont(TahomaFont(14));
    painter.setPen(kCheckText);
    painter.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    painter.drawText(Mirrored(QRect(40, kCaption, std::max(0, w - 80), 115 - kCaption)),
                     int(align | Qt::AlignVCenter | Qt::TextWordWrap), m_message);
    // The label box starts at x 43, to the right of the 15-pixel check box anchored at x 23, and
    // is 257 pixels wide.
    painter.drawText(Mirrored(QRect(43, 130, 300 - 43, 15)),
                     int(align | Qt::AlignVCenter | Qt::TextSingleLine), m_checkLabel);
    painter.restore();
}

// ---- ShowTip ---------------------------------------------------------------------------------

Hwnd CurrentTip()
{
    return g_currentTip;
}

// The order of checks matters: an invisible owner or a tip already showing returns before the flag
// is set, so the flag is never left set. The tip lives on the stack for the whole of RunModal, and
// both globals are reset afterwards on every path that set the flag.
int ShowTip(int mode, Hwnd owner, PageScript script, int width, int height, bool withCheck,
            const TipTexts &texts, int layer, int level)
{
    if (!platform::windowOps::isVisible(owner) || g_tipShowing)
        return kTipCancel;
    g_tipShowing = true;
    int result = kTipCancel;
    if (withCheck && app::readIni(boxIni(), texts.checkKey) == u"true"_s) {
        // Answered without a window; the flag is cleared below so later tips still show.
        result = kTipConfirm;
    } else if (withCheck) {
        CDlgTipsCheck tip(mode, owner, std::move(script), width, height, texts.message,
                          texts.checkLabel, texts.checkKey, layer, level);
        tip.SetTitle(IDlgBase::LanguageText(kLangTipTitle));
        result = tip.RunModal(owner);
    } else {
        CDlgTips tip(mode, owner, std::move(script), width, height, texts.message, layer, level);
        tip.SetTitle(IDlgBase::LanguageText(kLangTipTitle));
        // Only the plain tip asks to re-stack on close.
        tip.SetStackOnClose(true);
        result = tip.RunModal(owner);
    }
    g_tipShowing = false;
    g_currentTip = 0;
    return result;
}

} // namespace dlg
