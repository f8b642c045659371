#include "platform/sysinfo.h"

#include "platform/log.h"

#include <korvath/version.h>

#include <QFile>

#include <algorithm>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace platform::sysinfo {
namespace {

// A machine id file is one line of 32 hex digits; more is never needed to recognise it.
constexpr qint64 kMaxMachineIdFile = 256;

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

} // namespace

QString boxVersion()
{
    const QString version = QString::fromUtf8(KORVATH_VERSION);
    return version.isEmpty() ? u"1.0.0.0"_s : version;
}

QString machineId()
{
    const QString path = qEnvironmentVariableIsSet("KORVATH_MACHINE_ID_FILE")
        ? qEnvironmentVariable("KORVATH_MACHINE_ID_FILE")
        : u"/etc/machine-id"_s;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        qCDebug(lcPlatform) << "machine id: cannot read" << path << f.errorString();
        return u"null"_s;
    }
    const QByteArray id = f.read(kMaxMachineIdFile).trimmed();
    if (id.size() != 32 || !std::all_of(id.cbegin(), id.cend(), isHexDigit)) {
        qCDebug(lcPlatform) << "machine id: malformed" << path;
        return u"null"_s;
    }
    const QString hex = QString::fromLatin1(id).toUpper();
    // The braces of the adapter GUID {8-4-4-4-12} become "a" and "b".
    return u'a' + hex.first(8) + u'-' + hex.sliced(8, 4) + u'-' + hex.sliced(12, 4) + u'-'
        + hex.sliced(16, 4) + u'-' + hex.sliced(20) + u'b';
}

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

} // namespace platform::sysinfo
