#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QNetworkCookie;
class QWebEngineCookieStore;

namespace base {

// The user's cookie jar of the in-process engine: the system engine's cookies are shared by every
// process of the user, so each process loads the jar file into its view's cookie store and writes
// every persistent cookie the store adds or removes back to it, under a lock. Session cookies
// stay in the process. The file is the user's alone (mode 0600).
class CookieJar final : public QObject
{
    Q_OBJECT
public:
    // Connects the store to the jar file at path and loads it; a store already attached to that
    // path is left as it is (one jar per process's profile).
    static void attach(QWebEngineCookieStore *store, const QString &path);

    // The jar file's cookies, one raw Set-Cookie form per key; empty when absent or unreadable.
    static QMap<QString, QByteArray> read(const QString &path);

private:
    CookieJar(QWebEngineCookieStore *store, const QString &path);
    void load();
    void added(const QNetworkCookie &cookie);
    void removed(const QNetworkCookie &cookie);
    // Read, change and write the file under the lock; false when it could not be written.
    bool update(const std::function<bool(QMap<QString, QByteArray> &)> &change);

    QPointer<QWebEngineCookieStore> m_store;
    QString m_path;
};

} // namespace base
