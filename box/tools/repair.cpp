/*
 * Deletes the box's cache contents while sparing the kept entries. repairCaches cleans every kept
 * path once, then walks each emptied folder through emptyFolder. emptyFolder removes files and
 * links directly and descends only into folders that lead to a kept path; any other folder goes
 * whole through removeTree. RepairBrowser runs the same walk on its thread, shares m_stop with it
 * so that destruction can cut the walk short, and posts 2103 to its dialog when the walk ends.
 */
#include "box/tools/repair.h"

#include "box/tools/toolids.h"
#include "box/tools/toolslog.h"

#include "platform/files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <set>

using namespace Qt::StringLiterals;

namespace tools {
namespace {

// Kept and visited paths are compared as text, so both go through the same absolute, cleaned form;
// "a/b/../c" and "a/c" then match.
QString clean(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Empties folder except the kept paths (and the folders on the way to them); a link is removed
// and never followed.
int emptyFolder(const QString &folder, const std::set<QString> &kept, const std::atomic<bool> *stop)
{
    int deleted = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                             | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (stop && stop->load())
            break;
        const QString path = clean(entry.filePath());
        if (kept.count(path) != 0)
            continue;
        if (entry.isSymLink() || !entry.isDir()) {
            if (QFile::remove(path))
                ++deleted;
            else
                qCDebug(lcTools) << "the repair skips" << path;
            continue;
        }
        // A folder is descended into rather than removed when a kept path starts with it plus a
        // slash; the slash stops a kept ".../temp2/x" from matching the folder ".../temp".
        bool holdsKept = false;
        for (const QString &keep : kept)
            holdsKept = holdsKept || keep.startsWith(path + u'/');
        if (holdsKept) {
            deleted += emptyFolder(path, kept, stop);
        } else if (platform::removeTree(path)) {
            ++deleted;
        } else {
            qCDebug(lcTools) << "the repair skips" << path;
        }
    }
    return deleted;
}

} // namespace

RepairFolders boxRepairFolders(const QString &boxFolder)
{
    const QString temp = boxFolder + u"/temp"_s;
    return {{temp + u"/cache"_s, temp}, {temp + u"/cookie"_s, boxFolder + u"/cookies.jar"_s}};
}

int repairCaches(const RepairFolders &folders, const std::atomic<bool> *stop)
{
    std::set<QString> kept;
    for (const QString &path : folders.kept)
        kept.insert(clean(path));
    int deleted = 0;
    for (const QString &folder : folders.emptied) {
        const QFileInfo info(folder);
        // A folder that is itself a link may point anywhere: nothing behind it is the box's.
        if (info.isSymLink() || !info.isDir())
            continue;
        deleted += emptyFolder(clean(folder), kept, stop);
    }
    return deleted;
}

RepairBrowser::RepairBrowser(platform::Hwnd dialog, RepairFolders folders)
    : m_dialog(dialog)
    , m_folders(std::move(folders))
{
}

RepairBrowser::~RepairBrowser()
{
    // The flag is raised before Terminate so that a walk still running sees it at its next entry.
    m_stop = true;
    Terminate();
}

bool RepairBrowser::Request()
{
    if (IsRunning())
        return false;
    return Start();
}

void RepairBrowser::Run()
{
    const int deleted = repairCaches(m_folders, &m_stop);
    qCInfo(lcTools) << "the repair deleted" << deleted << "entries";
    platform::postMessage(m_dialog, kMsgRepairDone, 0, 0);
}

} // namespace tools
