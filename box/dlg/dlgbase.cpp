/*
 * Provides the shared frameless dialog base: modal runs in a nested QEventLoop, modeless creation,
 * three looks (alpha-shaped skin, framed caption with a two-line border, plain tool popup),
 * anchored control layout, custom caption dragging and edge resizing, and the mapping of
 * platform-style messages onto virtual hooks. Process-wide settings (main window, modal-list
 * query, right-to-left override, quit handler) live in file statics set through static setters.
 * The order of calls is RunModal or CreateModeless, then Initialise, then AfterInit on a timer.
 * Closing runs RequestClose, then CanClose, then kMsgEndDialog, then EndProtocol, then loop exit
 * or EndWindow, and m_ended stops every later step from running twice.
 */
#include "box/dlg/dlgbase.h"

#include "box/dlg/dlglog.h"

#include "box/control/controlresources.h"
#include "box/core/appcontext.h"
#include "box/dlg/resources.h"
#include "box/task/taskmessage.h"

#include "platform/msg/timers.h"
#include "platform/msg/windowops.h"

#include <QBitmap>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace base {

namespace {

// 0 means no main window; PostToMainWindow then drops messages silently.
Hwnd g_mainWindow = 0;
// When this is set and returns true, activating a dialog does not ask for a restack.
std::function<bool()> g_modalListQuery;
// Empty means the right-to-left choice comes from the settings.
std::optional<bool> g_rightToLeft;
// When unset, a modeless dialog that quits on close calls QCoreApplication::exit(0) instead.
std::function<void(int)> g_quitHandler;

// Red is the low byte, green the next and blue the third: 0x00FF8000 gives QColor(0, 128, 255).
QColor colour(ColorRef c)
{
    return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
}

constexpr unsigned kShowAgainDelayMs = 100;
constexpr int kCapturedImageX = 2;
constexpr int kCapturedImageY = 84;
constexpr int kFramedAdjustment = 4;
constexpr int kTitleIndent = 32;
constexpr int kTitleIndentBare = 16;
constexpr int kSmallIcon = 16;
constexpr int kIconFileX = 8;
const QColor kBackground(28, 28, 35);
const QColor kBackgroundText(208, 208, 208);
const QColor kTitleColour(242, 242, 242);

// Without a primary screen, placement assumes a 1024 by 768 screen at the origin.
QRect screenGeometry()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

// A window's rectangle when it has one worth placing against (not a hidden helper's empty one).
std::optional<QRect> knownRect(Hwnd hwnd)
{
    if (hwnd == 0)
        return std::nullopt;
    const auto rect = platform::windowOps::rect(hwnd);
    if (!rect || rect->isEmpty())
        return std::nullopt;
    return rect;
}

} // namespace

// An id of -1 means that part is absent. The window is resized here only when both dimensions are
// positive; otherwise Qt's default size stands until ApplySkin.
IDlgBase::IDlgBase(int templateId, int width, int height, int captionIconId,
                   int secondCaptionImageId, ColorRef outerFrameColour, ColorRef innerFrameColour,
                   int spare1, int skinImageId, int stripImageId, int spare2, int roundedCorners)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    , m_templateId(templateId)
    , m_width(width)
    , m_height(height)
    , m_captionIconId(captionIconId)
    , m_secondCaptionImageId(secondCaptionImageId)
    , m_outerFrameColour(outerFrameColour)
    , m_innerFrameColour(innerFrameColour)
    , m_spare1(spare1)
    , m_skinImageId(skinImageId)
    , m_stripImageId(stripImageId)
    , m_spare2(spare2)
    , m_roundedCorners(roundedCorners)
{
    // Painting covers the whole client area; nothing is erased first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Move events arrive even with no button held, which lets mouseMoveEvent report the end of a
    // window move.
    setMouseTracking(true);
    if (m_width > 0 && m_height > 0)
        resize(m_width, m_height);
}

IDlgBase::~IDlgBase()
{
    // A dialog destroyed while its modal loop runs ends that loop, so RunModal returns m_endCode.
    // A parent that this dialog disabled is enabled again.
    if (m_modalLoop)
        m_modalLoop->exit(m_endCode);
    platform::killTimer(hwnd(), kTimerAfterInit);
    if (m_parentDisabled)
        platform::windowOps::enable(m_parent, true);
    ReleaseOwnerTasks(this);
}

void IDlgBase::SetMainWindow(Hwnd hwnd)
{
    g_mainWindow = hwnd;
}

Hwnd IDlgBase::MainWindow()
{
    return g_mainWindow;
}

void IDlgBase::SetModalListQuery(std::function<bool()> query)
{
    g_modalListQuery = std::move(query);
}

void IDlgBase::SetRightToLeft(std::optional<bool> rightToLeft)
{
    g_rightToLeft = rightToLeft;
}

void IDlgBase::SetQuitHandler(std::function<void(int)> handler)
{
    g_quitHandler = std::move(handler);
}

bool IDlgBase::RightToLeft()
{
    if (g_rightToLeft)
        return *g_rightToLeft;
    return app::AppContext::instance().settings().rightToLeft();
}

void IDlgBase::PostToMainWindow(platform::UINT msg, WParam wParam, LParam lParam)
{
    if (g_mainWindow != 0)
        platform::postMessage(g_mainWindow, msg, wParam, lParam);
}

QString IDlgBase::LanguageText(int line)
{
    return app::AppContext::instance().language().text(line);
}

// Flips a rectangle across the dialog's width in right-to-left mode: with width 400, a rect at x
// 10 and width 16 moves to x 374.
QRect IDlgBase::Mirrored(const QRect &rect) const
{
    if (!RightToLeft())
        return rect;
    return QRect(width() - rect.x() - rect.width(), rect.y(), rect.width(), rect.height());
}

// ---- running ---------------------------------------------------------------------------------

int IDlgBase::RunModal(Hwnd parent)
{
    m_modal = true;
    m_parent = parent;
    // -1 reports a failed creation. A dialog that already ended while initialising returns its
    // code without ever showing.
    if (!Initialise()) {
        qCDebug(lcDialog) << "modal dialog" << m_templateId << "could not be created";
        EndWindow();
        return -1;
    }
    if (m_ended)
        return m_endCode;
    // The parent is disabled only if it was enabled, so the later re-enable cannot enable a parent
    // that something else had disabled.
    if (m_parent != 0 && m_parent != hwnd() && platform::windowOps::isEnabled(m_parent)) {
        platform::windowOps::enable(m_parent, false);
        m_parentDisabled = true;
    }
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    // The loop is reachable through m_modalLoop, so EndProtocol or the destructor can exit it with
    // the result code.
    m_modalLoop = &loop;
    loop.exec(QEventLoop::DialogExec);
    m_modalLoop = nullptr;
    // Once the loop returns, EndWindow re-enables the parent and destroys the native window.
    EndWindow();
    return m_endCode;
}

// Returns the window handle, or 0 after a failed creation whose window has already been ended.
Hwnd IDlgBase::CreateModeless(Hwnd parent, LParam param)
{
    m_modal = false;
    m_parent = parent;
    m_creationParam = param;
    if (!Initialise()) {
        qCDebug(lcDialog) << "dialog" << m_templateId << "could not be created";
        EndWindow();
        return 0;
    }
    return hwnd();
}

bool IDlgBase::Initialise()
{
    // A second Initialise is refused, as is a dialog whose native window does not exist.
    if (hwnd() == 0 || m_created) {
        qCDebug(lcDialog) << "dialog" << m_templateId
                          << (m_created ? "is already created" : "has no window handle");
        return false;
    }
    m_created = true;
    const QImage icon = LoadPngResource(kIconApp);
    if (!icon.isNull()) {
        QIcon windowIcon(QPixmap::fromImage(icon));
        // A 2x pixmap goes with the 1x one, so high-density screens get a sharp window icon.
        windowIcon.addPixmap(QPixmap::fromImage(LoadPngResource(kIconApp, 2.0)));
        setWindowIcon(windowIcon);
    }
    if (!CreateHostedControls(m_templateId)) {
        qCDebug(lcDialog) << "dialog" << m_templateId << "could not create its controls";
        return false;
    }
    InitControls();
    // A skin image overrides everything else. The framed look needs a caption icon together with a
    // set height, or a strip image. Anything else is a popup. The about dialog, with no caption
    // icon but a strip, is framed.
    int mode = kModePopup;
    if (m_skinImageId != -1)
        mode = kModeSkin;
    else if ((m_captionIconId != -1 && m_height != -1) || m_stripImageId != -1)
        mode = kModeFramed;
    ApplySkin(m_width, m_height, m_captionIconId, m_secondCaptionImageId, m_outerFrameColour,
              m_innerFrameColour, m_spare1, m_skinImageId, m_stripImageId, m_spare2, mode, true);
    // AfterInit runs from this timer, after the event loop has processed the dialog's first
    // events.
    platform::setTimer(hwnd(), kTimerAfterInit, kAfterInitDelayMs);
    return true;
}

void IDlgBase::AfterInit()
{
    // The timer is killed first, so it fires at most once. The kMsgAfterInit path can arrive too,
    // and m_afterInitDone lets only the first of them run.
    platform::killTimer(hwnd(), kTimerAfterInit);
    if (m_afterInitDone || m_ended)
        return;
    m_afterInitDone = true;
    OnInitDone();
    // A dialog marked as not stacked stops after OnInitDone: it is never registered with the main
    // window's stack.
    if (m_notStacked)
        return;
    PostToMainWindow(kMsgStackAdd, WParam(hwnd()), StackKey());
    PostToMainWindow(kMsgRestack, WParam(hwnd()), 0);
    LayoutControls(1);
    // The posted restored-size message makes HandleSize run anchors and region again with the
    // final geometry.
    platform::postMessage(hwnd(), kWmSize, kSizeRestored, 0);
}

void IDlgBase::RequestClose(int result)
{
    if (m_ended)
        return;
    // m_closing stops changeEvent from calling OnActivateChanged while CanClose runs, for instance
    // while CanClose tears down child windows.
    m_closing = true;
    if (!CanClose()) {
        qCDebug(lcDialog) << "dialog" << m_templateId << "refused to close";
        // A refused close also drops a pending quit request, so a later close by another path does
        // not quit the loop.
        m_quitOnClose = false;
        // A refused close leaves the dialog fully alive, activation handling included.
        m_closing = false;
        return;
    }
    setWindowIcon(QIcon());
    // The end message is sent, not posted, so the message handler runs EndProtocol before
    // RequestClose returns.
    platform::sendMessage(hwnd(), kMsgEndDialog, WParam(result), LParam(result));
}

void IDlgBase::EndProtocol(int result)
{
    if (m_ended)
        return;
    // m_ended is set before any hook runs, so RequestClose, HandleSize and a second EndProtocol
    // that come in from the calls below return at once.
    m_ended = true;
    OnBeforeClose();
    if (MainWindow() != 0 && MainWindow() != hwnd())
        platform::windowOps::focus(MainWindow());
    if (m_topDialog)
        PostToMainWindow(kMsgEndTopDialog, WParam(hwnd()), LParam(kTopDialogTag));
    if (m_modal || m_stackOnClose) {
        // A dialog leaves the main window's stack only if it was registered with a key whose layer
        // and level are not negative, and is not asked to stay registered.
        if (!m_notStacked && m_layer >= 0 && m_level >= 0 && !m_keepRegistered)
            PostToMainWindow(kMsgStackRemove, WParam(hwnd()), StackKey());
        platform::sendMessage(hwnd(), kMsgModalClosed, 0, 0);
    }
    PostToMainWindow(kMsgDelayedTimer, kRestackDelayOnClose, kRestackTimer);
    // The code is stored before the loop exits, so RunModal returns this result.
    m_endCode = result;
    // The quit flag is read before the window is torn down below.
    const bool quit = m_quitOnClose;
    if (m_modal) {
        if (m_modalLoop)
            m_modalLoop->exit(result);
        hide();
    } else {
        EndWindow();
    }
    // The owner gets this dialog's address as wParam and the result as lParam.
    if (m_owner != 0)
        platform::postMessage(m_owner, kMsgOwnedDialogClosed,
                              WParam(reinterpret_cast<std::uintptr_t>(this)), LParam(result));
    // A modal dialog's own loop has just ended; only a modeless dialog ends the thread's loop.
    if (quit && !m_modal) {
        if (g_quitHandler)
            g_quitHandler(0);
        else
            QCoreApplication::exit(0);
    }
}

void IDlgBase::EndWindow()
{
    // EndWindow can run more than once (from RunModal, EndProtocol, the destructor or
    // destroyWindow); m_parentDisabled is cleared, so the parent is enabled only once.
    platform::killTimer(hwnd(), kTimerAfterInit);
    if (m_parentDisabled) {
        platform::windowOps::enable(m_parent, true);
        m_parentDisabled = false;
    }
    m_ended = true;
    hide();
    MessageWindow::destroyWindow();
}

// ---- look ------------------------------------------------------------------------------------

void IDlgBase::SetFlags(Qt::WindowFlags flags)
{
    if (windowFlags() == flags)
        return;
    const bool wasVisible = isVisible();
    // setWindowFlags hides a visible widget, so a dialog that was showing is shown again.
    setWindowFlags(flags);
    if (wasVisible)
        show();
}

void IDlgBase::ApplySkin(int width, int height, int captionIconId, int secondCaptionImageId,
                         ColorRef outerFrameColour, ColorRef innerFrameColour, int spare1,
                         int skinImageId, int stripImageId, int spare2, int mode, bool centre)
{
    // Once the framed look has taken its 4 pixels off, a later call gets them taken off up front.
    // Framed 390 by 263 first becomes 386 by 259 and sets m_sizeAdjusted; calling again with 390
    // by 263 gives 386 by 259 straight away, with no second shrink.
    if (m_sizeAdjusted && width > 0 && height > 0) {
        width -= kFramedAdjustment;
        height -= kFramedAdjustment;
    }
    m_width = width;
    m_height = height;
    m_captionIconId = captionIconId;
    m_secondCaptionImageId = secondCaptionImageId;
    m_outerFrameColour = outerFrameColour;
    m_innerFrameColour = innerFrameColour;
    m_spare1 = spare1;
    m_skinImageId = skinImageId;
    m_stripImageId = stripImageId;
    m_spare2 = spare2;
    m_displayMode = mode;
    const bool sized = m_width > 0 && m_height > 0;

    // A skin sizes the window to its image, ignoring the requested size. The skin is drawn
    // translucent, so opaque painting is turned off: PaintSkin clears to transparent first.
    if (mode == kModeSkin) {
        SetFlags(Qt::Window | Qt::FramelessWindowHint);
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_OpaquePaintEvent, false);
        const QImage skin = LoadPngResource(m_skinImageId);
        if (!skin.isNull()) {
            m_width = skin.width();
            m_height = skin.height();
            resize(skin.size());
        }
        if (centre)
            CenterDialog();
    } else if (mode == kModeFramed) {
        SetFlags(Qt::Window | Qt::FramelessWindowHint);
        setAttribute(Qt::WA_TranslucentBackground, false);
        if (sized) {
            // Placement priority: bottom-centre over a known parent (bottom edges aligned, then
            // shown), then centre on screen, then centre over a known main window, then
            // CenterDialog, else just resize.
            const auto parentRect = knownRect(m_parent);
            const auto mainRect = knownRect(g_mainWindow);
            if (m_bottomCentre && parentRect) {
                move(parentRect->left() + (parentRect->width() - m_width) / 2,
                     parentRect->top() + parentRect->height() - m_height);
                show();
            } else if (m_centreOnScreen) {
                resize(m_width, m_height);
                CenterDialog();
            } else if (centre && mainRect) {
                setGeometry(mainRect->left() + (mainRect->width() - m_width) / 2,
                            mainRect->top() + (mainRect->height() - m_height) / 2, m_width,
                            m_height);
            } else if (centre) {
                resize(m_width, m_height);
                CenterDialog();
            } else {
                resize(m_width, m_height);
            }
        }
        if (!m_sizeAdjusted && sized) {
            // The framed look has no system frame: the window loses the frame's pixels once.
            m_width -= kFramedAdjustment;
            m_height -= kFramedAdjustment;
            resize(m_width, m_height);
            m_sizeAdjusted = true;
        }
    } else {
        // The popup look resizes only when both dimensions are positive.
        if (sized)
            resize(m_width, m_height);
        // No taskbar button.
        SetFlags(Qt::Window | Qt::FramelessWindowHint | Qt::Tool);
        setAttribute(Qt::WA_TranslucentBackground, false);
    }
    ApplyRegion();
    update();
    // The posted size message lets HandleSize recompute anchors and the region after the new
    // geometry has settled.
    platform::postMessage(hwnd(), kWmSize, kSizeRestored, 0);
}

void IDlgBase::ApplyRegion()
{
    // The mask combines the skin's alpha shape and the rounded corners; with neither, the mask is
    // cleared.
    QRegion region;
    bool masked = false;
    if (m_displayMode == kModeSkin) {
        // The 1x image: its pixels are the window's logical pixels, so at any device pixel ratio
        // the shape is the 1x shape scaled, whatever the sharper drawing's edge looks like.
        const QImage skin = LoadPngResource(m_skinImageId);
        if (!skin.isNull()) {
            // Without a compositor the alpha channel alone does not shape the window.
            region = QRegion(QBitmap::fromImage(skin.createAlphaMask()));
            masked = true;
        }
    }
    if (m_roundedCorners != 0) {
        // The bitmap is one pixel wider and taller than the window, so the rounded rectangle's
        // right and bottom edges fall inside it.
        QBitmap bitmap(width() + 1, height() + 1);
        bitmap.fill(Qt::color0);
        QPainter painter(&bitmap);
        painter.setBrush(Qt::color1);
        painter.setPen(Qt::color1);
        painter.drawRoundedRect(QRect(0, 0, width(), height()), m_cornerWidth / 2.0,
                                m_cornerHeight / 2.0);
        painter.end();
        const QRegion rounded(bitmap);
        // With a skin and rounded corners together, only pixels inside both shapes remain.
        region = masked ? region.intersected(rounded) : rounded;
        masked = true;
    }
    if (masked)
        setMask(region);
    else
        clearMask();
}

void IDlgBase::CenterDialog()
{
    // On a 1920 by 1080 screen a 390 by 263 dialog lands at (765, 408) when centring on the
    // screen.
    const QSize size = this->size();
    const QRect screen = screenGeometry();
    const int x = (screen.width() - size.width()) / 2;
    const int y = (screen.height() - size.height()) / 2;
    // Screen centring applies only when the dialog fits on the screen; otherwise, or without that
    // flag, the dialog is centred over the parent's rectangle, or over the whole screen if the
    // parent has none.
    if (m_centreOnScreen && x >= 0 && y >= 0) {
        move(screen.left() + x, screen.top() + y);
        return;
    }
    const QRect over = knownRect(m_parent).value_or(screen);
    move(over.left() + (over.width() - size.width()) / 2,
         over.top() + (over.height() - size.height()) / 2);
}

void IDlgBase::SetStackKey(int layer, int level)
{
    m_layer = layer;
    m_level = level;
}

LParam IDlgBase::StackKey() const
{
    // Layer in the high 16 bits, level in the low: layer 3, level 1 gives 0x00030001 (196609).
    // Each part is cut to 16 bits, so -1 becomes 0xFFFF.
    return LParam(std::uint16_t(m_layer)) << 16 | LParam(std::uint16_t(m_level));
}

void IDlgBase::SetCornerEllipse(int width, int height)
{
    m_cornerWidth = width;
    m_cornerHeight = height;
}

void IDlgBase::SetTitle(const QString &title)
{
    m_title = title;
    setWindowTitle(title);
    update();
}

void IDlgBase::SetCaptionIconFile(const QString &path)
{
    m_captionIconFile = path;
    update();
}

void IDlgBase::SetBackgroundText(const QString &text)
{
    m_backgroundText = text;
    update();
}

void IDlgBase::SetCapturedImage(const QImage &image)
{
    m_capturedImage = image;
    update();
}

// ---- painting --------------------------------------------------------------------------------

void IDlgBase::paintEvent(QPaintEvent *)
{
    // Qt paints into the window's back buffer and shows it in one flush: the double buffering.
    QPainter painter(this);
    // Skin mode paints only the skin and captured image. A dialog with neither caption icon nor
    // strip gets a plain fill, and everything else gets the framed painting.
    if (m_displayMode == kModeSkin && m_skinImageId != -1) {
        PaintSkin(painter);
        return;
    }
    if (m_captionIconId == -1 && m_stripImageId == -1) {
        // Only the dialog's controls draw; the window keeps a plain background.
        painter.fillRect(rect(), kBackground);
        return;
    }
    PaintFramed(painter);
}

void IDlgBase::PaintSkin(QPainter &painter)
{
    // The image for the current device pixel ratio is loaded, so drawing is sharp while its
    // logical size matches the 1x mask.
    const QImage skin = LoadPngResource(m_skinImageId, devicePixelRatioF());
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Source composition clears the translucent window to fully transparent, so pixels from the
    // previous frame do not show through the skin's clear parts.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!skin.isNull()) {
        const QSize logical = control::LogicalSize(skin);
        // When the skin's logical size differs from the window, the window follows the skin, and
        // so do m_width and m_height.
        if (logical != size()) {
            m_width = logical.width();
            m_height = logical.height();
            resize(logical);
        }
        painter.drawImage(0, 0, skin);
    }
    if (!m_capturedImage.isNull())
        painter.drawImage(0, 0, m_capturedImage);
}

void IDlgBase::PaintFramed(QPainter &painter)
{
    painter.fillRect(rect(), kBackground);
    if (!m_backgroundText.isEmpty()) {
        painter.setFont(TahomaFont(20, true));
        painter.setPen(kBackgroundText);
        // The background text fills the lower half, starting at the vertical middle.
        const QRect band(0, height() / 2, width(), height() - height() / 2);
        // Wrapped, so a long text stays readable in a narrow dialog.
        painter.drawText(band, int(Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap),
                         m_backgroundText);
    }
    DrawFrame(painter);
    PaintCaption(painter);
    PaintExtra(painter);
    if (!m_capturedImage.isNull()) {
        // The captured image is scaled into a rectangle the size of the dialog, placed at (2, 84).
        painter.drawImage(QRect(QPoint(kCapturedImageX, kCapturedImageY), size()), m_capturedImage);
    }
}

void IDlgBase::DrawFrame(QPainter &painter)
{
    painter.save();
    painter.setBrush(Qt::NoBrush);
    // Outer line on the window's edge and inner line one pixel inside it, each in its own colour.
    painter.setPen(colour(m_outerFrameColour));
    painter.drawRect(QRect(0, 0, width() - 1, height() - 1));
    painter.setPen(colour(m_innerFrameColour));
    painter.drawRect(QRect(1, 1, width() - 3, height() - 3));
    painter.restore();
}

void IDlgBase::PaintCaption(QPainter &painter)
{
    const int cw = width();
    const bool rtl = RightToLeft();
    if (m_stripImageId != -1) {
        const QImage strip = LoadPngResource(m_stripImageId, devicePixelRatioF());
        if (!strip.isNull()) {
            const QSize size = control::LogicalSize(strip);
            painter.save();
            if (rtl) {
                // The strip is drawn mirrored as a whole, as a mirrored layout draws it.
                painter.translate(cw, 0);
                painter.scale(-1, 1);
            }
            // The strip is split into thirds: the left and right thirds are the caps and the
            // middle third is tiled between them. With a 30-wide strip and a 100-wide dialog, the
            // left cap is at 1 and tiles go at 11, 21 and on to 81 (the last one 8 wide), then the
            // right cap at 89.
            const int third = size.width() / 3;
            const int h = size.height();
            control::DrawImagePart(painter, QPoint(1, 1), strip, QRect(0, 0, third, h));
            for (int x = third + 1; x < cw - third - 1; x += third) {
                const int w = std::min(third, cw - third - 1 - x);
                control::DrawImagePart(painter, QPoint(x, 1), strip, QRect(third, 0, w, h));
            }
            control::DrawImagePart(painter, QPoint(cw - third - 1, 1), strip,
                                   QRect(size.width() - third, 0, third, h));
            painter.restore();
        }
    }
    // The resource icon is drawn only when no icon file is set; a file path takes its place.
    if (m_captionIconId != -1 && m_captionIconFile.isEmpty()) {
        const QImage icon = LoadPngResource(m_captionIconId, devicePixelRatioF());
        if (!icon.isNull()) {
            // A PNG icon keeps its logical size, inset equally from the top and left so it is
            // centred in the caption height. Other kinds are scaled to 16 by 16.
            if (m_captionIconKind == kIconPng) {
                const QSize size = control::LogicalSize(icon);
                const int x = (m_captionHeight - size.height()) / 2;
                painter.drawImage(Mirrored(QRect(QPoint(x, x), size)), icon);
            } else {
                const int xy = (m_captionHeight - kSmallIcon) / 2;
                painter.setRenderHint(QPainter::SmoothPixmapTransform);
                painter.drawImage(Mirrored(QRect(xy, xy, kSmallIcon, kSmallIcon)), icon);
            }
        }
    }
    if (!m_title.isEmpty()) {
        const bool bare
            = m_captionIconId == -1 && m_captionIconFile.isEmpty() && m_secondCaptionImageId == -1;
        // Without any icon the title starts at 16 instead of 32. Its width is half the dialog
        // minus that indent, never below 0: 390 wide with a 32 indent gives 163.
        const int left = bare ? kTitleIndentBare : kTitleIndent;
        const QRect titleRect
            = Mirrored(QRect(left, 0, std::max(0, cw / 2 - left), m_captionHeight - 1));
        const QFont font = TahomaFont(14, true);
        painter.setFont(font);
        painter.setPen(kTitleColour);
        const QString shown
            = QFontMetrics(font).elidedText(m_title, Qt::ElideRight, titleRect.width());
        painter.save();
        painter.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        // AlignAbsolute keeps the right alignment from being flipped back by the right-to-left
        // layout direction; the rectangle itself is already mirrored.
        painter.drawText(titleRect,
                         int((rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute
                             | Qt::AlignVCenter | Qt::TextSingleLine),
                         shown);
        painter.restore();
    }
    if (!m_captionIconFile.isEmpty()) {
        // The icon file is read from disk on every paint.
        const QImage file(m_captionIconFile);
        if (!file.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(Mirrored(QRect(kIconFileX, (m_captionHeight - kSmallIcon) / 2,
                                             kSmallIcon, kSmallIcon)),
                              file);
        }
    }
}

// ---- anchors ---------------------------------------------------------------------------------

void IDlgBase::SetDlgItem(int controlId, QWidget *control)
{
    // Registering an id twice replaces the earlier control.
    m_controls[controlId] = control;
}

QWidget *IDlgBase::GetDlgItem(int controlId) const
{
    const auto it = m_controls.find(controlId);
    // Null for an id that was never registered.
    return it == m_controls.end() ? nullptr : it->second.data();
}

void IDlgBase::AddAnchor(int controlId, int x, int y, int width, int height, std::uint32_t modeMask)
{
    // Anchors can be added only between creation and the end of the dialog, and only for
    // registered controls.
    if (!m_created || m_ended || !GetDlgItem(controlId)) {
        qCDebug(lcDialog) << "no anchor for control" << controlId << "of dialog" << m_templateId;
        return;
    }
    // Negating x in right-to-left mode turns a left offset into a right one and the reverse. The
    // close button's -8 becomes 8 from the left.
    if (RightToLeft())
        x = -x;
    m_anchors[controlId] = Anchor {x, y, width, height, modeMask};
    // Placing with mode 0 leaves the control hidden (0 & mask is 0) until a relayout with a mode
    // its mask includes.
    PlaceAnchor(controlId, 0);
}

void IDlgBase::PlaceAnchor(int controlId, int mode)
{
    const auto it = m_anchors.find(controlId);
    QWidget *control = GetDlgItem(controlId);
    if (it == m_anchors.end() || !control)
        return;
    const Anchor &a = it->second;
    // A negative offset counts from the far edge: x -8 and width 11 in a 390-wide dialog give 371.
    const int x = a.x < 0 ? a.x + width() - a.width : a.x;
    const int y = a.y < 0 ? a.y + height() - a.height : a.y;
    control->setGeometry(x, y, a.width, a.height);
    control->raise();
    // The control is shown only when the current mode shares a bit with its mask.
    control->setVisible((std::uint32_t(mode) & a.mask) != 0);
}

void IDlgBase::RelayoutAnchors(int mode)
{
    for (const auto &entry : m_anchors)
        PlaceAnchor(entry.first, mode);
}

void IDlgBase::LayoutControls(int)
{
    // The default layout anchors only the close control; the mode argument is ignored here.
    AddAnchor(kIdClose, -8, 9, 11, 11, kAnchorEveryMode);
}

// ---- messages --------------------------------------------------------------------------------

LResult IDlgBase::handleMessage(platform::UINT msg, WParam wParam, LParam lParam)
{
    switch (msg) {
    case platform::kWmClose:
        // A system close, unlike kMsgCloseDialog, asks a modeless dialog to end the event loop
        // once it has closed.
        m_quitOnClose = true;
        RequestClose(0);
        return 0;
    case platform::kWmTimer:
        if (wParam == kTimerAfterInit)
            AfterInit();
        else
            OnTimer(wParam);
        return 0;
    case platform::kWmCopyData: {
        // Tasks see the copy-data message first; the dialog then gets its text, with the sender
        // handle taken from dwData.
        DispatchTaskMessage(this, platform::kWmCopyData, wParam, lParam);
        const auto *cds = reinterpret_cast<const platform::CopyDataStruct *>(lParam);
        if (!cds)
            return 0;
        return OnCopyData(wParam, platform::copyDataText(*cds), Hwnd(cds->dwData));
    }
    case kWmCommand:
        // The low word is the control id and the high word the notification: wParam 0x000103EC
        // gives control 1004, code 1.
        OnCommand(int(wParam & 0xFFFF), int(wParam >> 16 & 0xFFFF));
        return 0;
    case kWmSize:
        if (!m_ended)
            HandleSize(int(wParam));
        return 0;
    case kMsgCloseDialog:
        RequestClose(0);
        return 0;
    case kMsgShowDialog:
        ShowHide(wParam != 0);
        return 0;
    default:
        break;
    }
    // Routed messages go to tasks first, and a task's result other than -1 is returned as is.
    // Otherwise HandleBaseMessage gets the absolute message and OnCustomMessage the offset into
    // the routed range, and 1 is returned.
    if (msg >= kMsgFirstRouted && msg <= kMsgLastRouted) {
        const platform::UINT id = msg - kMsgFirstRouted;
        const std::int32_t handled = DispatchTaskMessage(this, id, wParam, lParam);
        if (handled != -1)
            return handled;
        HandleBaseMessage(msg, wParam, lParam);
        OnCustomMessage(id, wParam, lParam);
        return 1;
    }
    return 0;
}

bool IDlgBase::HandleBaseMessage(platform::UINT msg, WParam wParam, LParam lParam)
{
    switch (msg) {
    case kMsgLoadBegin:
        m_backgroundText = LanguageText(kLangLoading);
        OnLoadBegin();
        update();
        return true;
    case kMsgLoadEnd:
        platform::postMessage(hwnd(), kMsgLoadEndSelf, 0, 0);
        // A nonzero lParam keeps the loading text, but only exactly 1 counts as success for
        // OnLoadEnd: lParam 2 shows the loading text and passes false.
        m_backgroundText = LanguageText(lParam != 0 ? kLangLoading : kLangPageFailed);
        OnLoadEnd(lParam == 1);
        update();
        return true;
    case kMsgCloseWithResult:
        RequestClose(int(wParam));
        return true;
    case kMsgEndDialog:
        EndProtocol(int(wParam));
        return true;
    case kMsgQueryHandle:
        PostToMainWindow(kMsgDialogHandle, WParam(hwnd()), 0);
        return true;
    case kMsgRelayout:
        RelayoutAnchors(m_anchorMode);
        return true;
    case kMsgAfterInit:
        // The posted after-init request runs only when wParam carries kIdOk.
        if (wParam == WParam(kIdOk))
            AfterInit();
        return true;
    default:
        return false;
    }
}

void IDlgBase::ShowHide(bool show)
{
    setVisible(show);
    // Asserted a second time a moment later, after a competing show or hide has settled.
    QPointer<IDlgBase> self(this);
    QTimer::singleShot(kShowAgainDelayMs, this, [self, show] {
        if (self && !self->m_ended)
            self->setVisible(show);
    });
}

void IDlgBase::HandleSize(int sizeType)
{
    OnSizeChanged(sizeType);
    RelayoutAnchors(m_anchorMode);
    ApplyRegion();
    // The main window itself and ended dialogs skip the show/hide step. So do all dialogs while
    // the main window is visible but minimized.
    if (hwnd() == g_mainWindow || m_ended)
        return;
    if (g_mainWindow != 0 && platform::windowOps::isVisible(g_mainWindow)
        && platform::windowOps::isMinimized(g_mainWindow))
        return;
    if (sizeType == int(kSizeMinimized))
        hide();
    else if (sizeType == int(kSizeRestored) && !isVisible())
        show();
}

// ---- Qt events -------------------------------------------------------------------------------

void IDlgBase::resizeEvent(QResizeEvent *)
{
    // Resizes before creation (such as the constructor's) and after the end are ignored.
    if (!m_created || m_ended)
        return;
    OnSizeChanged(int(kSizeRestored));
    RelayoutAnchors(m_anchorMode);
    ApplyRegion();
}

void IDlgBase::moveEvent(QMoveEvent *)
{
    // A move that happens while the left button is held counts as a user move until the button is
    // released or moves stop.
    if (m_buttonPressed)
        m_beingMoved = true;
    if (m_beingMoved)
        OnMoving();
    OnPosChanged(geometry());
}

void IDlgBase::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::ActivationChange && m_created && !m_ended) {
        const bool active = isActiveWindow();
        // An active, enabled dialog asks to be restacked, but not when the modal-list query
        // reports that a modal list exists.
        if (active && isEnabled() && g_mainWindow != 0 && !(g_modalListQuery && g_modalListQuery()))
            platform::postMessage(hwnd(), kMsgRestack, WParam(hwnd()), 0);
        if (!m_closing)
            OnActivateChanged(active);
    } else if (event->type() == QEvent::WindowStateChange && m_created && !m_ended) {
        if (isMinimized())
            HandleSize(int(kSizeMinimized));
        else if (isMaximized())
            HandleSize(int(kSizeMaximized));
        else
            HandleSize(int(kSizeRestored));
    }
    QWidget::changeEvent(event);
}

void IDlgBase::closeEvent(QCloseEvent *event)
{
    // Closing is the dialog's decision: the request goes through CanClose and the end protocol.
    event->ignore();
    if (m_ended)
        return;
    m_quitOnClose = true;
    RequestClose(0);
}

void IDlgBase::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_buttonPressed = true;
    PostToMainWindow(kMsgRestack, WParam(hwnd()), 0);
    const QPoint pos = event->position().toPoint();
    // The hit and the starting geometry are kept so every move is measured from the press, not
    // from the last move.
    m_dragHit = HitTest(pos);
    m_dragStart = event->globalPosition().toPoint();
    m_dragGeometry = geometry();
    // A press in the client area starts no drag.
    if (m_dragHit == kHtClient)
        m_dragHit = 0;
}

void IDlgBase::mouseMoveEvent(QMouseEvent *event)
{
    // The new geometry is the starting geometry plus the total pointer offset, so small steps do
    // not add up to drift.
    if (m_dragHit != 0 && (event->buttons() & Qt::LeftButton)) {
        const QPoint delta = event->globalPosition().toPoint() - m_dragStart;
        QRect g = m_dragGeometry;
        switch (m_dragHit) {
        case kHtCaption:
            g.translate(delta);
            break;
        case kHtLeft:
            g.setLeft(g.left() + delta.x());
            break;
        case kHtRight:
            g.setRight(g.right() + delta.x());
            break;
        case kHtTop:
            g.setTop(g.top() + delta.y());
            break;
        case kHtBottom:
            g.setBottom(g.bottom() + delta.y());
            break;
        case kHtTopLeft:
            g.setTopLeft(g.topLeft() + delta);
            break;
        case kHtTopRight:
            g.setTop(g.top() + delta.y());
            g.setRight(g.right() + delta.x());
            break;
        case kHtBottomLeft:
            g.setBottom(g.bottom() + delta.y());
            g.setLeft(g.left() + delta.x());
            break;
        case kHtBottomRight:
            g.setBottomRight(g.bottomRight() + delta);
            break;
        default:
            return;
        }
        // Only edge drags are held to the minimum size; a caption drag just moves the window.
        if (m_dragHit != kHtCaption)
            g = KeepMinimumTrackingSize(g.normalized(), m_dragHit);
        setGeometry(g.normalized());
        return;
    }
    // A move without a drag in progress ends a window move that was under way.
    if (m_beingMoved) {
        OnMoveEnd();
        m_beingMoved = false;
    }
}

QRect IDlgBase::KeepMinimumTrackingSize(QRect g, int edge) const
{
    // A dialog with a set size cannot be made smaller than it by the user: the minimum tracking
    // size is width + 4 by height + 3. It binds only resizing by an edge, never the dialog's own
    // sizing (the framed look takes 4 pixels off its set size).
    if (m_width <= 0 || m_height <= 0)
        return g;
    const int minWidth = m_width + kMinTrackExtraWidth;
    const int minHeight = m_height + kMinTrackExtraHeight;
    const bool left = edge == kHtLeft || edge == kHtTopLeft || edge == kHtBottomLeft;
    const bool top = edge == kHtTop || edge == kHtTopLeft || edge == kHtTopRight;
    if (g.width() < minWidth) {
        // Dragging a left or top edge keeps the opposite edge fixed: the left edge goes to right -
        // minWidth + 1, so the width is exactly minWidth. Other edges grow from the left or top.
        if (left)
            g.setLeft(g.right() - minWidth + 1);
        else
            g.setWidth(minWidth);
    }
    if (g.height() < minHeight) {
        if (top)
            g.setTop(g.bottom() - minHeight + 1);
        else
            g.setHeight(minHeight);
    }
    return g;
}

void IDlgBase::mouseReleaseEvent(QMouseEvent *)
{
    m_dragHit = 0;
    m_buttonPressed = false;
    if (m_beingMoved) {
        OnMoveEnd();
        m_beingMoved = false;
    }
}

void IDlgBase::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A caption double click gets no maximise here: the box's dialogs have no maximise box.
    Q_UNUSED(m_allowCaptionDoubleClick);
    // A double click is handled as a second press, which can start a new drag.
    mousePressEvent(event);
}

// ---- window operations -----------------------------------------------------------------------

bool IDlgBase::isWindowVisible() const
{
    return isVisible();
}

bool IDlgBase::isWindowMinimized() const
{
    return isMinimized();
}

bool IDlgBase::isWindowEnabled() const
{
    return isEnabled();
}

QRect IDlgBase::windowRect() const
{
    return geometry();
}

QString IDlgBase::windowText() const
{
    return m_title;
}

bool IDlgBase::showWindow(int showCode)
{
    // Returns whether the dialog was visible before the call.
    const bool wasVisible = isVisible();
    switch (showCode) {
    case platform::kSwHide:
        hide();
        break;
    case platform::kSwShowMinimized:
    case platform::kSwMinimize:
        showMinimized();
        break;
    case platform::kSwShowMaximized:
        showMaximized();
        break;
    case platform::kSwRestore:
    case platform::kSwShowNormal:
        showNormal();
        break;
    default:
        show();
        break;
    }
    return wasVisible;
}

bool IDlgBase::enableWindow(bool enable)
{
    // Returns whether the dialog was disabled before the call.
    const bool wasDisabled = !isEnabled();
    setEnabled(enable);
    return wasDisabled;
}

std::uint64_t IDlgBase::nativeWindowId() const
{
    // Asking for winId() would make a native window for a dialog not shown yet.
    return internalWinId();
}

bool IDlgBase::setWindowText(const QString &text)
{
    SetTitle(text);
    return true;
}

bool IDlgBase::destroyWindow()
{
    EndWindow();
    return true;
}

bool IDlgBase::focusWindow()
{
    // A hidden dialog is not focused and reports false.
    if (!isVisible())
        return false;
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
    return true;
}

// ---- base slots ------------------------------------------------------------------------------

bool IDlgBase::CreateHostedControls(int)
{
    return true;
}

int IDlgBase::HitTest(const QPoint &clientPos)
{
    // The base finds only caption and client, so edge resizing needs a subclass that returns edge
    // hits.
    return clientPos.y() < m_captionHeight ? kHtCaption : kHtClient;
}

void IDlgBase::PaintExtra(QPainter &) { }
int IDlgBase::QueryState()
{
    return 0;
}
void IDlgBase::OnBeforeClose() { }
void IDlgBase::OnLoadBegin() { }
void IDlgBase::OnLoadEnd(bool) { }
void IDlgBase::OnActivateChanged(bool) { }
void IDlgBase::OnMoveEnd() { }
void IDlgBase::OnMoving() { }
void IDlgBase::OnPosChanged(const QRect &) { }
void IDlgBase::OnTimer(WParam) { }

} // namespace base
