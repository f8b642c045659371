#pragma once

// The entry of the Chromium wrapper library (libcefsimple.so in the program folder) that runs a
// Chromium sub-process: "Init" (cache folder as a zero-terminated UTF-16 text, the module
// instance of the executable). It returns when the sub-process is done.
namespace app {

inline constexpr char kCefLibraryName[] = "libcefsimple.so";
inline constexpr char kCefInitExport[] = "Init";
extern "C" {
using CefInitFunction = void (*)(const char16_t *cacheFolder, void *instance);
}

} // namespace app
