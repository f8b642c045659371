#pragma once

#include "box/core/threadbase.h"

#include "platform/msg/msg.h"

#include <QStringList>

#include <atomic>
#include <cstdint>

namespace tools {

// The box's own memory as a share of the machine's: KiB held and the whole.
struct MemoryShare
{
    std::int64_t heldKiB = 0;
    std::int64_t totalKiB = 0;
};

// The percentage points freed between two measurements, never below 0: a trim that frees nothing
// says so rather than claiming a gain.
int gainPercent(const MemoryShare &before, const MemoryShare &after);

// The box's speed-up: measures the memory the box's processes hold (this process, its page
// processes and the patcher: descendants of this process running the box's executables), asks
// the kernel to page out their private memory, measures again and posts the gain to the main
// window as task 1097. Other programs are never measured or touched. One run at a time.
class SpeedUpMemory final : public base::thread_base
{
public:
    // executables: the box's programs (the Korvath executable, the patcher beside it).
    explicit SpeedUpMemory(QStringList executables);
    ~SpeedUpMemory() override;

    // Starts a run that reports to mainWindow; false (and nothing happens) while one runs.
    bool Request(platform::Hwnd mainWindow);

    // The box's programs as installed: this executable and the patcher beside it.
    static QStringList BoxExecutables();
    static MemoryShare Measure(const QStringList &executables);

protected:
    void Run() override;

private:
    std::atomic<platform::Hwnd> m_mainWindow {0};
    QStringList m_executables;
};

} // namespace tools
