#pragma once

// The box's own memory: how much of the machine it holds, and asking the kernel to page out what
// it holds. Only the box's processes are ever measured or trimmed; other programs are left alone.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::memory {

// The box's processes: root and every live descendant of it that belongs to this user and runs
// one of the executables (absolute paths, compared after resolving links). A program the box
// started for the player (a game client, the companion tool) is no box process.
std::vector<std::int64_t> ownProcesses(std::int64_t root, const QStringList &executables);

// The machine's physical memory in KiB (MemTotal); 0 when unknown.
std::int64_t totalKiB();

// The memory pid holds in KiB: its proportional set size, else its resident set. Nothing when
// the process is gone or unreadable.
std::optional<std::int64_t> setSizeKiB(std::int64_t pid);

// The sum of setSizeKiB over pids (the unreadable ones count 0).
std::int64_t setSizeKiB(const std::vector<std::int64_t> &pids);

struct TrimResult
{
    int trimmed = 0; // processes whose private mappings the kernel took the advice for
    int skipped = 0; // processes gone, or where the kernel refused (no right, no support)
};

// Advises the kernel to page out the private mappings of each process (process_madvise with
// MADV_PAGEOUT through a pidfd): anonymous memory where there is swap, and the file pages only
// that process maps. Refusals are skipped.
TrimResult pageOut(const std::vector<std::int64_t> &pids);

} // namespace platform::memory
