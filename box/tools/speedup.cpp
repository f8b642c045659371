/*
 * Measures, trims and re-measures the memory of the box's own processes on a worker thread, then
 * posts the freed share to the main window. Request stores the window before Start, and Run reads
 * it from the thread, so the result goes to the window of the latest accepted request. gainPercent
 * turns the two measurements into the posted percentage.
 */
#include "box/tools/speedup.h"

#include "box/tools/toolids.h"
#include "box/tools/toolslog.h"

#include "platform/folders.h"
#include "platform/memory.h"

#include <QCoreApplication>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tools {

int gainPercent(const MemoryShare &before, const MemoryShare &after)
{
    // A machine total of zero or less yields 0 instead of a division by zero.
    if (before.totalKiB <= 0)
        return 0;
    const std::int64_t freed = before.heldKiB - after.heldKiB;
    // Whole points, truncated: 400000 KiB before and 300000 after, of 8000000, give
    // 100000*100/8000000 = 1. A rise after the trim gives 0.
    return int(std::max<std::int64_t>(0, freed * 100 / before.totalKiB));
}

SpeedUpMemory::SpeedUpMemory(QStringList executables)
    : m_executables(std::move(executables))
{
}

SpeedUpMemory::~SpeedUpMemory()
{
    Terminate();
}

bool SpeedUpMemory::Request(platform::Hwnd mainWindow)
{
    if (IsRunning())
        return false;
    m_mainWindow = mainWindow;
    return Start();
}

QStringList SpeedUpMemory::BoxExecutables()
{
    return {platform::folders::executablePath(), platform::folders::program() + u"/Patcher"_s};
}

MemoryShare SpeedUpMemory::Measure(const QStringList &executables)
{
    const auto pids
        = platform::memory::ownProcesses(QCoreApplication::applicationPid(), executables);
    return {platform::memory::setSizeKiB(pids), platform::memory::totalKiB()};
}

void SpeedUpMemory::Run()
{
    const MemoryShare before = Measure(m_executables);
    // The process list is taken again here, and this list is the set that is paged out.
    const auto pids
        = platform::memory::ownProcesses(QCoreApplication::applicationPid(), m_executables);
    const platform::memory::TrimResult trim = platform::memory::pageOut(pids);
    const MemoryShare after = Measure(m_executables);
    const int gain = gainPercent(before, after);
    qCInfo(lcTools) << "speed-up:" << before.heldKiB << "KiB before," << after.heldKiB
                    << "KiB after, of" << before.totalKiB << "; trimmed" << trim.trimmed
                    << "skipped" << trim.skipped;
    platform::postMessage(m_mainWindow, base::taskMessage(kTaskSpeedUpResult),
                          platform::WParam(gain), 0);
}

} // namespace tools
