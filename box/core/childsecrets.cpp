/*
 * Moves secret switch values off a child's command line and restores them in the child. In the
 * parent, handOverSecrets() splits the parameter text, puts the placeholder in place of each
 * secret value, and writes the values as compact JSON to a new owner-only file in the runtime
 * folder. In the child, the first handedOverSecrets() call finds that file through the environment
 * variable, deletes it, and keeps the result for the life of the process. Only the four switches
 * in kSecretSwitches are ever written or taken back.
 */
#include "box/core/childsecrets.h"

#include "box/core/appids.h"
#include "box/core/applog.h"
#include "platform/cmdline.h"
#include "platform/files.h"
#include "platform/folders.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <array>

using namespace Qt::StringLiterals;

namespace app {
namespace {

constexpr std::array kSecretSwitches {kSwMainToken, kSwLoginJson, kSwCookies, kSwUrl};
// Far more than a child line's switches ever hold.
constexpr std::int64_t kHandOverFileLimit = 1024 * 1024;

QMap<QString, QString> readHandOver()
{
    QMap<QString, QString> secrets;
    const QString path = qEnvironmentVariable(kHandOverVariable.toLatin1().constData());
    if (path.isEmpty())
        return secrets;
    // The variable is removed before any check, so even a refused path is not passed on to later
    // children.
    qunsetenv(kHandOverVariable.toLatin1().constData());
    // Only a file in our own private folder is taken (and deleted).
    const QString folder = platform::folders::runtime();
    // A path outside the runtime folder, or one holding "/../", is ignored and left on disk.
    if (folder.isEmpty() || !path.startsWith(folder + u'/') || path.contains(u"/../"_s)) {
        qCWarning(lcApp) << "hand-over file outside the runtime folder ignored:" << path;
        return secrets;
    }
    const platform::SmallFile file = platform::readSmallFile(path, kHandOverFileLimit);
    // Removed whatever the read status, so an oversized or unreadable file does not stay behind.
    QFile::remove(path);
    if (file.status != platform::SmallFile::Status::Ok) {
        qCWarning(lcApp) << "hand-over file unreadable:" << path;
        return secrets;
    }
    // Malformed JSON gives an empty object and so no secrets; keys that are not secret switches
    // are dropped.
    const QJsonObject object = QJsonDocument::fromJson(file.contents).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (isSecretSwitch(it.key()))
            secrets.insert(it.key(), it.value().toString());
    }
    return secrets;
}

} // namespace

bool isSecretSwitch(QStringView name)
{
    for (QStringView secret : kSecretSwitches) {
        if (name == secret)
            return true;
    }
    return false;
}

std::optional<HandOver> handOverSecrets(const QString &parameters)
{
    // The program element follows its own rule; a stand-in keeps the parameters on theirs.
    QStringList elements = platform::cmdline::split(u"x "_s + parameters);
    // Drops the "x" again.
    if (!elements.isEmpty())
        elements.removeFirst();
    QJsonObject secrets;
    QStringList quoted;
    for (QString &element : elements) {
        const qsizetype eq = element.indexOf(u'=');
        // Only "name=value" with a non-empty name and value counts; "--COOKIES=" or a bare "--URL"
        // passes through unchanged.
        if (eq > 0 && eq + 1 < element.size() && isSecretSwitch(QStringView(element).first(eq))) {
            secrets.insert(element.first(eq), element.sliced(eq + 1));
            element = element.first(eq + 1) + kHandOverPlaceholder.toString();
        }
        quoted.append(platform::cmdline::quote(element));
    }
    // The requoted text is used only when a secret was found; otherwise the caller gets its own
    // text back and no file is written.
    if (secrets.isEmpty())
        return HandOver {parameters, QString()};

    const QString folder = platform::folders::runtime();
    // Without a private folder there is no hand-over, and the caller must not start the child.
    if (folder.isEmpty())
        return std::nullopt;
    const QString path = folder + u"/handover-"_s
        + QUuid::createUuid().toString(QUuid::WithoutBraces) + u".json"_s;
    QFile file(path);
    // Created owner-only from the start: never readable by anyone else, not even for a moment.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        qCWarning(lcApp) << "cannot create the hand-over file" << path << file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = QJsonDocument(secrets).toJson(QJsonDocument::Compact);
    // After a short write or a failed flush the file is removed, so no partial secrets remain.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        qCWarning(lcApp) << "cannot write the hand-over file" << path;
        file.close();
        QFile::remove(path);
        return std::nullopt;
    }
    file.close();
    return HandOver {quoted.join(u' '), path};
}

const QMap<QString, QString> &handedOverSecrets()
{
    // A function-local static is initialised once per process, so later calls return the same map
    // even though the file is already gone.
    static const QMap<QString, QString> secrets = readHandOver();
    return secrets;
}

} // namespace app
