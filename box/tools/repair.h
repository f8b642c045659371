#pragma once

#include "box/core/threadbase.h"

#include "platform/msg/msg.h"

#include <QString>
#include <QStringList>

#include <atomic>

namespace tools {

// What the repair empties and what it keeps. Only the contents of the folders named here are
// deleted; a symbolic link inside them is removed itself and never followed.
struct RepairFolders
{
    // Folders whose contents are deleted.
    QStringList emptied;
    // Entries (files or folders) inside them that stay, cookies above all.
    QStringList kept;
};

// The box's own caches in the box folder: the Chromium engine's cache ("temp/cache") inside the
// box's temporary folder ("temp"), which is emptied except the Chromium engine's cookie folders
// ("temp/cookie"). The in-process engine's cookie jar ("cookies.jar") lies outside it; that
// engine's profile is off the record, so its cache never reaches the disk.
RepairFolders boxRepairFolders(const QString &boxFolder);

// Deletes the contents of the emptied folders except the kept entries; entries that cannot be
// deleted are skipped. Stops early when stop becomes true. The number of entries deleted.
int repairCaches(const RepairFolders &folders, const std::atomic<bool> *stop = nullptr);

// The repair of the repair dialog: runs repairCaches on its thread and posts 2103 to the dialog
// when done. One run at a time.
class RepairBrowser final : public base::thread_base
{
public:
    RepairBrowser(platform::Hwnd dialog, RepairFolders folders);
    ~RepairBrowser() override;

    // Starts a run; false while one runs.
    bool Request();

protected:
    void Run() override;

private:
    platform::Hwnd m_dialog;
    RepairFolders m_folders;
    std::atomic<bool> m_stop {false};
};

} // namespace tools
