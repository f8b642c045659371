#pragma once

// The page host: a browser view that lives in a dialog like a control (`CQdvHtmlView`), the view
// used by the patcher with its `window.external` table (`CDemoView`), and the address of the
// patch page.

#include "patcher/patchstate.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <string>

class QWebChannel;

namespace patcher {

// The calls the patch page can make on window.external (texts arrive as UTF-8).
class IPageCalls
{
public:
    virtual ~IPageCalls() = default;
    virtual void WobbleWnd() = 0;
    virtual void OnSmall() = 0;
    virtual void OnClose() = 0;
    virtual void StartGame(const std::string &text) = 0;
    virtual void MoveWnd(const std::string &text) = 0;
    virtual void SetVersion(const std::string &text) = 0;
    virtual void OpenURL(const std::string &url) = 0;
    virtual void clearCache() = 0;
    virtual void selectserver() = 0;
};

// The game's web host (scheme and host): the "patcherweb" key of the hosts file, else the
// build's value.
std::string webHost();

// The browser page with the host's answers to script message boxes.
class HostPage final : public QWebEnginePage
{
    Q_OBJECT
public:
    explicit HostPage(QObject *parent);
    void setMessageCaption(const std::string &caption) { m_caption = caption; }

protected:
    void javaScriptAlert(const QUrl &origin, const QString &message) override;
    bool javaScriptConfirm(const QUrl &origin, const QString &message) override;

private:
    std::string m_caption;
};

class CQdvHtmlView : public QWebEngineView
{
    Q_OBJECT
public:
    explicit CQdvHtmlView(QWidget *parent);
    ~CQdvHtmlView() override;

    // Puts the view in place of the placeholder (its geometry enlarged by a client edge on every
    // side), deletes the placeholder and runs the initial update. False when there is no
    // placeholder.
    bool CreateFromStatic(QWidget *placeholder);

    // Calls a script function of the document with text arguments. done(false) when no
    // document was stored yet or the page lacks the function; a function that throws gets a
    // message box. done runs on the UI thread once the call returned.
    void CallPageFunction(const std::string &name, const QStringList &arguments,
                          std::function<void(bool)> done = {});

    void setMessageCaption(const std::string &caption);
    void setContextMenuMode(int mode) { m_contextMenuMode = mode; }
    bool hasDocument() const { return m_haveDocument; }

protected:
    virtual void OnInitialUpdate() { }
    void contextMenuEvent(QContextMenuEvent *event) override;

    HostPage *m_page = nullptr;
    bool m_haveDocument = false;
    bool m_pageChecked = false;

private:
    int m_contextMenuMode = 1;
};

// Whether url's origin (scheme, host and port) is the game's web host's: only the patch page
// may drive the patcher.
bool isPatchPageOrigin(const QUrl &url);

// The script-side face of IPageCalls: one slot per name of window.external. It answers only a
// document of the patch page's origin; calls from any other document (a page reached by a
// redirect or a link) are refused and logged.
class ExternalBridge final : public QObject
{
    Q_OBJECT
public:
    ExternalBridge(IPageCalls &calls, const QWebEnginePage &page, QObject *parent);

    Q_INVOKABLE void WobbleWnd();
    Q_INVOKABLE void OnSmall();
    Q_INVOKABLE void OnClose();
    Q_INVOKABLE void StartGame(const QString &text);
    Q_INVOKABLE void MoveWnd(const QString &text);
    Q_INVOKABLE void SetVersion(const QString &text);
    Q_INVOKABLE void OpenURL(const QString &url);
    Q_INVOKABLE void clearCache();
    Q_INVOKABLE void selectserver();

private:
    bool fromPatchPage(const char *call) const;

    IPageCalls &m_calls;
    const QWebEnginePage &m_page;
};

class CDemoView final : public CQdvHtmlView
{
    Q_OBJECT
public:
    // onPageChecked runs once the first document passed the page check.
    CDemoView(QWidget *parent, IPageCalls &calls, PatchState &state);

protected:
    void OnInitialUpdate() override;

private:
    void onLoadFinished();

    PatchState &m_state;
    ExternalBridge *m_bridge = nullptr;
    QWebChannel *m_channel = nullptr;
};

} // namespace patcher
