#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace app {

// The major version of the system browser engine: "svcVersion" under HKLM
// "Software\Microsoft\Internet Explorer" up to its first "."; 7 when lower or missing.
int ieMajorVersion();

// The FEATURE_BROWSER_EMULATION value for a major version; none for versions outside 7..11.
std::optional<std::uint32_t> browserEmulationValue(int majorVersion);

// Writes the feature-control values for the program valueName (its file name) under HKLM, then
// HKCU, feature by feature. Failures are ignored.
void writeIeFeatures(const QString &valueName);

} // namespace app
