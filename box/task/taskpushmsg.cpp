/*
 * Runs the notice pop-up's flow in both the pop-up and the main window, and picks the role on
 * every call from which owner interfaces m_owner implements, found by dynamic_cast. In a pop-up,
 * OnTaskMessage parses the notice record, hands the page its content, reports close and click
 * events, and on a click asks the main window to make room. The main window then posts kClick back
 * to the pop-up it noted through kRecordPopUp, and the pop-up sends a click record to the main
 * window as a kOpenTarget command. In the main window, OnTaskCommand passes that record to
 * OpenTarget, which opens only http and https addresses, on the home page or, for a game, in a tab
 * with a record from noticeGameRecord.
 */
#include "box/task/taskpushmsg.h"

#include "box/core/appcontext.h"
#include "box/core/json.h"
#include "box/task/accountids.h"
#include "box/task/taskgame.h"
#include "box/task/taskowner.h"

#include "platform/text.h"

#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcNoticeTask, "korvath.notice.task", QtInfoMsg)

using namespace Qt::StringLiterals;

namespace task {

using namespace push_ids;

namespace {

app::AppContext &context()
{
    return app::AppContext::instance();
}

// Maps the task id to its window message before posting and returns whether the post succeeded; w
// and l default to 0.
bool post(Hwnd window, UINT id, WParam w = 0, LParam l = 0)
{
    return platform::postMessage(window, base::taskMessage(id), w, l);
}

// The click target's kind: "1" opens a game, anything else a web page.
constexpr QStringView kGameTargetType = u"1";

} // namespace

// For taskId "7" the result is a serialized document with the single field taskid set to "7".
QString noticeEventBody(const QString &taskId)
{
    json::Document body;
    body.set(u"taskid"_s, taskId);
    return body.serialize();
}

bool isOpenableNoticeAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http"_s || scheme == u"https"_s);
}

QString noticeGameRecord(const QString &clickRecord, const QString &token, const QString &uid,
                         int groupId)
{
    const json::Document click = json::Document::parse(clickRecord);
    QString target = click.get(u"url"_s);
    // QString::replace swaps every "{uid}", so a target naming it twice gets uid twice.
    target.replace(u"{uid}"_s, uid);
    json::Document message;
    message.set(u"language"_s, click.get(u"language"_s), true);
    message.set(u"gameid"_s, click.get(u"gameid"_s), true);
    message.set(u"server"_s, click.get(u"server"_s), true);
    json::Document record;
    record.set(u"service_area"_s, click.get(u"service_area"_s), true);
    record.set(u"url"_s, target, true);
    record.set(u"gameid"_s, click.get(u"gameid"_s), true);
    record.set(u"language"_s, click.get(u"language"_s), true);
    record.set(u"gametype"_s, click.get(u"gametype"_s), true);
    record.set(u"type"_s, click.get(u"type"_s), true);
    // msginfo holds the nested message document as one serialized string, not as an object.
    record.set(u"msginfo"_s, message.serialize(), true);
    // The cookie is worked out from the target after "{uid}" has been replaced.
    record.set(u"cookie"_s, loginCookie(target, token), true);
    record.setNumber(u"groupid"_s, groupId);
    record.set(u"token"_s, token);
    return record.serialize();
}

CTaskPushMsg::CTaskPushMsg(platform::MessageWindow *owner)
    : ITaskMessage(owner, kOpenGameArgument, kOpenTarget)
    , m_owner(owner)
{
}

void CTaskPushMsg::Report(const QString &event, const QString &taskId)
{
    // The statistics hook is optional; when it is unset nothing is reported and no event body is
    // built.
    if (taskHooks().statistics)
        taskHooks().statistics(context(), event, noticeEventBody(taskId));
}

std::int32_t CTaskPushMsg::OnTaskMessage(UINT id, WParam wParam, LParam)
{
    // An owner may implement any subset of these interfaces; a branch whose interface is missing
    // does nothing and still returns 1.
    IMainOwner *main = dynamic_cast<IMainOwner *>(m_owner);
    INoticeWindow *notice = dynamic_cast<INoticeWindow *>(m_owner);
    IPageOwner *page = dynamic_cast<IPageOwner *>(m_owner);
    switch (id) {
    case kOpenGameArgument:
        // In the pop-up, the page's open-game text goes to the main window as a kOpenTarget
        // command, so OpenTarget handles it like a click record.
        if (notice)
            base::SendTaskCommand(notice->NoticeMainWindow(), m_owner->hwnd(), kOpenTarget,
                                  context().callState().openGameArgument);
        return 1;
    case kMakeRoom:
        if (main) {
            // Only after room is made is kClick posted to the pop-up recorded by kRecordPopUp;
            // this is the second half of the handshake kClickAsked starts.
            main->MakeRoomForNotice();
            post(context().pendingNotice().popUp(), kClick);
        }
        return 1;
    case kRecordPopUp:
        if (main)
            context().pendingNotice().setPopUp(Hwnd(wParam));
        return 1;
    default:
        break;
    }
    // Every id past the first switch needs the notice window, so a main window answers them with 1
    // and does nothing.
    if (notice == nullptr)
        return 1;
    // The record is parsed afresh on each message, so each message sees the pop-up's current
    // record text.
    const json::Document record = json::Document::parse(notice->NoticeRecordText());
    const QString taskId = record.get(u"taskid"_s);
    // An empty gourl means the notice has no target: the page gets an arrow cursor, and neither
    // click message goes further.
    const bool hasTarget = !record.get(u"gourl"_s).isEmpty();
    switch (id) {
    case kGiveContent: {
        json::Document content;
        content.set(u"txt"_s, record.get(u"text"_s));
        content.set(u"picture"_s, record.get(u"picture"_s));
        content.set(u"type"_s, record.get(u"type"_s));
        content.set(u"mouse"_s, hasTarget ? u"hand"_s : u"arrow"_s);
        // The notice's texts are data: the bridge quotes them into the call, never as script.
        if (page && !page->RunCall(context().callState().callback, content.serialize()))
            qCDebug(lcNoticeTask) << "the notice page's content call was refused";
        return 1;
    }
    case kCloseByPage:
        // The close is reported before CloseNotice, while the record's task id is still at hand.
        Report(u"closepopup"_s, taskId);
        notice->CloseNotice();
        return 1;
    case kClickAsked:
        if (hasTarget)
            post(notice->NoticeMainWindow(), kMakeRoom);
        return 1;
    case kClick: {
        if (!hasTarget)
            return 1;
        Report(u"clickpopup"_s, taskId);
        json::Document click;
        // The record's gamename becomes service_area, and gametype is always "login", whatever the
        // notice says.
        click.set(u"service_area"_s, record.get(u"gamename"_s));
        click.set(u"url"_s, record.get(u"gourl"_s));
        click.set(u"gameid"_s, record.get(u"gameid"_s));
        click.set(u"language"_s, record.get(u"language"_s));
        click.set(u"server"_s, record.get(u"server"_s));
        click.set(u"gametype"_s, u"login"_s);
        click.set(u"type"_s,
                  record.get(u"m_addrestpye"_s) == kGameTargetType ? u"game"_s : u"web"_s);
        base::SendTaskCommand(notice->NoticeMainWindow(), m_owner->hwnd(), kOpenTarget,
                              click.serialize());
        notice->CloseNotice();
        return 1;
    }
    default:
        return 1;
    }
}

std::int32_t CTaskPushMsg::OnTaskCommand(UINT id, const QString &text, Hwnd)
{
    // Commands are handled only in the main window; a pop-up answers 1 to them all.
    if (dynamic_cast<IMainOwner *>(m_owner) == nullptr)
        return 1;
    if (id == kNoticeAnswer) {
        context().pendingNotice().setText(text);
        // The pending notice is shown later from the message loop by kShowPendingNotice, not
        // within this call.
        post(m_owner->hwnd(), kShowPendingNotice);
        return 1;
    }
    if (id != kOpenTarget)
        return 1;
    return OpenTarget(text);
}

std::int32_t CTaskPushMsg::OpenTarget(const QString &text)
{
    // OnTaskCommand has already checked the cast, so it cannot yield null here.
    IMainOwner &main = *dynamic_cast<IMainOwner *>(m_owner);
    const json::Document click = json::Document::parse(text);
    const QString target = click.get(u"url"_s);
    // A notice names any address; only web addresses are opened, nothing else is started.
    QString checked = target;
    checked.replace(u"{uid}"_s, u"0"_s);
    if (!isOpenableNoticeAddress(checked)) {
        qCWarning(lcNoticeTask) << "refused to open a notice target that is no web address:"
                                << target.left(200);
        return 0;
    }
    // Every type other than "game" goes to the home page, with the target still holding any
    // "{uid}" placeholder.
    if (click.get(u"type"_s) != u"game"_s) {
        const Hwnd home = main.HomePageWindow();
        if (home == 0) {
            qCDebug(lcNoticeTask) << "no home page window for the notice's page";
            return 0;
        }
        base::SendTaskCommand(home, m_owner->hwnd(), ids::kOpenWebAddress, target);
        return 1;
    }
    QString uid = context().pendingNotice().playerId();
    // The player id comes from the pending notice first; only when it is empty is the call state's
    // base64 uid decoded.
    if (uid.isEmpty())
        uid = platform::text::base64DecodeText(context().callState().uid);
    // The tab record is sent to this same window, and each game click takes a new group id.
    base::SendTaskCommand(m_owner->hwnd(), m_owner->hwnd(), ids::kOpenInTab,
                          noticeGameRecord(text, main.PlayerToken(), uid, main.NextGroupId()));
    return 1;
}

// Called for the main window and for each pop-up; the same class serves both roles.
void InstallPushTask(platform::MessageWindow *owner)
{
    // The registry owns the task; it goes with its window.
    (new CTaskPushMsg(owner))
        ->RegisterTaskRanges(kOpenGameArgument, kClick, kNoticeAnswer, kOpenTarget);
}

} // namespace task
