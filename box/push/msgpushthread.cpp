/*
 * Checks the pending notice on the calling thread and opens its pop-up, unless there is no notice
 * or the notice's game is being played.
 */
#include "box/push/msgpushthread.h"

#include "box/push/dlgmsgpush.h"
#include "box/push/noticerecord.h"
#include "box/push/pushlog.h"

#include "box/core/appcontext.h"
#include "box/task/taskowner.h"

#include "platform/msg/msg.h"

namespace push {

CMsgPushThread::CMsgPushThread(task::IMainOwner &main, const QString &token, const QString &notice)
{
    const std::optional<QString> record = buildNoticeRecord(notice);
    if (!record) {
        qCDebug(lcPush) << "no notice waiting";
        return;
    }
    if (alreadyPlaying(*record, main.PlayingGames())) {
        qCInfo(lcPush) << "a notice about a game being played is not shown";
        return;
    }
    m_shown = CDlgMsgPush::Open(*record, token) != nullptr;
}

void ShowPendingNotice(task::IMainOwner &main)
{
    app::AppContext &context = main.MainContext();
    // A temporary: the pop-up that Open creates is not kept by this object, which ends with the
    // statement.
    CMsgPushThread(main, main.PlayerToken(), context.pendingNotice().text());
}

} // namespace push
