/*
 * Prepares a web view for the box. The constructor records the dialog-look and hide-menu flags and
 * creates the external object, and attach applies those flags to a view.
 */
#include "box/browser/browsersite.h"

#include "box/browser/browserexternal.h"

#include <QWebEngineSettings>
#include <QWebEngineView>

namespace base {

CBrowserSite::CBrowserSite(IBrowserVirtrulBase *browser, bool dialogLook, bool hideMenu,
                           QObject *parent)
    : QObject(parent)
    , m_external(new IBrowserExternal(browser, this))
    , m_dialogLook(dialogLook)
    , m_hideMenu(hideMenu)
{
}

bool CBrowserSite::attach(QWebEngineView *view)
{
    if (!view)
        return false;
    view->setContextMenuPolicy(m_hideMenu ? Qt::NoContextMenu : Qt::DefaultContextMenu);
    // Only the dialog look touches page settings; otherwise the scroll bars keep their default.
    if (m_dialogLook)
        view->page()->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    return true;
}

} // namespace base
