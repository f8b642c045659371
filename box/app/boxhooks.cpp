#include "box/app/boxhooks.h"

#include "box/browser/browserinterface.h"
#include "box/core/appcontext.h"
#include "box/dlg/dlgpopupweb.h"
#include "box/launcher/pingback.h"

namespace app {

void InstallBoxHooks()
{
    dlg::InstallPopUpHooks();
    base::browserHooks().sendStatistics
        = [](AppContext &context, const QString &event, const QString &params) {
              launcher::SendPingback(context.settings(), false, event, params);
          };
}

} // namespace app
