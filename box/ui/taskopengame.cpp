#include "box/ui/taskopengame.h"

#include "box/task/taskgame.h"

#include "box/ui/dlgmainui.h"
#include "box/ui/uiids.h"
#include "box/ui/uilog.h"

#include "box/core/appcontext.h"
#include "box/core/json.h"
#include "box/core/publisherhosts.h"

#include "platform/msg/msg.h"
#include "platform/msg/windowops.h"
#include "platform/namedmutex.h"

#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace ui {
namespace {

// The running box answers within moments; one that has not by then is taken to hang.
constexpr int kAnswerWaitMs = 5000;

// The game of the hand-over (build data). An address on the build's page host moves with that
// host (hosts.ini, $KORVATH_HOSTS), as every page address does.
QString handOverGameAddress()
{
    QUrl address(QStringLiteral(KORVATH_HANDOVER_GAME_URL));
    if (address.authority() == QStringLiteral(KORVATH_PAGE_HOST))
        address.setAuthority(app::pageHost());
    return address.toString(QUrl::FullyEncoded);
}

// The open-game record a new box hands over, its members written as Base64 text.
QString handOverRecord(const QString &gameName)
{
    json::Document record;
    record.set(u"service_area"_s, gameName, true);
    record.set(u"url"_s, handOverGameAddress(), true);
    record.set(u"gameid"_s, QStringLiteral(KORVATH_HANDOVER_GAME_ID), true);
    record.set(u"type"_s, u"game"_s, true);
    record.set(u"gametype"_s, u"web"_s, true);
    return record.serialize();
}

} // namespace

QString instanceMutexName(int number)
{
    return QString::asprintf("Quenta_Player_%d", number);
}

InstanceMutex acquireInstanceMutex()
{
    for (int number = 0; number < kInstanceCount; ++number) {
        if (auto mutex = platform::NamedMutex::createIfFree(instanceMutexName(number)))
            return InstanceMutex {number, std::move(mutex)};
    }
    qCWarning(lcUi) << "every instance number is taken";
    return {};
}

int firstRunningInstance()
{
    for (int number = 0; number < kInstanceCount; ++number) {
        if (platform::NamedMutex::exists(instanceMutexName(number)))
            return number;
    }
    return -1;
}

} // namespace ui

namespace task {

using namespace ui;

CTaskZq_OpenGame::CTaskZq_OpenGame(CDlgMainUI &mainWindow)
    : ITaskMessage(&mainWindow, kTaskOpenGameStart, kTaskOpenGameRecord)
    , m_main(mainWindow)
    , m_answerWait(std::make_unique<QTimer>())
{
    m_answerWait->setSingleShot(true);
    QObject::connect(m_answerWait.get(), &QTimer::timeout, [this] { Stay(); });
}

CTaskZq_OpenGame::~CTaskZq_OpenGame() = default;

std::int32_t CTaskZq_OpenGame::OnTaskMessage(UINT id, WParam wParam, LParam lParam)
{
    const Hwnd self = m_main.hwnd();
    const int number = m_main.InstanceNumber();
    const bool requested = m_main.Context().commandLine().hasOpenGame();
    switch (id) {
    case kTaskOpenGameStart: {
        if (!requested)
            return 1;
        const int running = firstRunningInstance();
        if (running < 0)
            platform::postMessage(self, msgOf(kTaskReset), 0, 0);
        else
            Broadcast(running);
        return 1;
    }
    case kTaskOpenGameAfterInit:
        // Alone (or the lowest-numbered box by now), this box opens the game itself.
        if (requested && number >= 0 && firstRunningInstance() == number)
            platform::postMessage(self, msgOf(kTaskOpenGameSelf), WParam(number), LParam(self));
        return 1;
    case kTaskOpenGameAnswer:
        if (number >= 0 && wParam == WParam(number))
            platform::postMessage(Hwnd(lParam), msgOf(kTaskOpenGameHandOver), 0, LParam(self));
        return 1;
    case kTaskOpenGameSelf:
        platform::postMessage(self, msgOf(kTaskOpenGameAnswer), WParam(number), LParam(self));
        return 1;
    case kTaskOpenGameHandOver:
        HandOver(Hwnd(lParam));
        return 1;
    default:
        return 1;
    }
}

std::int32_t CTaskZq_OpenGame::OnTaskCommand(UINT id, const QString &text, Hwnd)
{
    if (id == kTaskOpenGameRecord)
        OpenHandedRecord(text);
    return 1;
}

void CTaskZq_OpenGame::Broadcast(int runningInstance)
{
    const platform::UINT message = m_main.Context().registeredMessages().openGame;
    // Until the running box answers, this box shows nothing: it closes as soon as it has.
    m_main.HoldBackShow(true);
    m_answerWait->start(kAnswerWaitMs);
    if (message == 0
        || !platform::postMessage(platform::kHwndBroadcast, message, WParam(runningInstance),
                                  LParam(m_main.hwnd()))) {
        qCWarning(lcUi) << "the open-game request could not be offered to the running box";
        Stay();
    }
}

void CTaskZq_OpenGame::HandOver(Hwnd runningBox)
{
    const Hwnd self = m_main.hwnd();
    if (runningBox == 0)
        return;
    // A box that answers after this one stopped waiting (it hung for a while) does not close it.
    if (runningBox != self && !m_answerWait->isActive()) {
        qCInfo(lcUi) << "a running box answered the open-game request too late; this box stays";
        return;
    }
    m_answerWait->stop();
    const QString record = handOverRecord(m_main.Context().settings().gameName());
    base::SendTaskCommand(runningBox, self, kTaskOpenGameRecord, record);
    // A main window's answer to a task command is not the task's, so the running box's window
    // tells whether it was still there to take the record.
    const bool taken = platform::windowOps::exists(runningBox);
    if (runningBox == self || !taken) {
        if (!taken)
            qCInfo(lcUi) << "the running box ended before it took the open-game request";
        m_main.HoldBackShow(false);
        return;
    }
    qCInfo(lcUi) << "the running box opens the game; this box closes";
    platform::postMessage(self, platform::kWmClose, 0, 0);
}

void CTaskZq_OpenGame::Stay()
{
    m_answerWait->stop();
    qCInfo(lcUi) << "no running box took the open-game request; this box stays";
    m_main.HoldBackShow(false);
}

void CTaskZq_OpenGame::OpenHandedRecord(const QString &text)
{
    platform::sendMessage(m_main.hwnd(), msgOf(kTaskReset), 0, 0);
    const json::Document handed = json::Document::parse(text);
    const QString address = handed.getDecoded(u"url"_s);
    if (address.isEmpty()) {
        qCDebug(lcUi) << "a handed-over open-game record names no address";
        return;
    }
    const QString token = m_main.PlayerToken();
    json::Document record = handed;
    record.set(u"cookie"_s, task::loginCookie(address, token), true);
    record.setNumber(u"groupid"_s, m_main.NextGroupId());
    record.set(u"token"_s, token);
    m_main.OpenRecordInTab(record.serialize());
}

} // namespace task
