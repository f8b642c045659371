/*
 * Gives each test its own directory tree under /tmp and points home, XDG, drive, runtime and temp
 * variables into it for the sandbox's life. The constructor records each variable's earlier value
 * or absence, and the destructor restores or unsets them from those records.
 */
#include "tests/support/sandbox.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace testing_support {
namespace {

// Socket paths must stay short (108 bytes), so the sandbox lives under /tmp whatever TMPDIR says.
QString sandboxTemplate()
{
    return u"/tmp/korvath-test-XXXXXX"_s;
}

} // namespace

Sandbox::Sandbox()
    : m_dir(sandboxTemplate())
{
    // An invalid directory leaves the environment untouched, and the destructor then has nothing
    // to restore.
    if (!m_dir.isValid())
        return;
    const QString r = m_dir.path();
    const QList<QPair<const char *, QString>> vars = {
        {"HOME", r + u"/home"_s},
        {"XDG_DATA_HOME", r + u"/home/.local/share"_s},
        {"XDG_CACHE_HOME", r + u"/home/.cache"_s},
        {"XDG_CONFIG_HOME", r + u"/home/.config"_s},
        {"XDG_STATE_HOME", r + u"/home/.local/state"_s},
        {"KORVATH_DESKTOP_DIR", r + u"/home/Desktop"_s},
        {"KORVATH_SYSTEM_ROOT", r + u"/system"_s},
        {"KORVATH_RUNTIME_DIR", r + u"/run"_s},
        {"KORVATH_DRIVES", u"C="_s + r + u"/drive_c"_s},
        {"TMPDIR", r + u"/tmp"_s},
    };
    // Each variable's prior value, or its absence, is recorded before it is overwritten.
    for (const auto &[name, value] : vars) {
        if (qEnvironmentVariableIsSet(name))
            m_saved.append({QByteArray(name), qgetenv(name)});
        else
            m_unset.append(QByteArray(name));
        qputenv(name, value.toUtf8());
    }
    // Only home and tmp are created here; the other listed folders are left for the code under
    // test to make.
    QDir().mkpath(r + u"/home"_s);
    QDir().mkpath(r + u"/tmp"_s);
}

Sandbox::~Sandbox()
{
    for (const auto &[name, value] : m_saved)
        qputenv(name.constData(), value);
    for (const QByteArray &name : m_unset)
        qunsetenv(name.constData());
}

QString Sandbox::path(const QString &relative) const
{
    // relative is joined without checks, so "hosts.ini" gives "<root>/hosts.ini".
    return m_dir.path() + u'/' + relative;
}

} // namespace testing_support
