#pragma once

#include "box/dlg/dlgbase.h"

#include <QString>

#include <functional>

class QCheckBox;

namespace dlg {

using base::Hwnd;

// Runs a script in the page a tip came from (the page's script object); empty: the tip did not
// come from a page.
using PageScript = std::function<void(const QString &script)>;

// The texts of a tip: the message (a JSON object with "message" and "callback" for a page tip),
// and for a check tip the check-box label and the box ini key under which "true" is stored.
struct TipTexts
{
    QString message;
    QString checkLabel;
    QString checkKey;
};

// The buttons of a tip. A page tip's mode follows its callback: confirm and cancel with one,
// confirm alone without.
enum TipMode : int {
    kTipModeConfirmCancel = 1,
    kTipModeConfirm = 2,
    kTipModeLinkedRegistration = 3, // one "linked registration" button
};

// The box's message box: a text with one or two buttons.
class CDlgTips : public base::IDlgBase
{
public:
    // mode: a TipMode.
    CDlgTips(int mode, Hwnd owner, PageScript script, int width, int height, const QString &text,
             int layer, int level);

    int Mode() const { return m_mode; }
    QString Message() const { return m_message; }
    QString Callback() const { return m_callback; }
    Hwnd Owner() const { return m_tipOwner; }

protected:
    void InitControls() override;
    void OnInitDone() override;
    void OnSizeChanged(int sizeType) override;
    bool CanClose() override;
    void OnCommand(int controlId, int notificationCode) override;
    base::LResult OnCustomMessage(platform::UINT id, base::WParam wParam,
                                  base::LParam lParam) override;
    base::LResult OnCopyData(base::WParam wParam, const QString &text, Hwnd sender) override;
    void PaintExtra(QPainter &painter) override;
    void LayoutControls(int mode) override;

    // The tip's own slots.
    virtual int ConfirmImage() const;
    virtual int CancelImage() const;
    virtual bool IsCheckTip() const { return false; }
    virtual void InitCheck();

    // Answers the page's callback (when the tip came from one) and ends with code.
    void Answer(bool data, int code);

    int m_mode;
    QString m_message;
    QString m_callback;
    PageScript m_script;
    Hwnd m_tipOwner;
};

// A tip with a check box that stops it from showing again.
class CDlgTipsCheck final : public CDlgTips
{
public:
    CDlgTipsCheck(int mode, Hwnd owner, PageScript script, int width, int height,
                  const QString &text, const QString &checkLabel, const QString &checkKey,
                  int layer, int level);

    bool IsChecked() const;
    void SetChecked(bool checked);

protected:
    bool CanClose() override;
    base::LResult OnCustomMessage(platform::UINT id, base::WParam wParam,
                                  base::LParam lParam) override;
    void PaintExtra(QPainter &painter) override;
    void LayoutControls(int mode) override;
    int ConfirmImage() const override;
    int CancelImage() const override;
    bool IsCheckTip() const override { return true; }
    void InitCheck() override;

private:
    QString m_checkLabel;
    QString m_checkKey;
    QCheckBox *m_check = nullptr;
};

// Shows a tip modally over owner and returns its end code: 1 confirm, 8 close button, 2 cancel
// or closed from outside. Returns 2 at once while another tip shows or when owner is not
// visible, and 1 at once for a check tip whose key already holds "true".
int ShowTip(int mode, Hwnd owner, PageScript script, int width, int height, bool withCheck,
            const TipTexts &texts, int layer, int level);

// The tip dialog showing now (0: none).
Hwnd CurrentTip();

} // namespace dlg
