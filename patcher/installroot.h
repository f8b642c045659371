#pragma once

// Where the patcher keeps the game: the install root on the first usable drive and the
// first-start flag.

#include <cstdint>
#include <string>

namespace patcher {

// The default install root before the choice: drive C + game code.
std::string defaultInstallRoot();

// Picks the first drive of C to H on which the game folder and the version folder can be made
// and written; an empty version is set to "0.0.0" first. Returns drive root + "/PDNX/", or the
// relative "PDNX/" when no drive works. The version folder made on the way stays.
std::string ChooseInstallRoot(std::string &version);

// "0" when the install root exists and was created more than 60 seconds before now, else "1".
std::string firstStartFlag(const std::string &installRoot, std::int64_t nowSeconds);

} // namespace patcher
