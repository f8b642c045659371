// korvath_extract_tool ARCHIVE FOLDER: extracts like the patcher and exits with the code.
#include "patcher/extract.h"

int main(int argc, char **argv)
{
    if (argc != 3)
        return 100;
    return patcher::ExtractArchive(argv[1], argv[2]);
}
