#pragma once

#include "box/browser/cefcontract.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QWebChannel;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineNewWindowRequest;
class QWebEngineView;
class QWidget;

namespace cefsimple {

// What the page's script functions call through the web channel: one description per call.
class CallSink final : public QObject
{
    Q_OBJECT
public:
    explicit CallSink(QObject *parent)
        : QObject(parent)
    {
    }
    Q_INVOKABLE void call(const QString &description);

signals:
    void called(const QString &description);
};

// One browser: a view inside the label window's widget, its page and the channel of the shim.
class Browser final : public QObject
{
    Q_OBJECT
public:
    Browser(int instance, cef::LabelHandle label, QWidget *labelWidget, bool noScroll, bool visible,
            QString script);
    ~Browser() override;

    int instance() const { return m_instance; }
    cef::LabelHandle label() const { return m_label; }
    bool isCreated() const { return m_page != nullptr; }
    bool hasDocument() const { return m_hasDocument; }
    QWebEnginePage *page() const { return m_page; }

    // Makes the page on the given profile and reports the browser created (3610).
    void finishCreate(QWebEngineProfile *profile, bool muted);
    bool navigate(const QString &address, bool keepCache);
    void goBack();
    void refresh();
    bool runScript(const QString &script);
    void setMuted(bool muted);

private:
    std::int64_t notify(std::uint32_t msg, const QString &text);
    void onNewWindow(QWebEngineNewWindowRequest &request);

    int m_instance;
    cef::LabelHandle m_label;
    QPointer<QWidget> m_labelWidget;
    QPointer<QWebEngineView> m_view;
    QWebEnginePage *m_page = nullptr;
    bool m_noScroll;
    bool m_hasDocument = false;
    QString m_script;
};

// Drops the views of closed browsers that are still unloading their pages; at shutdown they
// must go before the profiles their pages use.
void dropClosingViews();

} // namespace cefsimple
