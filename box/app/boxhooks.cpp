#include "box/app/boxhooks.h"

#include "box/app/pagelauncher.h"
#include "box/browser/browserinterface.h"
#include "box/core/appcontext.h"
#include "box/dlg/dlgpopupweb.h"
#include "box/launcher/pingback.h"
#include "box/ui/dlgmainui.h"

namespace app {

void InstallBoxHooks()
{
    dlg::InstallPopUpHooks();
    base::browserHooks().sendStatistics
        = [](AppContext &context, const QString &event, const QString &params) {
              launcher::SendPingback(context.settings(), false, event, params);
          };
    ui::uiHooks().openPage = [](const ui::PageOpen &open) {
        AppContext &context = AppContext::instance();
        PageOwner owner;
        owner.window = open.mainWindow;
        owner.mainUser = context.callState().username;
        owner.mainToken = context.callState().token;
        TabOpenRequest request;
        request.tabId = open.tabId;
        request.address = open.address;
        return launchPageProcess(context, owner, request);
    };
}

} // namespace app
