#include "patcher/reusingbrowserdlg.h"

#include "patcher/clockswitch.h"
#include "patcher/hallexports.h"
#include "patcher/install.h"
#include "patcher/installroot.h"
#include "patcher/messagebox.h"
#include "patcher/mydlg.h"
#include "patcher/pagecalls.h"
#include "patcher/patcherids.h"
#include "patcher/patchlog.h"
#include "patcher/patchtexts.h"
#include "patcher/shape.h"
#include "platform/process.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QIcon>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

using namespace Qt::StringLiterals;

namespace patcher {
namespace {

Q_LOGGING_CATEGORY(lcDialog, "korvath.patcher.dialog", QtInfoMsg)

// A page call that never comes back must not hold the download for ever.
constexpr auto kProgressCallWait = std::chrono::seconds(10);
constexpr auto kStopPoll = std::chrono::milliseconds(100);

std::int64_t nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

bool isSwallowedKey(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Escape || key->key() == Qt::Key_Return
        || key->key() == Qt::Key_Enter;
}

bool isSystemMenuKey(const QKeyEvent *key)
{
    return key->key() == Qt::Key_Space && key->modifiers() == Qt::AltModifier;
}

} // namespace

CReusingBrowserDlg::CReusingBrowserDlg()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(u"CReusingBrowserDlg"_s);
    setWindowTitle(QString::fromLatin1(kWindowTitle));
    setWindowIcon(QIcon(u":/patcher/icon128.bmp"_s));
    m_state.installRoot = defaultInstallRoot();
    m_clock = programClock();

    GameCheck::Hooks hooks;
    hooks.closeServerChoice = [this] { closeServerChoice(); };
    m_check = std::make_unique<GameCheck>(*this, std::move(hooks));

    m_wobble.setInterval(kWobbleIntervalMs);
    connect(&m_wobble, &QTimer::timeout, this, [this] {
        const int dx = int(QRandomGenerator::global()->bounded(kWobbleRange)) - kWobbleRange / 2;
        const int dy = int(QRandomGenerator::global()->bounded(kWobbleRange)) - kWobbleRange / 2;
        move(m_wobbleStart.topLeft() + QPoint(dx, dy));
        if (--m_wobbleLeft <= 0)
            m_wobble.stop();
    });
    qApp->installEventFilter(this);
}

CReusingBrowserDlg::~CReusingBrowserDlg()
{
    qApp->removeEventFilter(this);
    m_check.reset();
}

bool CReusingBrowserDlg::OnInitDialog(const std::string &commandLine)
{
    // 1. The system menu (Alt+Space: the window has no frame of its own) and the icon.
    m_systemMenu = new QMenu(this);
    if (std::strlen(texts::kAboutEntry) > 0) {
        m_systemMenu->addAction(QString::fromUtf8(texts::kAboutEntry), this,
                                [this] { showAbout(); });
        m_systemMenu->addSeparator();
    }
    m_systemMenu->addAction(QString::fromUtf8(texts::kCloseEntry), this, [this] { requestExit(); });

    // 2. The shape bitmap.
    m_shape = QImage(u":/patcher/bitmap153.bmp"_s);

    // 3. to 5. Install root, first start, start parameters.
    std::string version;
    {
        const std::lock_guard lock(m_state.mutex);
        version = m_state.startParameters[kParamVersion];
    }
    const std::string root = ChooseInstallRoot(version);
    const std::string firstStart = firstStartFlag(root, nowSeconds());
    {
        const std::lock_guard lock(m_state.mutex);
        m_state.startParameters[kParamVersion] = version;
        m_state.installRoot = root;
        m_state.firstStart = firstStart;
        m_state.startParameters[kParamPlayerId].clear();
        m_state.startParameters[kParamReportSwitch] = "0";
        m_state.startParameters[kParamCloseGuard] = "0";
    }
    m_state.downloadActive = false;

    // 6. to 8. The log and the command line.
    writePatchLog(texts::kLogStart + firstStart, true);
    {
        const std::lock_guard lock(m_state.mutex);
        m_state.commandLine = commandLine;
    }
    writePatchLog(texts::kLogCommandLine + commandLine);
    if (commandLine.find("token") == std::string::npos) {
        requestExit();
        return false;
    }

    // 9. to 11. Size, shape and place.
    {
        const std::lock_guard lock(m_state.mutex);
        m_state.started = false;
    }
    setGeometry(0, 0, m_shape.width(), m_shape.height());
    // Shaped by the mask so the outline holds without a compositor too.
    setMask(BitmapToRegion(m_shape, kShapeKeyColour, kShapeTolerance));
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    // 12. and 13. The page, in place of static 1000; the test button beside it.
    writePatchLog(root + " ");
    m_testButton = new QPushButton(QString::fromUtf8(texts::kTestButton), this);
    m_testButton->setGeometry(kTestButtonX, kTestButtonY, kTestButtonWidth, kTestButtonHeight);
    connect(m_testButton, &QPushButton::clicked, this, [this] { OnTestButton(); });
    auto *placeholder = new QWidget(this);
    placeholder->setGeometry(kPageAreaX, kPageAreaY, kPageAreaWidth, kPageAreaHeight);
    m_view = new CDemoView(this, *this, m_state);
    m_view->CreateFromStatic(placeholder);
    // The window stays hidden until the page passed its check.
    return true;
}

// --- IPatchHost
// -----------------------------------------------------------------------------------

bool CReusingBrowserDlg::onUiThread() const
{
    return QThread::currentThread() == thread();
}

void CReusingBrowserDlg::runOnUiThread(const std::function<void()> &fn)
{
    if (onUiThread())
        fn();
    else
        QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection);
}

std::string CReusingBrowserDlg::installRoot()
{
    const std::lock_guard lock(m_state.mutex);
    return m_state.installRoot;
}

void CReusingBrowserDlg::writePatchLog(const std::string &text, bool truncate)
{
    WritePatchLog(installRoot(), text, truncate);
}

void CReusingBrowserDlg::requestExit()
{
    if (!exitAllowed(m_state, m_clock->seconds())) {
        qCDebug(lcDialog) << "close ignored: the download started less than 120 s ago";
        return;
    }
    SendMsg(kExitHallMessage, int(std::strlen(kExitHallMessage)), kExitHallMessageType);
    std::fflush(nullptr);
    std::_Exit(0);
}

// The worker waits until the page function ran, as a sent message would; it stops waiting when
// its check was stopped, so the watchdog never waits on it.
void CReusingBrowserDlg::showProgress(int percent)
{
    if (onUiThread()) {
        ShowProgressThen(percent, {});
        return;
    }
    struct Wait
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto wait = std::make_shared<Wait>();
    const std::uint64_t generation = m_check->currentGeneration();
    QMetaObject::invokeMethod(
        this,
        [this, percent, wait] {
            ShowProgressThen(percent, [wait] {
                const std::lock_guard lock(wait->mutex);
                wait->finished = true;
                wait->done.notify_all();
            });
        },
        Qt::QueuedConnection);
    const auto deadline = std::chrono::steady_clock::now() + kProgressCallWait;
    std::unique_lock lock(wait->mutex);
    while (!wait->finished && m_check->isCurrent(generation)
           && std::chrono::steady_clock::now() < deadline)
        wait->done.wait_for(lock, kStopPoll);
}

void CReusingBrowserDlg::ShowProgressThen(int percent, std::function<void()> done)
{
    const QByteArray text = QByteArray::number(percent / 100.0, 'f', 6);
    UpdateProgressThen(text.toStdString(), percent, true, std::move(done));
}

void CReusingBrowserDlg::updateProgress(const std::string &text, int percent, bool report)
{
    runOnUiThread([&] { UpdateProgressThen(text, percent, report, {}); });
}

void CReusingBrowserDlg::UpdateProgressThen(const std::string &text, int percent, bool report,
                                            std::function<void()> done)
{
    if (m_view) {
        m_view->CallPageFunction(kProgressFunction, {QString::fromStdString(text)}, [done](bool) {
            if (done)
                done();
        });
    } else if (done) {
        done();
    }
    if (!report)
        return;
    for (const int code : m_reports.onPercent(percent, m_state))
        sendProgressReport(code);
}

void CReusingBrowserDlg::sendProgressReport(int code)
{
    const std::int64_t now = m_clock->seconds();
    m_state.lastEventTime = now;
    std::string uid;
    {
        const std::lock_guard lock(m_state.mutex);
        uid = m_state.startParameters[kParamPlayerId];
    }
    // Sent off the UI thread: the window never waits for the report host.
    m_reportSender.post(progressReportText(uid, code, now - m_state.checkStartTime));
}

Answer CReusingBrowserDlg::ask(const std::string &question)
{
    Answer answer = Answer::Cancel;
    runOnUiThread([&] {
        answer = showMessageBox(this, question, texts::kQuestionCaption, MessageButtons::OkCancel);
    });
    return answer;
}

void CReusingBrowserDlg::inform(const std::string &text)
{
    runOnUiThread([&] { showMessageBox(this, text, texts::kQuestionCaption, MessageButtons::Ok); });
}

void CReusingBrowserDlg::stopWatchdog()
{
    m_clock->stopTicks();
}

// Always by way of the event loop: the worker that asks has ended its part by then.
void CReusingBrowserDlg::startGameCheck()
{
    QMetaObject::invokeMethod(
        this, [this] { m_check->startGameCheck(); }, Qt::QueuedConnection);
}

// --- IPageCalls
// -----------------------------------------------------------------------------------

void CReusingBrowserDlg::WobbleWnd()
{
    // Shaken by a timer, so the window is painted between the moves.
    m_wobbleStart = geometry();
    m_wobbleLeft = kWobbleMoves;
    m_wobble.start();
}

void CReusingBrowserDlg::OnSmall()
{
    showMinimized();
}

void CReusingBrowserDlg::OnClose()
{
    requestExit();
}

void CReusingBrowserDlg::StartGame(const std::string &text)
{
    {
        const std::lock_guard lock(m_state.mutex);
        if (m_state.started)
            return;
        m_state.started = true;
    }
    writePatchLog(texts::kLogStartClicked);
    const std::array<std::string, 10> fields = splitStartText(text);
    // The version names a folder under the install root and a segment of the archive address.
    if (!fields[kParamVersion].empty() && !isPlainVersion(fields[kParamVersion])) {
        writePatchLog(texts::kLogVersionRefused + fields[kParamVersion]);
        const std::lock_guard lock(m_state.mutex);
        m_state.started = false;
        return;
    }
    std::string version;
    {
        const std::lock_guard lock(m_state.mutex);
        for (int i = 0; i < kStartParameters; ++i)
            m_state.startParameters[std::size_t(i)] = fields[std::size_t(i)];
        version = m_state.startParameters[kParamVersion];
    }
    const std::string root = ChooseInstallRoot(version);
    {
        const std::lock_guard lock(m_state.mutex);
        m_state.startParameters[kParamVersion] = version;
        m_state.installRoot = root;
    }
    writePatchLog(texts::kLogPrepareCheck + version);
    m_check->startGameCheck();
}

void CReusingBrowserDlg::MoveWnd(const std::string &text)
{
    if (const auto offsets = moveOffsets(text))
        MoveBy(offsets->first, offsets->second);
}

void CReusingBrowserDlg::SetVersion(const std::string &) { }

// Only web addresses go to the desktop's browser: the page's text never names a program.
void CReusingBrowserDlg::OpenURL(const std::string &url)
{
    const std::optional<QString> address = webAddressToOpen(url);
    if (!address) {
        qCDebug(lcDialog) << "OpenURL refused:" << url.c_str();
        return;
    }
    platform::process::shellOpen(*address, QString(), true);
}

void CReusingBrowserDlg::clearCache()
{
    ClearCache(*this);
}

void CReusingBrowserDlg::selectserver()
{
    {
        const std::lock_guard lock(m_state.mutex);
        if (m_state.started)
            return;
        m_state.serverChoiceMode = 1;
    }
    if (m_serverChoice)
        return;
    m_serverChoice = new CMy_Dlg(this, *this, m_state);
    // Run from the event loop, not from inside the page's call, so the page's later calls get
    // through while the dialog is up.
    QTimer::singleShot(0, this, [this] {
        if (!m_serverChoice)
            return;
        m_serverChoice->exec();
        delete m_serverChoice;
    });
}

void CReusingBrowserDlg::closeServerChoice()
{
    auto close = [this] {
        if (m_serverChoice)
            m_serverChoice->close();
    };
    if (onUiThread())
        close();
    else
        QMetaObject::invokeMethod(this, close, Qt::QueuedConnection);
}

// --- Window behaviour
// -----------------------------------------------------------------------------

void CReusingBrowserDlg::MoveBy(int dx, int dy)
{
    const QRect frame = frameGeometry();
    setGeometry(QRect(frame.left() + dx, frame.top() + dy, width(), height()));
}

void CReusingBrowserDlg::OnTestButton()
{
    if (m_view)
        m_view->CallPageFunction(kProgressFunction, {u"0.5"_s});
}

// Escape and Enter never reach the dialog or the page; Alt+Space opens the system menu. The band
// under the top edge is the caption, also where the page covers it.
bool CReusingBrowserDlg::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool key = type == QEvent::KeyPress || type == QEvent::KeyRelease
        || type == QEvent::ShortcutOverride;
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
        || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
    if (!key && !mouse)
        return QWidget::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != this)
        return QWidget::eventFilter(watched, event);
    if (mouse)
        return captionMouseEvent(static_cast<QMouseEvent *>(event));
    const auto *keyEvent = static_cast<QKeyEvent *>(event);
    if (isSwallowedKey(keyEvent))
        return true;
    if (type == QEvent::KeyPress && isSystemMenuKey(keyEvent)) {
        showSystemMenu();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// A left press in the caption band drags the window, whichever of its widgets lies there; the
// drag's moves and release are ours until it ends. True when the event was taken.
bool CReusingBrowserDlg::captionMouseEvent(QMouseEvent *event)
{
    const QPoint global = event->globalPosition().toPoint();
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const QPoint local = mapFromGlobal(global);
        if (event->button() != Qt::LeftButton || local.y() < 0 || local.y() >= kCaptionBandHeight) {
            return false;
        }
        if (event->type() == QEvent::MouseButtonPress && !m_dragging) {
            if (windowHandle() && windowHandle()->startSystemMove())
                return true;
            m_dragging = true; // no window manager to move us
            m_dragOffset = global - frameGeometry().topLeft();
        }
        return true;
    }
    case QEvent::MouseMove:
        if (!m_dragging)
            return false;
        move(global - m_dragOffset);
        return true;
    case QEvent::MouseButtonRelease:
        if (!m_dragging || event->button() != Qt::LeftButton)
            return false;
        m_dragging = false;
        return true;
    default:
        return false;
    }
}

void CReusingBrowserDlg::showSystemMenu()
{
    if (m_systemMenu)
        m_systemMenu->popup(frameGeometry().topLeft());
}

void CReusingBrowserDlg::showAbout()
{
    CAboutDlg about(this);
    about.exec();
}

void CReusingBrowserDlg::closeEvent(QCloseEvent *event)
{
    // The close command goes through the exit routine, which ends the process or refuses.
    event->ignore();
    requestExit();
}

void CReusingBrowserDlg::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.drawImage(0, 0, m_shape);
}

} // namespace patcher
