#pragma once

#include "box/core/threadbase.h"

#include "platform/msg/msg.h"

#include <QString>

namespace ui {

// Where a tab's icon comes from: "http://" + the address the page gave (the home tab's address is
// used as it is), or the favicon of the game's site on the publisher's web host when the page
// gave none.
QString tabIconAddress(const QString &given, bool homeTab, const QString &webHost);
// The icon file of a tab: the temp folder under the application data folder, the tab's key and
// ".ico".
QString tabIconFile(const QString &tabKey);

// Fetches a tab's icon on its own thread (fire and forget) and posts the file to the main window
// as task 1115 when it holds an image. A file that is there but no image is replaced; a download
// that is no image is not kept.
class CIconDownLoadTask final : public base::thread_base
{
public:
    CIconDownLoadTask(platform::Hwnd mainWindow, int tabId, const QString &address,
                      const QString &file);
    ~CIconDownLoadTask() override;

    // Runs the fetch now, on the calling thread; true when the file holds an image.
    bool Fetch();

protected:
    void Run() override;

private:
    platform::Hwnd m_mainWindow;
    int m_tabId;
    QString m_address;
    QString m_file;
};

} // namespace ui
