#pragma once

#include "platform/msg/msg.h"

#include <QString>
#include <QStringView>

#include <cstdint>

namespace app {

class AppContext;
class CommandLine;

// What a caller fills to open a page in a new page process (one tab).
struct TabOpenRequest
{
    int groupId = 0;
    int tabId = 0;
    bool frame = false;
    bool smallUser = false;
    QString *result = nullptr; // receives the rendered command line when set
    QString address;
    QString gameName;
    QString pageGameId;
    QString extraCookies;
    QString gameType;
    QString gameMessage;
    QString loginText;
    QString cookieFolder;
};

// The window that launches the page and the main account it speaks for.
struct PageOwner
{
    platform::Hwnd window = 0;
    QString mainUser;
    QString mainToken;
};

// The cookie definition handed to a page process.
QString cookieDefinition(AppContext &context, const QString &pageGameId,
                         const QString &extraCookies);

// Fills the child switch set for the request and renders it; the rendered text also goes to
// request.result when that is set.
QString renderPageCommandLine(AppContext &context, const PageOwner &owner,
                              const TabOpenRequest &request);

// Starts program with the rendered parameters without waiting; the secret switch values go to
// the child through a private file, never on its command line. The child's id goes to *pid.
// False when nothing started (not reported further).
bool startPageProcess(const QString &program, const QString &parameters, bool show,
                      std::int64_t *pid = nullptr);

// Children of this process are shown when the main window named by its own --MAINWINDOW is
// visible; a main process has none, so its children start hidden.
bool showChildPages(const CommandLine &commandLine);

// The command-line half of opening a tab: renders the request and starts this executable again
// with it; false when it did not start. The tab record and the tab icon are the tab container's
// part.
bool launchPageProcess(AppContext &context, const PageOwner &owner, const TabOpenRequest &request);

} // namespace app
