#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace base {

class IBrowserVirtrulBase;

// What the page sees as window.external: one script function per name of the browser's call
// table, each forwarding its arguments (type and value) over the web channel to call().
class IBrowserExternal final : public QObject
{
    Q_OBJECT
public:
    explicit IBrowserExternal(IBrowserVirtrulBase *browser, QObject *parent = nullptr);

    // The document-creation script that defines window.external with exactly these names.
    static QString shimScript(const QStringList &names);

    // Arguments in the order the page wrote them: texts, numbers, booleans; null for any other.
    Q_INVOKABLE void call(const QString &name, const QVariantList &args);
    // The page's window.close(): always reaches the owner, whatever the engine's own rule on
    // which windows a script may close.
    Q_INVOKABLE void close();
    void setCloseHandler(std::function<void()> handler) { m_closeHandler = std::move(handler); }

private:
    IBrowserVirtrulBase *m_browser;
    std::function<void()> m_closeHandler;
};

} // namespace base
