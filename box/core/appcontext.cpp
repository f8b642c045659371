#include "box/core/appcontext.h"

#include "box/core/appids.h"
#include "platform/msg/atoms.h"

namespace app {

void InstanceMarkers::release()
{
    mainUi.reset();
    upgrade.reset();
}

void RegisteredMessages::registerAll()
{
    questIndex = platform::registerWindowMessage(kMessageQuestIndex.toString());
    openGame = platform::registerWindowMessage(kMessageOpenGame.toString());
}

AppContext::AppContext()
    : m_settings(m_commandLine)
{
}

AppContext &AppContext::instance()
{
    // Never destroyed: worker threads may still reach it while the process ends.
    static AppContext *const context = new AppContext;
    return *context;
}

} // namespace app
