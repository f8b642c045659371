/*
 * Builds and starts the process for one page tab. renderPageCommandLine clears the child switch
 * set held in the context's CommandLine. It refills that set from the request, the owner, the
 * settings and cookieDefinition, then renders it. startPageProcess moves the secret switch values
 * into a hand-over file, names that file in the child's environment and starts the program.
 * launchPageProcess chains the two with this executable, and because the child set is shared, each
 * render replaces the one before.
 */
#include "box/app/pagelauncher.h"

#include "box/core/appcontext.h"
#include "box/core/appids.h"
#include "box/core/applog.h"
#include "box/core/childsecrets.h"
#include "box/core/publisherhosts.h"
#include "platform/folders.h"
#include "platform/msg/windowops.h"
#include "platform/process.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace app {
namespace {

// The child set uses switch names without their leading "--".
QString key(QStringView switchName)
{
    // Drops the first two characters: "--URL" gives "URL".
    return switchName.sliced(2).toString();
}

// The ANSI round trip the page launcher puts its texts through.
QString throughAnsi(const QString &text)
{
    // Both the parameters and the program path pass through this round trip, so the child gets
    // only what the ANSI conversion carries.
    return platform::text::fromAnsi(platform::text::toAnsi(text));
}

} // namespace

QString cookieDefinition(AppContext &context, const QString &pageGameId,
                         const QString &extraCookies)
{
    BoxSettings &settings = context.settings();
    QString cookie = u"cookie=http://"_s + cookieDomain() + u";vlm_sp_promote=player_"_s
        + platform::sysinfo::boxVersion() + u'_' + settings.channel() + u'_' + settings.gameId()
        + u'_' + pageGameId + u';';
    if (!extraCookies.isEmpty())
        cookie += extraCookies;
    return cookie;
}

QString renderPageCommandLine(AppContext &context, const PageOwner &owner,
                              const TabOpenRequest &request)
{
    CommandLine &cl = context.commandLine();
    BoxSettings &settings = context.settings();
    const QString cookies = cookieDefinition(context, request.pageGameId, request.extraCookies);

    // Clearing first keeps the switches of an earlier request out of this child.
    cl.clearChild();
    cl.setChild(key(kSwLg), context.language().code());
    cl.setChild(key(kSwGroupId), QString::number(request.groupId));
    cl.setChild(key(kSwGameId), request.pageGameId);
    // Flag switches carry an empty value, because only their presence counts; runBox's hasGamePage
    // sees this switch and runs the page-process role.
    cl.setChild(key(kSwGamePage), QString());
    // The MS switches are added only when the setting is off, so a child that sees them hides
    // those parts.
    if (!settings.showMs())
        cl.setChild(key(kSwMs), QString());
    if (!settings.showMsMenu())
        cl.setChild(key(kSwMsMenu), QString());
    cl.setChild(key(kSwUrl), request.address);
    cl.setChild(key(kSwMainWindow), QString::number(owner.window));
    cl.setChild(key(kSwTabId), QString::number(request.tabId));
    cl.setChild(key(kSwGameType), request.gameType);
    cl.setChild(key(kSwGameName), request.gameName);
    cl.setChild(key(kSwMainUser), owner.mainUser);
    cl.setChild(key(kSwMainToken), owner.mainToken);
    // Optional switches are left out when empty rather than passed with an empty value.
    if (!request.cookieFolder.isEmpty())
        cl.setChild(key(kSwCefCookiePath), request.cookieFolder);
    if (!cookies.isEmpty())
        cl.setChild(key(kSwCookies), cookies);
    if (!request.gameMessage.isEmpty())
        cl.setChild(key(kSwMsgInfo), request.gameMessage);
    if (!request.loginText.isEmpty())
        cl.setChild(key(kSwLoginJson), request.loginText);
    if (request.frame)
        cl.setChild(key(kSwFrame), QString());
    if (request.smallUser)
        cl.setChild(key(kSwSmallUser), QString());
    cl.setChild(key(kSwBoxType), settings.boxTypeName());

    const QString rendered = cl.buildChild();
    // result is a caller-owned pointer; it receives a copy of the rendered text.
    if (request.result)
        *request.result = rendered;
    return rendered;
}

bool startPageProcess(const QString &program, const QString &parameters, bool show,
                      std::int64_t *pid)
{
    Q_UNUSED(show); // a page window shows itself when its main window lets it
    // handOverSecrets splits the secret values off the parameters. When it cannot, nothing starts
    // and false is returned.
    const std::optional<HandOver> handOver = handOverSecrets(throughAnsi(parameters));
    if (!handOver) {
        qCWarning(lcApp) << "page process not started: its secrets cannot be handed over";
        return false;
    }
    QList<std::pair<QString, QString>> environment;
    // The child gets the hand-over variable only when there is a file to name.
    if (!handOver->file.isEmpty())
        environment.append({kHandOverVariable.toString(), handOver->file});
    const bool started = platform::process::startProgramWithEnvironment(
        throughAnsi(program), handOver->parameters, environment, pid);
    if (!started) {
        qCDebug(lcApp) << "page process did not start:" << program;
        // A child that never started will not read the hand-over file, so the file is removed
        // here.
        if (!handOver->file.isEmpty())
            QFile::remove(handOver->file);
    }
    return started;
}

bool showChildPages(const CommandLine &commandLine)
{
    // A process started without --MAINWINDOW reads 0 here, so its children start hidden.
    const platform::Hwnd mainWindow = commandLine.mainWindow();
    return mainWindow != 0 && platform::windowOps::isVisible(mainWindow);
}

bool launchPageProcess(AppContext &context, const PageOwner &owner, const TabOpenRequest &request)
{
    const QString parameters = renderPageCommandLine(context, owner, request);
    // No pid is asked for; the child's id is not kept.
    return startPageProcess(platform::folders::executablePath(), parameters,
                            showChildPages(context.commandLine()));
}

} // namespace app
