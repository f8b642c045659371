/*
 * Mirrors the persistent cookies of a QWebEngineCookieStore into a file with one raw Set-Cookie
 * line per cookie, keyed by name, domain and path. attach makes a jar as a child of the store and
 * loads the file into it. After that, the store's cookieAdded and cookieRemoved signals reach
 * added and removed. Both go through update, which re-reads the file under a lock file, applies
 * the change and rewrites the file as a whole. Because the file is re-read before each change,
 * lines written by other processes sharing the file are kept.
 */
#include "box/browser/cookiejar.h"

#include "box/browser/scriptbridge.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QNetworkCookie>
#include <QSaveFile>
#include <QUrl>
#include <QWebEngineCookieStore>

using namespace Qt::StringLiterals;

namespace base {
namespace {

// Both load and update give up after this wait and skip their work rather than block.
constexpr int kLockWaitMs = 5000;

// Two cookies that differ only in value share a key, so the newer one replaces the older. For
// example, cookie "sid" for ".example.com" on "/" gives "sid\t.example.com\t/".
QString keyOf(const QNetworkCookie &cookie)
{
    return QString::fromUtf8(cookie.name()) + u'\t' + cookie.domain() + u'\t' + cookie.path();
}

bool expired(const QNetworkCookie &cookie)
{
    // A session cookie never counts as expired here; a persistent one expires at or before the
    // current UTC time.
    return !cookie.isSessionCookie() && cookie.expirationDate() <= QDateTime::currentDateTimeUtc();
}

QMap<QString, QByteArray> parseJar(const QByteArray &bytes)
{
    QMap<QString, QByteArray> jar;
    // Each line is parsed on its own. Lines that yield no cookie or several are dropped, as are
    // session and expired cookies. The empty piece after a final newline yields no cookie, so it
    // is skipped. When a key repeats, the later line wins.
    const QList<QByteArray> lines = bytes.split('\n');
    for (const QByteArray &line : lines) {
        const QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(line);
        if (cookies.size() != 1 || cookies.front().isSessionCookie() || expired(cookies.front()))
            continue;
        jar.insert(keyOf(cookies.front()), cookies.front().toRawForm(QNetworkCookie::Full));
    }
    return jar;
}

} // namespace

// The store is the QObject parent, so the jar is deleted together with its store.
CookieJar::CookieJar(QWebEngineCookieStore *store, const QString &path)
    : QObject(store)
    , m_store(store)
    , m_path(path)
{
    connect(store, &QWebEngineCookieStore::cookieAdded, this, &CookieJar::added);
    connect(store, &QWebEngineCookieStore::cookieRemoved, this, &CookieJar::removed);
}

void CookieJar::attach(QWebEngineCookieStore *store, const QString &path)
{
    // A null store or an empty path leaves everything unchanged.
    if (!store || path.isEmpty())
        return;
    const QList<CookieJar *> jars = store->findChildren<CookieJar *>(Qt::FindDirectChildrenOnly);
    for (CookieJar *old : jars) {
        if (old->m_path == path)
            return;
        // The store moves to another jar (tests give each run its own folders).
        delete old;
    }
    // Loading comes after construction, so the cookies that load sets in the store already reach
    // added.
    auto *jar = new CookieJar(store, path);
    jar->load();
}

// Takes no lock of its own; inside this file it is called only with the lock held.
QMap<QString, QByteArray> CookieJar::read(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseJar(file.readAll());
}

void CookieJar::load()
{
    if (!QFileInfo::exists(m_path))
        return;
    QMap<QString, QByteArray> jar;
    {
        QLockFile lock(m_path + u".lock"_s);
        if (!lock.tryLock(kLockWaitMs)) {
            qCDebug(lcBrowser) << "cookie jar is locked:" << m_path;
            return;
        }
        jar = read(m_path);
    }
    for (const QByteArray &raw : std::as_const(jar)) {
        const QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(raw);
        if (cookies.isEmpty())
            continue;
        const QNetworkCookie &cookie = cookies.front();
        QString host = cookie.domain();
        if (host.startsWith(u'.'))
            host.remove(0, 1);
        const QUrl origin((cookie.isSecure() ? u"https://"_s : u"http://"_s) + host + u'/');
        m_store->setCookie(cookie, origin);
    }
}

void CookieJar::added(const QNetworkCookie &cookie)
{
    if (cookie.isSessionCookie())
        return;
    const QByteArray raw = cookie.toRawForm(QNetworkCookie::Full);
    update([&](QMap<QString, QByteArray> &jar) {
        // A store adding an already expired cookie removes its line. The file is rewritten only
        // when a line was actually there.
        if (expired(cookie))
            return jar.remove(keyOf(cookie)) > 0;
        // Loading the jar adds its own cookies again; those change nothing.
        if (jar.value(keyOf(cookie)) == raw)
            return false;
        jar.insert(keyOf(cookie), raw);
        return true;
    });
}

void CookieJar::removed(const QNetworkCookie &cookie)
{
    // Session cookies never reach the file, so there is nothing to remove for them.
    if (cookie.isSessionCookie())
        return;
    update([&](QMap<QString, QByteArray> &jar) { return jar.remove(keyOf(cookie)) > 0; });
}

bool CookieJar::update(const std::function<bool(QMap<QString, QByteArray> &)> &change)
{
    // Creates the folder of the file first, so the first write works on a fresh profile.
    if (!QDir().mkpath(QFileInfo(m_path).absolutePath()))
        return false;
    QLockFile lock(m_path + u".lock"_s);
    if (!lock.tryLock(kLockWaitMs)) {
        qCDebug(lcBrowser) << "cookie jar is locked:" << m_path;
        return false;
    }
    // Re-reading under the lock keeps changes made by other processes since load.
    QMap<QString, QByteArray> jar = read(m_path);
    // A change that reports nothing new counts as success and leaves the file untouched.
    if (!change(jar))
        return true;
    // QSaveFile writes to a temporary file that commit puts in place. If writing or commit fails,
    // the previous file stays whole.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        qCDebug(lcBrowser) << "cookie jar not written:" << m_path;
        return false;
    }
    // It holds login cookies: the user's alone.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Lines come out in the map's key order, one raw form each.
    for (const QByteArray &raw : std::as_const(jar))
        file.write(raw + '\n');
    return file.commit();
}

} // namespace base
