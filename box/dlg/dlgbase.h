#pragma once

#include "box/dlg/dlgids.h"

#include "platform/msg/messagewindow.h"

#include <QEventLoop>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

class QPainter;

namespace base {

using platform::Hwnd;
using platform::LParam;
using platform::LResult;
using platform::WParam;

// A colour as the box stores it: red in the low byte, then green, then blue.
using ColorRef = std::uint32_t;
constexpr ColorRef rgb(int r, int g, int b)
{
    return ColorRef(r & 0xFF) | ColorRef(g & 0xFF) << 8 | ColorRef(b & 0xFF) << 16;
}

// The frame every framed dialog of the box draws: a black outer line and a dark inner one.
constexpr ColorRef kDialogOuterFrame = rgb(0, 0, 0);
constexpr ColorRef kDialogInnerFrame = rgb(43, 41, 48);

// An anchor that applies in every display mode.
constexpr std::uint32_t kAnchorEveryMode = 0xFFFFFFFFu;

// The base of every dialog window of the box: a frameless widget that is also a message window.
// It draws its own caption and frame (or a per-pixel-alpha skin), lays out anchored controls,
// and runs the fixed life cycle: initialise, AfterInit 200 ms later (stacking registration),
// close requests a dialog may refuse, and the end protocol that tells the main window and the
// owner. Task messages and copy data reach the dialog's tasks first.
class IDlgBase
    : public QWidget
    , public platform::MessageWindow
{
public:
    enum DisplayMode { kModeSkin = 0, kModeFramed = 1, kModePopup = 2 };
    enum CaptionIconKind { kIconPng = 0, kIconResource16 = 1, kIconPng16 = 2 };

    IDlgBase(int templateId, int width, int height, int captionIconId, int secondCaptionImageId,
             ColorRef outerFrameColour, ColorRef innerFrameColour, int spare1, int skinImageId,
             int stripImageId, int spare2, int roundedCorners);
    ~IDlgBase() override;

    // The main window the dialogs report to (0: none; its messages are then dropped).
    static void SetMainWindow(Hwnd hwnd);
    static Hwnd MainWindow();
    // Whether a modal list of the stacking service is occupied (activation does not re-stack
    // then); unset answers false.
    static void SetModalListQuery(std::function<bool()> query);
    // The right-to-left layout; unset follows the box settings of the process.
    static void SetRightToLeft(std::optional<bool> rightToLeft);
    static bool RightToLeft();
    // What a dialog with quit-on-close does when it ends (default: end the application's loop).
    static void SetQuitHandler(std::function<void(int)> handler);
    // Posts to the main window when there is one.
    static void PostToMainWindow(platform::UINT msg, WParam wParam, LParam lParam);
    // The text of a LANGUAGE line of the process.
    static QString LanguageText(int line);

    // Runs the dialog modally over parent (disabled meanwhile) and returns its end code; -1 when
    // it could not be created.
    int RunModal(Hwnd parent = 0);
    // Creates the dialog (hidden until shown) and returns its handle; 0 when creation failed.
    Hwnd CreateModeless(Hwnd parent = 0, LParam param = 0);
    // The close path: asks CanClose, then runs the end protocol with result.
    void RequestClose(int result);
    void ApplySkin(int width, int height, int captionIconId, int secondCaptionImageId,
                   ColorRef outerFrameColour, ColorRef innerFrameColour, int spare1,
                   int skinImageId, int stripImageId, int spare2, int mode, bool centre);

    // x or y negative: counted from the right or bottom edge. Needs the window and the control.
    void AddAnchor(int controlId, int x, int y, int width, int height, std::uint32_t modeMask);
    void RelayoutAnchors(int mode);

    // The dialog's controls by id (the dialog template's items).
    void SetDlgItem(int controlId, QWidget *control);
    QWidget *GetDlgItem(int controlId) const;

    LResult handleMessage(platform::UINT msg, WParam wParam, LParam lParam) override;

    // Window operations act on the widget.
    bool isWindowVisible() const override;
    bool isWindowMinimized() const override;
    bool isWindowEnabled() const override;
    QRect windowRect() const override;
    QString windowText() const override;
    bool showWindow(int showCode) override;
    bool enableWindow(bool enable) override;
    bool setWindowText(const QString &text) override;
    bool destroyWindow() override;
    bool focusWindow() override;
    std::uint64_t nativeWindowId() const override;

    // State.
    int TemplateId() const { return m_templateId; }
    bool IsModal() const { return m_modal; }
    bool IsEnded() const { return m_ended; }
    int DisplayModeValue() const { return m_displayMode; }
    Hwnd Parent() const { return m_parent; }
    LParam CreationParam() const { return m_creationParam; }
    void SetStackKey(int layer, int level);
    int Layer() const { return m_layer; }
    int Level() const { return m_level; }
    LParam StackKey() const;
    void SetNotStacked(bool on) { m_notStacked = on; }
    void SetKeepRegistered(bool on) { m_keepRegistered = on; }
    void SetStackOnClose(bool on) { m_stackOnClose = on; }
    void SetTopDialog(bool on) { m_topDialog = on; }
    void SetCaptionHeight(int height) { m_captionHeight = height; }
    int CaptionHeight() const { return m_captionHeight; }
    void SetCornerEllipse(int width, int height);
    void SetCaptionIconKind(CaptionIconKind kind) { m_captionIconKind = kind; }
    void SetTitle(const QString &title);
    QString Title() const { return m_title; }
    void SetCaptionIconFile(const QString &path);
    void SetBackgroundText(const QString &text);
    QString BackgroundText() const { return m_backgroundText; }
    void SetAnchorMode(int mode) { m_anchorMode = mode; }
    void SetCentreOnScreen(bool on) { m_centreOnScreen = on; }
    void SetBottomCentre(bool on) { m_bottomCentre = on; }
    void SetAllowCaptionDoubleClick(bool on) { m_allowCaptionDoubleClick = on; }
    void SetOwnerToNotify(Hwnd owner) { m_owner = owner; }
    void SetCapturedImage(const QImage &image);
    int Width() const { return m_width; }
    int Height() const { return m_height; }

protected:
    // The twelve virtual slots after the framework's; the framework's own are the constructor,
    // handleMessage and the destructor here.
    virtual bool CreateHostedControls(int templateId);
    virtual int HitTest(const QPoint &clientPos);
    // The geometry an edge drag (hit-test code edge) may give: never under the minimum tracking
    // size.
    QRect KeepMinimumTrackingSize(QRect geometry, int edge) const;
    virtual void PaintExtra(QPainter &painter);
    virtual int QueryState();
    virtual void CenterDialog();
    virtual void OnBeforeClose();
    virtual void DrawFrame(QPainter &painter);
    virtual void InitControls() = 0;
    virtual void AfterInit();
    virtual void OnInitDone() = 0;
    virtual void OnSizeChanged(int sizeType) = 0;
    virtual bool CanClose() = 0;
    virtual void OnLoadBegin();
    virtual void OnLoadEnd(bool success);
    virtual void OnActivateChanged(bool active);
    virtual void OnMoveEnd();
    virtual void OnMoving();
    virtual void OnPosChanged(const QRect &windowRect);
    virtual void OnCommand(int controlId, int notificationCode) = 0;
    // Task messages no task handled: id is the message - 1034.
    virtual LResult OnCustomMessage(platform::UINT id, WParam wParam, LParam lParam) = 0;
    virtual LResult OnCopyData(WParam wParam, const QString &text, Hwnd sender) = 0;
    virtual void LayoutControls(int mode);
    // Timers of the dialog other than the after-init timer.
    virtual void OnTimer(WParam id);

    // Mirrors a client rectangle about the vertical centre line in the right-to-left layout.
    QRect Mirrored(const QRect &rect) const;

    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool Initialise();
    void HandleSize(int sizeType);
    void ApplyRegion();
    void EndProtocol(int result);
    void EndWindow();
    void SetFlags(Qt::WindowFlags flags);
    void PaintSkin(QPainter &painter);
    void PaintFramed(QPainter &painter);
    void PaintCaption(QPainter &painter);
    void PlaceAnchor(int controlId, int mode);
    bool HandleBaseMessage(platform::UINT msg, WParam wParam, LParam lParam);
    void ShowHide(bool show);

    struct Anchor
    {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        std::uint32_t mask = 0;
    };

    // Constructor values.
    int m_templateId;
    int m_width;
    int m_height;
    int m_captionIconId;
    int m_secondCaptionImageId;
    ColorRef m_outerFrameColour;
    ColorRef m_innerFrameColour;
    int m_spare1;
    int m_skinImageId;
    int m_stripImageId;
    int m_spare2;
    int m_roundedCorners;

    bool m_modal = false;
    int m_layer = 3;
    int m_level = 0;
    bool m_notStacked = false;
    bool m_keepRegistered = false;
    bool m_stackOnClose = false;
    bool m_topDialog = false;
    int m_displayMode = kModePopup;
    int m_captionHeight = 30;
    int m_cornerWidth = 5;
    int m_cornerHeight = 5;
    CaptionIconKind m_captionIconKind = kIconPng;
    QString m_title;
    QString m_captionIconFile;
    QString m_backgroundText;
    int m_anchorMode = 1;
    std::map<int, Anchor> m_anchors;
    std::map<int, QPointer<QWidget>> m_controls;
    bool m_centreOnScreen = false;
    bool m_bottomCentre = false;
    bool m_allowCaptionDoubleClick = true;
    bool m_closing = false;
    bool m_quitOnClose = false;
    bool m_buttonPressed = false;
    bool m_beingMoved = false;
    bool m_sizeAdjusted = false;
    Hwnd m_owner = 0;
    QImage m_capturedImage;

    Hwnd m_parent = 0;
    LParam m_creationParam = 0;
    bool m_created = false;
    bool m_ended = false;
    bool m_afterInitDone = false;
    bool m_parentDisabled = false;
    int m_endCode = -1;
    QEventLoop *m_modalLoop = nullptr;
    int m_dragHit = 0;
    QPoint m_dragStart;
    QRect m_dragGeometry;
};

} // namespace base
