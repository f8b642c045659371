#pragma once

#include "box/task/taskmessage.h"

#include <QString>

// The notice pop-up's task (1081-1088): in the pop-up it gives the notice page its content and
// turns a click into a request to the main window; in the main window it makes room for the
// notice's target and opens it.
namespace task {

using base::Hwnd;
using base::LParam;
using base::UINT;
using base::WParam;

namespace push_ids {
constexpr UINT kOpenGameArgument = 1081; // pop-up: the page's open-game text to the main window
constexpr UINT kMakeRoom = 1082;         // main window: tips and modal dialogs close
constexpr UINT kRecordPopUp = 1083;      // main window: wParam is the open pop-up
constexpr UINT kGiveContent = 1084;      // pop-up: the page's content call
constexpr UINT kCloseByPage = 1085;      // pop-up: the page's close
constexpr UINT kClickAsked = 1086;       // pop-up: the page reported a click
constexpr UINT kClick = 1087;            // pop-up: room is made, open the target
constexpr UINT kOpenTarget = 1088;       // copy-data to the main window: the click record
// Copy-data to the main window: a notice answer fetched in another box process (where the login
// ran); it becomes the pending notice.
constexpr UINT kNoticeAnswer = 1081;
// The main window's task that shows the pending notice (message 2153).
constexpr UINT kShowPendingNotice = 1119;
} // namespace push_ids

// What the task asks of the notice pop-up. The pop-up is also an IPageOwner (its page's calls).
class INoticeWindow
{
public:
    virtual ~INoticeWindow() = default;

    // The notice record (JSON) the pop-up shows.
    virtual QString NoticeRecordText() const = 0;
    // Closes the pop-up unless it is already closing.
    virtual void CloseNotice() = 0;
    // The main window the pop-up reports to.
    virtual Hwnd NoticeMainWindow() const = 0;
};

// The statistics body of a notice's events: {"taskid": id}.
QString noticeEventBody(const QString &taskId);

// Whether a notice's click target may be opened: http and https addresses only.
bool isOpenableNoticeAddress(const QString &address);

// The record the main window opens in a tab for a game notice's click record (copy-data 1186
// text): the login cookie of the game's site, "{uid}" in the target replaced by uid.
QString noticeGameRecord(const QString &clickRecord, const QString &token, const QString &uid,
                         int groupId);

class CTaskPushMsg final : public base::ITaskMessage
{
public:
    explicit CTaskPushMsg(platform::MessageWindow *owner);

    std::int32_t OnTaskMessage(UINT id, WParam wParam, LParam lParam) override;
    std::int32_t OnTaskCommand(UINT id, const QString &text, Hwnd sender) override;

private:
    void Report(const QString &event, const QString &taskId);
    std::int32_t OpenTarget(const QString &text);

    platform::MessageWindow *m_owner;
};

// Registers the task in the main window or a pop-up: each id runs in whichever window it reaches
// (1082, 1083 and 1088 do their work in the main window, the others in a pop-up).
void InstallPushTask(platform::MessageWindow *owner);

} // namespace task
