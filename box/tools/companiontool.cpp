/*
 * Finds a companion tool through its uninstall entry under the local machine hive and starts it
 * with fixed arguments for one of three command codes. companionToolPath cuts the entry's
 * UninstallString at the uninstaller's name and maps a drive-letter folder onto a local root with
 * localFolder. installedCompanionTool accepts the result only when it names an existing regular
 * file, and startCompanionTool needs both that path and known arguments before it starts the
 * program.
 */
#include "box/tools/companiontool.h"

#include "box/tools/toolslog.h"

#include "platform/folders.h"
#include "platform/process.h"
#include "platform/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace tools {
namespace {

const QString kUninstallRoot = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"_s;
const QString kUninstallValue = u"UninstallString"_s;
const QString kUninstallerName = u"ZQunInstall.exe"_s;
const QString kToolName = u"ZQStart.exe"_s;

// A Windows folder ("C:\Program Files\Tool\") as a path of this machine: the drive's root +
// the rest with '/'. Empty for a drive the machine has no root for.
QString localFolder(QString folder)
{
    // For "C:\Tool\" the match is "C:\", three characters; with a root R for C the result is R +
    // "/Tool/", every backslash then turned into '/'.
    static const QRegularExpression drive(u"^([A-Za-z]):[\\\\/]"_s);
    const QRegularExpressionMatch match = drive.match(folder);
    if (match.hasMatch()) {
        const QString root = platform::folders::driveRoot(match.captured(1).at(0).toUpper());
        if (root.isEmpty())
            return {};
        folder = root + u'/' + folder.mid(match.capturedLength());
    }
    folder.replace(u'\\', u'/');
    // A path that still does not start with '/', such as a relative "Tool\", yields an empty
    // string.
    return folder.startsWith(u'/') ? folder : QString();
}

} // namespace

QString companionUninstallKey()
{
    return kUninstallRoot + QStringLiteral(KORVATH_COMPANION_PRODUCT_ID);
}

QString companionToolPath(const QString &uninstallString)
{
    QString value = uninstallString.trimmed();
    // Only a leading quote is removed; the closing quote comes after the uninstaller's name and is
    // cut off by left(at).
    if (value.startsWith(u'"'))
        value.remove(0, 1);
    // The first case-insensitive match counts, so "zqUNINSTALL.EXE" is found as well.
    const qsizetype at = value.indexOf(kUninstallerName, 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    const QString folder = localFolder(value.left(at));
    // The folder must end in '/', so a name stuck to a folder name, as in
    // "C:\ToolZQunInstall.exe", is refused.
    if (folder.isEmpty() || !folder.endsWith(u'/'))
        return {};
    // cleanPath collapses doubled separators and ".." parts in the joined path.
    return QDir::cleanPath(folder + kToolName);
}

QString installedCompanionTool()
{
    const auto value = platform::registry::queryString(platform::registry::Hive::LocalMachine,
                                                       companionUninstallKey(), kUninstallValue);
    if (!value)
        return {};
    const QString path = companionToolPath(*value);
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile())
        return {};
    return path;
}

std::optional<QStringList> companionArguments(int code)
{
    // Any int is cast to the enum; a code matching no case falls through to nullopt.
    switch (ToolCommand(code)) {
    case ToolCommand::Clean:
        return QStringList {u"/clean"_s, u"/select2"_s, u"/channel=100"_s};
    case ToolCommand::SpeedUp:
        return QStringList {u"/speedup"_s, u"/select1"_s, u"/channel=100"_s};
    case ToolCommand::NetTest:
        return QStringList {u"/nettest"_s, u"/select4"_s, u"/channel=100"_s};
    }
    return std::nullopt;
}

int failureQuestionLine(int code)
{
    switch (ToolCommand(code)) {
    case ToolCommand::Clean:
        return kLangCleanFailed;
    case ToolCommand::NetTest:
        return kLangNetTestFailed;
    case ToolCommand::SpeedUp:
        break;
    }
    // Both speed-up and any unknown code get the speed-up line.
    return kLangSpeedUpFailed;
}

bool startCompanionTool(int code)
{
    const auto arguments = companionArguments(code);
    const QString tool = installedCompanionTool();
    // Both lookups run before this check, so the registry is read even for an unknown code.
    if (!arguments || tool.isEmpty())
        return false;
    std::int64_t pid = 0;
    if (!platform::process::startProgram(tool, *arguments, &pid)) {
        qCWarning(lcTools) << "the companion tool did not start:" << tool;
        return false;
    }
    qCInfo(lcTools) << "started the companion tool" << tool << *arguments << "as" << pid;
    return true;
}

} // namespace tools
