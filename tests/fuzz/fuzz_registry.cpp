// Any bytes as a registry hive file: reading never fails; a text or number set under any name
// reads back as set, a second identical write changes no byte of the rewritten file, and values
// and keys deleted are gone.
#include "platform/registry.h"

#include "tests/fuzz/fuzzsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;
using platform::registry::Hive;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet();
    // The current user's hive lives under the configuration folder.
    qputenv("XDG_CONFIG_HOME", (fuzz::scratch() + u"/config"_s).toUtf8());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    const QString hive = platform::registry::hivePath(Hive::CurrentUser);
    QDir().mkpath(QFileInfo(hive).path());
    {
        QFile f(hive);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 0;
    }

    // The first line names the value, the second is its text.
    const QList<QByteArray> lines = bytes.split('\n');
    const QString name = QString::fromUtf8(lines.value(0));
    const QString text = QString::fromUtf8(lines.value(1));
    const QString key = u"Software\\Corvane\\Fuzz"_s;

    (void)platform::registry::queryString(Hive::CurrentUser, key, name);
    (void)platform::registry::keyExists(Hive::CurrentUser, u"Software"_s);

    FUZZ_CHECK(platform::registry::setString(Hive::CurrentUser, key, name, text));
    FUZZ_CHECK(platform::registry::queryString(Hive::CurrentUser, key, name) == text);
    FUZZ_CHECK(!platform::registry::queryDword(Hive::CurrentUser, key, name));
    FUZZ_CHECK(platform::registry::keyExists(Hive::CurrentUser, u"Software\\Corvane"_s));
    const QByteArray once = readAll(hive);
    FUZZ_CHECK(platform::registry::setString(Hive::CurrentUser, key, name, text));
    FUZZ_CHECK(readAll(hive) == once);

    const auto number = static_cast<std::uint32_t>(size * 2654435761u);
    FUZZ_CHECK(platform::registry::setDword(Hive::CurrentUser, key, name, number));
    FUZZ_CHECK(platform::registry::queryDword(Hive::CurrentUser, key, name) == number);
    FUZZ_CHECK(!platform::registry::queryString(Hive::CurrentUser, key, name));

    FUZZ_CHECK(platform::registry::deleteValue(Hive::CurrentUser, key, name));
    FUZZ_CHECK(!platform::registry::queryDword(Hive::CurrentUser, key, name));
    FUZZ_CHECK(platform::registry::deleteKey(Hive::CurrentUser, u"Software\\Corvane"_s));
    FUZZ_CHECK(!platform::registry::keyExists(Hive::CurrentUser, key));
    return 0;
}
