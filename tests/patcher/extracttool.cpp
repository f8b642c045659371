// korvath_extract_tool ARCHIVE FOLDER: extracts like the patcher and exits with the code. It
// prints "peak <KiB>", the most memory it held (VmHWM), so that tests can bound it.
#include "patcher/extract.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

long peakKiB()
{
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    long peak = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            peak = std::strtol(line + 6, nullptr, 10);
    }
    std::fclose(status);
    return peak;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 100;
    const int code = patcher::ExtractArchive(argv[1], argv[2]);
    std::printf("\npeak %ld\n", peakKiB());
    return code;
}
