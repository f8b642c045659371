// The test switches, built into test builds only: the command line holds the login token, and an
// installed program writes it nowhere.

#include "box/app/testhooks.h"

#include "box/core/applog.h"
#include "box/core/commandline.h"
#include "box/push/dlgmsgpush.h"

#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace app {

void dumpCommandLine(const CommandLine &commandLine)
{
    // An unset or empty variable leaves the dump off.
    const QString path = qEnvironmentVariable("KORVATH_DUMP_COMMANDLINE");
    if (path.isEmpty())
        return;
    // The backslash is escaped first, so the backslashes added for tab, CR and LF are not doubled:
    // a tab becomes \t rather than \\t.
    const auto escaped = [](QString text) {
        return text.replace(u'\\', u"\\\\"_s)
            .replace(u'\t', u"\\t"_s)
            .replace(u'\r', u"\\r"_s)
            .replace(u'\n', u"\\n"_s);
    };
    QByteArray out;
    const auto &switches = commandLine.switches();
    for (auto it = switches.cbegin(); it != switches.cend(); ++it)
        out += (escaped(it.key()) + u'\t' + escaped(it.value()) + u'\n').toUtf8();
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a test never
    // reads a half-written dump.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit())
        qCWarning(lcApp) << "cannot write the command-line dump" << path;
}

void applyTestSwitches()
{
    bool ok = false;
    // A missing, non-numeric, zero or negative value leaves the countdown tick unchanged.
    const int tickMs = qEnvironmentVariableIntValue("KORVATH_TEST_NOTICE_TICK_MS", &ok);
    if (ok && tickMs > 0)
        push::CDlgMsgPush::SetCountdownTickMs(tickMs);
}

} // namespace app
