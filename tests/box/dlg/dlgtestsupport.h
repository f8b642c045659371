/*
 * Test helpers for dialogs built on base::IDlgBase. TestDialog overrides the base's hooks so that
 * it counts and records what the base calls on it, and it lets a test choose the CanClose answer
 * and the frame's hit-test result. InitControls creates the three plain controls hidden, and
 * LayoutControls anchors two of them after the base's own layout. The artwork helpers replace the
 * dialog images with solid-colour images through OverridePngResource.
 */
#pragma once

#include "box/dlg/dlgbase.h"
#include "box/dlg/resources.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <vector>

namespace testing_support {

// A dialog that records what the base calls and lets a test decide CanClose. Controls 1000 (the
// close box), 1100 (bottom-anchored) and 1101 (left-anchored) are plain widgets.
class TestDialog final : public base::IDlgBase
{
public:
    // Defaults to a 312 × 168 dialog with no caption icon and the standard caption strip.
    explicit TestDialog(int width = 312, int height = 168, int captionIcon = -1,
                        int strip = base::kPngCaptionStrip)
        : IDlgBase(249, width, height, captionIcon, -1, base::rgb(0, 0, 0), base::rgb(43, 41, 48),
                   0, -1, strip, 0, 1)
    {
    }

    // allowClose is what CanClose answers. The counters and vectors record each call in the order
    // it arrived.
    bool allowClose = true;
    int canCloseAsked = 0;
    int initDone = 0;
    std::vector<platform::UINT> custom;
    std::vector<QString> copyData;
    std::vector<int> commands;
    // What HitTest answers in the 10-pixel frame along the window's edges (0: the base's answer).
    int edgeHit = 0;

protected:
    int HitTest(const QPoint &at) override
    {
        // The frame is 10 pixels wide; at the default width it covers x below 10 or x from 302 up.
        const bool edge
            = at.x() < 10 || at.y() < 10 || at.x() >= width() - 10 || at.y() >= height() - 10;
        // While edgeHit is 0, every point gets the base's answer, and points inside the frame get
        // the base's answer too.
        return edgeHit != 0 && edge ? edgeHit : IDlgBase::HitTest(at);
    }
    void InitControls() override
    {
        // Each control is registered under its id, so the anchors added in LayoutControls can find
        // it.
        for (int id : {base::kIdClose, 1100, 1101}) {
            auto *w = new QWidget(this);
            w->setAutoFillBackground(true);
            w->setPalette(QPalette(Qt::red));
            w->hide(); // until the anchors place it
            SetDlgItem(id, w);
        }
    }
    void OnInitDone() override { ++initDone; }
    void OnSizeChanged(int) override { }
    bool CanClose() override
    {
        ++canCloseAsked;
        return allowClose;
    }
    void OnCommand(int id, int) override { commands.push_back(id); }
    base::LResult OnCustomMessage(platform::UINT id, base::WParam, base::LParam) override
    {
        custom.push_back(id);
        return 0;
    }
    base::LResult OnCopyData(base::WParam, const QString &text, base::Hwnd) override
    {
        copyData.push_back(text);
        // A value no other path would give, so a test can tell the result came from this override.
        return 77;
    }
    void LayoutControls(int mode) override
    {
        // The base layout runs first, and the two test anchors are added after it.
        IDlgBase::LayoutControls(mode);
        AddAnchor(1100, 10, -20, 50, 10, 0xFFFFFFFFu);
        AddAnchor(1101, 40, 40, 30, 10, 0xFFFFFFFFu);
    }
};

// Artwork stand-ins in plain colours, so a test can tell what was drawn where.
inline QImage solidImage(int width, int height, QColor colour)
{
    // Premultiplied ARGB, so each pixel of the filled image holds the given colour exactly.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

inline const QColor kStripColour(20, 90, 200);
inline const QColor kIconColour(250, 200, 0);
inline const QColor kButtonColour(0, 150, 70);

inline void installArtwork()
{
    base::OverridePngResource(base::kPngCaptionStrip, solidImage(30, 28, kStripColour));
    base::OverridePngResource(base::kPngTipInfo, solidImage(30, 30, kIconColour));
    base::OverridePngResource(base::kPngTipQuestion, solidImage(30, 30, kIconColour));
    base::OverridePngResource(base::kPngCloseButton, solidImage(33, 11, Qt::lightGray));
    for (int id :
         {base::kPngTipConfirm, base::kPngTipCancel, base::kPngCheckConfirm, base::kPngCheckCancel})
        base::OverridePngResource(id, solidImage(192, 30, kButtonColour));
    base::OverridePngResource(246, solidImage(20, 20, kIconColour));
}

} // namespace testing_support
