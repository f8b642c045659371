#pragma once

#include "box/dlg/dlgbase.h"

#include <QString>

namespace dlg {

// A fading text tip (the main window's screenshot and speed-up messages): shown at full opacity
// over its reference window, it stays readable for a moment and then fades out and hides. The
// window's real opacity follows the fade.
class CDlgMsgTip final : public base::IDlgBase
{
public:
    struct Look
    {
        // ARGB.
        std::uint32_t colour = 0xFFC4FF5E;
        int fontPixels = 24;
        int periodMs = 30;
    };
    explicit CDlgMsgTip(Look look);
    ~CDlgMsgTip() override;

    // Creates the hidden tip window; false when it could not be created.
    bool Create();

    // Shows the tip (with new text when given) at full opacity; a fade under way starts again.
    void Show(const QString &text = QString());
    // The window the tip centres over; only the first one given counts.
    void SetReference(base::Hwnd window);
    double Opacity() const { return m_opacity; }
    // One step of the fade: the opacity after a tick that starts at opacity.
    static double NextOpacity(double opacity);

    base::LResult handleMessage(platform::UINT msg, base::WParam wParam,
                                base::LParam lParam) override;

protected:
    void InitControls() override { }
    void OnInitDone() override { }
    void OnSizeChanged(int) override { }
    bool CanClose() override;
    void OnCommand(int, int) override { }
    base::LResult OnCustomMessage(platform::UINT, base::WParam, base::LParam) override { return 0; }
    base::LResult OnCopyData(base::WParam, const QString &, base::Hwnd) override { return 0; }
    void OnTimer(base::WParam id) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void Tick();
    void Layout();

    Look m_look;
    QString m_text;
    base::Hwnd m_reference = 0;
    bool m_referenceSet = false;
    double m_opacity = 0;
    int m_width = 500;
    QSize m_textSize;
};

// Messages of the tip window.
constexpr platform::UINT kMsgTipReference = 1143; // lParam the window to centre over
constexpr platform::UINT kMsgTipHide = 1145;
constexpr base::WParam kTimerTipFade = 1142;

} // namespace dlg
