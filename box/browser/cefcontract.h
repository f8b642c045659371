#pragma once

// The contract between the box and the Chromium wrapper library (libcefsimple.so in the program
// folder): the exports the box looks up by name, their signatures, and the notifications the
// library sends to the label window. The numbers and names are fixed; both sides include this.
//
// Texts are zero-terminated UTF-16. Notifications are sent (synchronously) to the label window's
// handle with lParam pointing at the text, valid for the duration of the call; the answer is the
// message result. The library runs in the box's process and creates its view inside the label
// window's widget, which carries its handle in the property kCefLabelHandleProperty.

#include <cstdint>

namespace cef {

// Notifications, library -> label window.
inline constexpr std::uint32_t kNotifyLoadFinished = 3602;
inline constexpr std::uint32_t kNotifyUnused3603 = 3603;
inline constexpr std::uint32_t kNotifyUnused3604 = 3604;
inline constexpr std::uint32_t kNotifyNewWindow = 3605;
inline constexpr std::uint32_t kNotifyPopUp = 3606;
inline constexpr std::uint32_t kNotifyClose = 3607;
inline constexpr std::uint32_t kNotifyScriptCall = 3608;
inline constexpr std::uint32_t kNotifyAddressChanged = 3609;
inline constexpr std::uint32_t kNotifyCreated = 3610;

// The dynamic property of the label widget that holds its window handle (a qint64).
inline constexpr char kCefLabelHandleProperty[] = "korvathHwnd";
// While the library sends a notification with a text it sets this property of the label widget
// to the text's address (a quint64) and clears it afterwards. The label reads lParam as a text
// only when it matches, so a message from another process can never make it read a stray address.
inline constexpr char kCefNotifyTextProperty[] = "korvathCefText";

// The script-call description of 3608: {"name": "<method>", "args": [{"type": "string"|"int"|
// "bool"|<other>, "value": "<text>"}, ...]}, arguments in the order the page wrote them (at most
// two). A type other than the three words stands for a value the box does not take.
inline constexpr char kCallName[] = "name";
inline constexpr char kCallArgs[] = "args";
inline constexpr char kArgType[] = "type";
inline constexpr char kArgValue[] = "value";
inline constexpr char kTypeString[] = "string";
inline constexpr char kTypeInt[] = "int";
inline constexpr char kTypeBool[] = "bool";
inline constexpr int kMaxCallArgs = 2;

// The library's file name; the box loads it from the program folder.
inline constexpr char kLibraryName[] = "libcefsimple.so";

// Export names, as the box looks them up. "Init" runs a Chromium sub-process: the cache folder as
// a zero-terminated UTF-16 text and the module instance of the executable; it returns when the
// sub-process is done.
inline constexpr char kExportInit[] = "Init";
inline constexpr char kExportInsertJsFun[] = "InsertJsFun";
inline constexpr char kExportCreateBrowser[] = "CreateBrowser";
inline constexpr char kExportDestroyBrowser[] = "DestroyBrowser";
inline constexpr char kExportNavigate[] = "Navigate";
inline constexpr char kExportGoback[] = "Goback";
inline constexpr char kExportRefresh[] = "Refresh";
inline constexpr char kExportExecuteScript[] = "Excute_js_script";
inline constexpr char kExportVolMute[] = "VolMute";
inline constexpr char kExportSetCookie[] = "SetCookie";
inline constexpr char kExportSetCookieStoragePath[] = "SetCookieStoragePath";
inline constexpr char kExportFlushCookieFile[] = "FlushCookieFlie";
inline constexpr char kExportCefQuit[] = "CefQuit";

// "instance" arguments: browsers are numbered from 0 in the order they are created; the number of
// a destroyed browser is free again and the lowest free number is taken first, so the box and
// the library agree as long as each wrapper creates its browser right after it is constructed.

// The window handle type of the message layer (platform::Hwnd).
using LabelHandle = std::int64_t;

extern "C" {
using InitFn = void (*)(const char16_t *cacheFolder, void *instance);
using InsertJsFunFn = void (*)(const char16_t *script);
// label window, no-scroll, visible, cache folder, reserved (0). True when creation started; the
// library reports the browser created with kNotifyCreated.
using CreateBrowserFn = bool (*)(LabelHandle label, bool noScroll, bool visible,
                                 const char16_t *cacheFolder, int reserved);
using DestroyBrowserFn = void (*)(int instance, LabelHandle label);
using NavigateFn = bool (*)(const char16_t *address, bool keepCache, int instance);
using GobackFn = void (*)(int instance);
using RefreshFn = void (*)(int instance);
using ExecuteScriptFn = bool (*)(const char16_t *script, int instance);
using VolMuteFn = int (*)(bool mute);
using SetCookieFn = bool (*)(const char16_t *address, const char16_t *cookie);
using SetCookieStoragePathFn = bool (*)(const char16_t *folder);
using FlushCookieFileFn = void (*)();
using CefQuitFn = void (*)();
}

} // namespace cef
