#pragma once

#include "box/browser/browserinterface.h"

#include <QPointer>
#include <QString>

#include <memory>

class QWebEngineNewWindowRequest;
class QWebEnginePage;
class QWebEngineView;
class QWebChannel;

namespace base {

class CBrowserSite;

// The in-process engine: a Qt WebEngine view, child of the owner window, whose page sees the
// browser's call table as window.external. The event handlers below do nothing here; the page
// specialisation (CBrowserGame) reacts to them.
class IBrowserBase : public IBrowserVirtrulBase
{
public:
    IBrowserBase();
    ~IBrowserBase() override;

    bool create(QWidget *parent, platform::Hwnd owner, bool noScroll, bool visible) override;
    void destroy() override;
    QWidget *windowHandle() const override;
    void goBack() override;
    void refresh() override;
    void navigate(const QString &address, bool keepCache) override;
    bool executeScript(const QString &script) override;
    bool attachSite() override;
    QObject *dispatchObject() const override;
    void setCookies(const QString &definition) override;
    // The page's own sound (the engine's audio mute of the view's page).
    void setMute(bool mute) override;

    // The page of the view (nullptr before create); a new window request is opened in it.
    QWebEnginePage *page() const;
    bool documentLoaded() const { return m_documentLoaded; }
    // The user's cookie jar file, shared by the box's processes.
    static QString cookieJarPath(app::AppContext &context);

protected:
    void onPageCall() override { m_documentLoaded = true; }
    virtual void onDocumentComplete(const QString &) { }
    virtual void onNewWindow(QWebEngineNewWindowRequest &) { }
    virtual void onWindowClosing() { }
    virtual void onTitleChange(const QString &) { }
    virtual void onCanGoBackChange(bool) { }

private:
    void connectEvents();

    QPointer<QWebEngineView> m_view;
    std::unique_ptr<CBrowserSite> m_site;
    std::unique_ptr<QWebChannel> m_channel;
    bool m_documentLoaded = false;
    bool m_counted = false;
};

} // namespace base
