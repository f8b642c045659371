#pragma once

// Unpacking a version archive (7z) into its version folder.

#include <string>

namespace patcher {

// Results of ExtractArchive; they travel to the failure report and the player's question.
enum ExtractCode : int {
    kExtractOk = 0,
    kExtractCannotOpenInput = 1,
    kExtractNoGameExecutable = 2, // set by InstallArchive
    kExtractCannotOpenOutput = 3,
    kExtractCannotWrite = 4,
    kExtractCannotClose = 5,
    kExtractUnsupported = 6,
    kExtractNoMemory = 7,
    kExtractCrc = 8,
    kExtractOtherError = 9,
};

// Extracts every entry of the 7z archive with its path beneath outputFolder, in one pass in the
// archive's order. Entries that are links, absolute or climb out of the folder are refused
// (code 3); what was written before a failure stays. Returns an ExtractCode.
int ExtractArchive(const std::string &archive, const std::string &outputFolder);

} // namespace patcher
