#pragma once

#include <QObject>
#include <QPointer>

class QWebEngineView;

namespace base {

class IBrowserExternal;
class IBrowserVirtrulBase;

// Customises one view for the box: the context-menu rule of the "msmenu" flag, the dialog look
// (no scroll bars), and the external object it hands to the page. A page's requests to move or
// resize the window are never acted on: the site does not connect them.
class CBrowserSite final : public QObject
{
public:
    CBrowserSite(IBrowserVirtrulBase *browser, bool dialogLook, bool hideMenu,
                 QObject *parent = nullptr);

    // Applies the rules to the view; false when there is no view.
    bool attach(QWebEngineView *view);
    IBrowserExternal *external() const { return m_external; }
    bool dialogLook() const { return m_dialogLook; }

private:
    IBrowserExternal *m_external;
    bool m_dialogLook;
    bool m_hideMenu;
};

} // namespace base
