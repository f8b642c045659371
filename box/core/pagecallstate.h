#pragma once

#include "platform/msg/msg.h"

#include <QString>

#include <cstdint>
#include <deque>

// Where a page call parks its argument for the task that handles it. One per process, held by
// the application context; each slot is overwritten by the next call of its kind.
class CPageCallState final
{
public:
    QString type;
    QString username;
    QString pwd;
    QString remember;
    QString automatic;
    QString serviceArea; // current server
    QString newAltAccountDescription;
    QString callback;
    // The upgrade page's and the about page's callbacks have slots of their own: the dialogs
    // answer them after other pages may have called.
    QString changeLogCallback;
    QString aboutCallback;
    platform::Hwnd loginWindow = 0;
    QString uid;
    QString token;
    bool closeFlag = false;
    bool loginSeen = false;
    bool freeUser = false;
    QString altAccountCallback;
    QString gameListCallback;
    QString gameListDeletion;
    QString altUsername;
    QString altServiceArea;
    QString discription;
    QString altPwd;
    QString altType;
    bool firstGames = true;
    QString firstGamesText;
    QString serverChoiceAddress;
    QString serverChoiceDetails;
    QString currentGameId;
    QString currentLanguage;
    QString gameMessage;
    // The login result, the exe-game argument and the remote-token text share this slot.
    QString loginText;
    QString openGameArgument;
    QString mainMessageCallback;
    QString smallListCallback;
    QString runningListCallback;
    QString deleteAccountText;
    QString tokenOfRemoteCallback;
    std::int32_t multiOpenCount = 0;
};

// The local-storage page call's arguments queue up here; the handler takes the oldest.
class CPendingArguments final
{
public:
    void push(const QString &text) { m_queue.push_back(text); }
    // The oldest argument, or an empty text when none is waiting.
    QString take()
    {
        if (m_queue.empty())
            return QString();
        QString text = m_queue.front();
        m_queue.pop_front();
        return text;
    }
    bool empty() const { return m_queue.empty(); }
    std::size_t size() const { return m_queue.size(); }

private:
    std::deque<QString> m_queue;
};
