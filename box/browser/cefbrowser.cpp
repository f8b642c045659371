/*
 * Drives a Chromium wrapper library that is loaded once per process and whose exports are looked
 * up one at a time. Each ICefBrowser takes the lowest free instance number when it is constructed.
 * It creates its browser inside a CCefLabel child window and receives the library's notifications
 * back through onNotification. Navigation, mute and cookie commands given before the created
 * notification are queued under a mutex. The created notification sets the ready flag and starts a
 * CCefReplayWorker thread, which drains the queue through runCommand; runCommand calls the same
 * public methods again, and these now go straight to the library. The library handle and the set
 * of instance numbers are shared by the whole process, each behind its own mutex.
 */
#include "box/browser/cefbrowser.h"

#include "box/browser/browserids.h"
#include "box/browser/cefcontract.h"
#include "box/browser/cefids.h"
#include "box/browser/ceflabel.h"
#include "box/browser/scriptbridge.h"
#include "box/core/appcontext.h"
#include "box/core/appids.h"
#include "box/core/json.h"
#include "box/core/threadbase.h"
#include "box/task/taskmessage.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/library.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <set>

using namespace Qt::StringLiterals;

namespace base {

namespace ids = browser_ids;

// Replays the commands queued before the library reported the browser created.
class CCefReplayWorker final : public thread_base
{
public:
    explicit CCefReplayWorker(ICefBrowser &browser)
        : m_browser(browser)
    {
    }
    // Terminate runs whenever the worker is destroyed, including through stopWorker's reset.
    ~CCefReplayWorker() override { Terminate(); }

protected:
    void Run() override
    {
        // takeQueue moves the whole queue out under the lock, so the loop works on its own vector
        // while other threads may still enqueue.
        for (const ICefBrowser::Command &command : m_browser.takeQueue()) {
            // Checked between commands: a stop request drops the rest of the taken commands.
            if (StopRequested())
                return;
            m_browser.runCommand(command);
        }
    }

private:
    ICefBrowser &m_browser;
};

namespace {

// The library is shared by the process and loaded once; it stays until ShutdownLibrary.
std::mutex g_libraryMutex;
// loadLibrary sets it at most once, and exportOf and libraryLoaded read it under g_libraryMutex;
// nothing here resets it, so the mapping lasts until the process ends.
std::unique_ptr<platform::Library> g_library;

// Instance numbers held by live wrappers.
std::mutex g_instanceMutex;
// A sorted set, so the lowest free number can be found by probing upward from 0.
std::set<int> g_instances;

// Called by every constructor. A failed open leaves g_library empty, so the next constructor tries
// again.
void loadLibrary()
{
    std::lock_guard lock(g_libraryMutex);
    if (g_library)
        return;
    const QString path = platform::folders::program() + u'/' + QLatin1StringView(cef::kLibraryName);
    g_library = platform::Library::open(path);
    if (!g_library)
        qCDebug(lcBrowser) << "Chromium library not loaded:" << path;
}

// Looks the export up again on every call rather than caching it. The result is a null pointer
// when the library is not loaded or lacks the name, and callers treat that as a no-op.
template <typename Function>
Function exportOf(const char *name)
{
    std::lock_guard lock(g_libraryMutex);
    if (!g_library)
        return nullptr;
    const auto function = g_library->function<Function>(name);
    if (!function)
        qCDebug(lcBrowser) << "Chromium library has no export" << name;
    return function;
}

// Calls an export when the library has it; a missing export or an exception inside the library
// gives fallback.
template <typename Function, typename Result, typename... Args>
Result callExport(const char *name, Result fallback, Args... args)
{
    const auto function = exportOf<Function>(name);
    if (!function)
        return fallback;
    // A C++ exception thrown through the call is logged and turned into fallback.
    try {
        // Result(...) converts the export's return value: VolMute's int stays an int, and the
        // other exports give bool.
        return Result(function(args...));
    } catch (...) {
        qCDebug(lcBrowser) << "Chromium library call failed:" << name;
        return fallback;
    }
}

template <typename Function, typename... Args>
void callExportVoid(const char *name, Args... args)
{
    const auto function = exportOf<Function>(name);
    if (!function)
        return;
    try {
        function(args...);
    } catch (...) {
        qCDebug(lcBrowser) << "Chromium library call failed:" << name;
    }
}

// The pointer points into text's own buffer. It is valid only while text lives unchanged, so every
// caller passes it directly into a call with the QString still in scope.
const char16_t *utf16(const QString &text)
{
    return reinterpret_cast<const char16_t *>(text.utf16());
}

// The lowest number no live wrapper holds: the process-wide counter's value whenever wrappers
// end in the reverse order of their start, and never a number two live wrappers share.
int takeInstanceNumber()
{
    std::lock_guard lock(g_instanceMutex);
    int number = 0;
    // With 0 and 2 held, the loop probes 0 (taken) and 1 (free) and returns 1. Inserting under the
    // same lock stops two constructors from taking the same number.
    while (g_instances.count(number) != 0)
        ++number;
    g_instances.insert(number);
    return number;
}

void releaseInstanceNumber(int number)
{
    std::lock_guard lock(g_instanceMutex);
    // Erasing a number that is not held has no effect.
    g_instances.erase(number);
}

// Empties folder, read-only sub-folders included; links are removed, never followed.
void emptyFolder(const QString &folder)
{
    // Owner read, write and execute are added to the folder and to every sub-folder, so removeTree
    // can delete entries inside read-only directories.
    const QFileDevice::Permissions writable
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QFile::setPermissions(folder, QFile::permissions(folder) | writable);
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        // Links are skipped, so the permissions of a target outside the folder are left alone.
        if (!info.isSymLink())
            QFile::setPermissions(info.filePath(), info.permissions() | writable);
    }
    // The folder is removed as a whole and made again, empty; a failure at either step is only
    // logged.
    if (!platform::removeTree(folder) || !platform::folders::makePath(folder))
        qCDebug(lcBrowser) << "cannot empty the cookie folder" << folder;
}

} // namespace

ICefBrowser::ICefBrowser()
{
    // The instance number must match the library's own numbering, which is kept only if create
    // follows construction.
    loadLibrary();
    m_instance = takeInstanceNumber();
}

ICefBrowser::~ICefBrowser()
{
    // destroy comes first, so DestroyBrowser still gets the held number. stopWorker covers a
    // wrapper whose destroy returned early, and the number is freed last.
    destroy();
    stopWorker();
    releaseInstanceNumber(m_instance);
}

QString ICefBrowser::cacheFolder() const
{
    return context().settings().boxFolder() + u"/temp/cache"_s;
}

bool ICefBrowser::create(QWidget *parent, platform::Hwnd owner, bool noScroll, bool visible)
{
    // A second create without a destroy in between is refused before any state changes.
    if (m_created)
        return false;
    addLiveBrowser();
    m_created = true;
    m_noScroll = noScroll;
    m_parent = parent;
    m_owner = owner;
    // Registered before insertScriptShim, which builds the shim from callNames().
    RegisterScriptCalls();

    m_label = new CCefLabel(*this, parent);
    // The handle is copied into an atomic so the replay worker can read it without touching the
    // widget.
    m_labelHwnd = m_label->hwnd();
    m_label->show();

    insertScriptShim();
    const QString cache = cacheFolder();
    platform::folders::makePath(cache);
    // started only means creation began; readiness comes with the created notification. Until
    // then, the cookie replay below queues its command.
    const bool started = callExport<cef::CreateBrowserFn>(
        cef::kExportCreateBrowser, false, m_labelHwnd.load(), noScroll, visible, utf16(cache), 0);
    // The cookie folder, the cookie replay and afterCreate run even when CreateBrowser failed or
    // is missing; create then returns false.
    prepareCookieFolder();
    replayCookies();
    afterCreate();
    return started;
}

void ICefBrowser::destroy()
{
    // Nothing to undo before create, and a second destroy does nothing.
    if (!m_created)
        return;
    // The replay thread is told to stop before the library destroys the browser.
    stopWorker();
    callExportVoid<cef::DestroyBrowserFn>(cef::kExportDestroyBrowser, m_instance,
                                          m_labelHwnd.load());
    // With m_ready cleared and the handle set to 0, later navigate, setMute and setCookies calls
    // queue again.
    m_ready = false;
    m_labelHwnd = 0;
    // data() is null if the label was already deleted along with its parent, and deleting null
    // does nothing.
    delete m_label.data();
    m_created = false;
    removeLiveBrowser();
}

QWidget *ICefBrowser::windowHandle() const
{
    return m_label.data();
}

void ICefBrowser::goBack()
{
    callExportVoid<cef::GobackFn>(cef::kExportGoback, m_instance);
}

void ICefBrowser::refresh()
{
    callExportVoid<cef::RefreshFn>(cef::kExportRefresh, m_instance);
}

void ICefBrowser::navigate(const QString &address, bool keepCache)
{
    // Both the ready flag and a live label handle are needed. keepCache is queued as value 1 or 0.
    if (m_ready && m_labelHwnd != 0) {
        // A refused navigation is only logged, with the address cut to 200 characters.
        if (!callExport<cef::NavigateFn>(cef::kExportNavigate, false, utf16(address), keepCache,
                                         m_instance))
            qCDebug(lcBrowser) << "Chromium navigation refused" << address.left(200);
        return;
    }
    enqueue({Command::Word::Navigate, address, keepCache ? 1 : 0});
}

bool ICefBrowser::executeScript(const QString &script)
{
    // Never queued, unlike navigate: before the browser is ready, the library's answer stands, and
    // a missing export gives false.
    return callExport<cef::ExecuteScriptFn>(cef::kExportExecuteScript, false, utf16(script),
                                            m_instance);
}

void ICefBrowser::setMute(bool mute)
{
    if (m_ready) {
        // VolMute takes no instance number, and its int answer is discarded.
        callExport<cef::VolMuteFn>(cef::kExportVolMute, 0, mute);
        return;
    }
    enqueue({Command::Word::SoundOff, QString(), mute ? 1 : 0});
}

void ICefBrowser::setCookies(const QString &cookies)
{
    if (!m_ready) {
        // Value 1 marks an explicit cookie text, told apart from the command-line replay, which is
        // queued with 0.
        enqueue({Command::Word::SetCookie, cookies, 1});
        return;
    }
    // Example: "cookie=a.com;x=1cookie=b.com;y=2" gives two sections, sent as ("a.com",
    // "a.com;x=1") and ("b.com", "b.com;y=2").
    for (const CefCookieSection &section : cefCookieSections(cookies)) {
        callExport<cef::SetCookieFn>(cef::kExportSetCookie, false, utf16(section.address),
                                     utf16(section.text));
    }
}

void ICefBrowser::replayCookies()
{
    const app::CommandLine &commandLine = context().commandLine();
    if (!commandLine.hasCookies())
        return;
    if (!m_ready) {
        // Only a marker is queued; runCommand reads the command line again when it replays it.
        enqueue({Command::Word::SetCookie, QString(), 0});
        return;
    }
    setCookies(commandLine.value(app::kSwCookies));
}

void ICefBrowser::insertScriptShim()
{
    const QString shim = cefScriptShim(callNames());
    // Takes no instance number; it is sent once per create and once in the sub-process.
    callExportVoid<cef::InsertJsFunFn>(cef::kExportInsertJsFun, utf16(shim));
}

void ICefBrowser::prepareCookieFolder()
{
    const app::CommandLine &commandLine = context().commandLine();
    const CefCookieName name
        = cefCookieName(commandLine.value(app::kSwCefCookiePath),
                        commandLine.value(app::kSwGameType), QCoreApplication::applicationPid());
    // name.name is either a plain folder name, the fixed shared name or a number, so the path
    // stays one level below temp/cookie.
    m_cookieFolder = context().settings().boxFolder() + u"/temp/cookie/"_s + name.name;
    // A reused folder holds another process's cookies; the box's shared folder is kept.
    if (!name.shared && QFileInfo(m_cookieFolder).isDir())
        emptyFolder(m_cookieFolder);
    // A refusal or a missing export is only logged, and create goes on.
    if (!callExport<cef::SetCookieStoragePathFn>(cef::kExportSetCookieStoragePath, false,
                                                 utf16(m_cookieFolder)))
        qCDebug(lcBrowser) << "Chromium library did not take the cookie folder" << m_cookieFolder;
}

void ICefBrowser::enqueue(Command command)
{
    std::lock_guard lock(m_queueMutex);
    m_queue.push_back(std::move(command));
}

std::vector<ICefBrowser::Command> ICefBrowser::takeQueue()
{
    std::lock_guard lock(m_queueMutex);
    // std::exchange leaves an empty vector behind, so each command is taken only once.
    return std::exchange(m_queue, {});
}

void ICefBrowser::runCommand(const Command &command)
{
    switch (command.word) {
    case Command::Word::Navigate:
        navigate(command.text, command.value != 0);
        break;
    case Command::Word::SetCookie:
        // Value 1 carries a cookie text; value 0 is the --COOKIES marker, which is read again now.
        if (command.value != 0)
            setCookies(command.text);
        else
            replayCookies();
        break;
    case Command::Word::SoundOff:
        setMute(command.value != 0);
        break;
    }
}

void ICefBrowser::stopWorker()
{
    if (m_worker) {
        // Terminate and then reset; the worker's destructor calls Terminate once more as it goes.
        m_worker->Terminate();
        m_worker.reset();
    }
}

platform::LResult ICefBrowser::onNotification(platform::UINT msg, const QString &text)
{
    // Text is empty unless the label matched lParam to the address the library vouched for. Every
    // case answers 0, except the new-window and pop-up cases, which pass on their handlers'
    // answers.
    switch (msg) {
    case cef::kNotifyLoadFinished:
        platform::postMessage(m_owner, taskMessage(ids::kTaskDocumentComplete), 0,
                              cef_ids::kDocumentCompleteFromCef);
        // The finished address goes to the main window only when the command line names one.
        if (const platform::Hwnd main = context().commandLine().mainWindow())
            SendTaskCommand(main, m_owner, ids::kCommandCurrentAddress, text);
        return 0;
    case cef::kNotifyNewWindow:
        return onNewWindow(text);
    case cef::kNotifyPopUp:
        return onPopUp(text);
    case cef::kNotifyClose:
        platform::postMessage(m_owner, taskMessage(ids::kTaskWindowClosing), 0, 0);
        return 0;
    case cef::kNotifyScriptCall:
        onScriptCall(text);
        return 0;
    case cef::kNotifyAddressChanged:
        // An empty text keeps the last address. about:blank updates m_address but posts no title
        // change.
        if (!text.isEmpty())
            m_address = text;
        if (!text.isEmpty() && text != u"about:blank"_s)
            platform::postMessage(m_owner, taskMessage(ids::kTaskTitleChange), 0, 0);
        return 0;
    case cef::kNotifyCreated:
        // Ready before the replay starts, so that the replayed calls go straight through.
        m_ready = true;
        // A worker left over from an earlier creation is stopped before the new one replays.
        stopWorker();
        m_worker = std::make_unique<CCefReplayWorker>(*this);
        // If the thread does not start, the queue stays filled and only a warning is logged.
        if (!m_worker->Start())
            qCWarning(lcBrowser) << "cannot start the Chromium command replay";
        return 0;
    default:
        return 0;
    }
}

platform::LResult ICefBrowser::onNewWindow(const QString &address)
{
    // Answers 1 when the window is refused or sent to the default browser, and 0 once it is handed
    // to the main window as a tab.
    if (!bridge::isNewWindowAddress(address)) {
        qCWarning(lcBrowser) << "refused a new window for" << address.left(200);
        return 1;
    }
    const app::CommandLine &commandLine = context().commandLine();
    const platform::Hwnd main = commandLine.mainWindow();
    // A main window that is gone answers 0: a refusal.
    const bool accepts
        = main != 0 && platform::sendMessage(main, taskMessage(ids::kTaskAcceptsTabs), 0, 0) != 0;
    // Without a main window that takes tabs, the address opens in the default browser.
    if (!accepts) {
        bridge::openInDefaultBrowser(address);
        return 1;
    }
    // Cookies are flushed to their file before the record naming the cookie folder is sent.
    callExportVoid<cef::FlushCookieFileFn>(cef::kExportFlushCookieFile);
    json::Document record;
    // The main window reads the record's texts from Base64, as it reads every open-game record.
    record.set(u"type"_s, u"web"_s, true);
    record.set(u"url"_s, address, true);
    record.set(u"gameid"_s, address, true);
    // cefNewWindowCookieName never gives the shared name; without a plain --CEFCOOKIEPATH, the new
    // tab gets the process-id name.
    record.set(u"cefcookiepath"_s,
               cefNewWindowCookieName(commandLine.value(app::kSwCefCookiePath),
                                      QCoreApplication::applicationPid()),
               true);
    SendTaskCommand(main, m_owner, cef_ids::kCommandOpenInTab, record.serialize());
    return 0;
}

platform::LResult ICefBrowser::onPopUp(const QString &address)
{
    // Non-zero tells the library the pop-up was taken care of: it opens no window of its own.
    if (!bridge::isNewWindowAddress(address)) {
        qCWarning(lcBrowser) << "refused a pop-up for" << address.left(200);
        return 1;
    }
    const platform::Hwnd main = context().commandLine().mainWindow();
    const bool accepts
        = main != 0 && platform::sendMessage(main, taskMessage(ids::kTaskAcceptsTabs), 0, 0) != 0;
    // A main window that takes tabs gets 0, and so does the case with no pop-up hook: the library
    // then opens its own window.
    if (accepts)
        return 0;
    const BrowserHooks &hooks = browserHooks();
    if (!hooks.openPopUp) {
        qCDebug(lcBrowser) << "no pop-up dialog; the library opens its own window";
        return 0;
    }
    IBrowserVirtrulBase *popUp
        = hooks.openPopUp(*this, address, cef_ids::kPopUpWidth, cef_ids::kPopUpHeight);
    // A failed dialog open gives 0, which leaves the pop-up to the library.
    return popUp ? popUp->owner() : 0;
}

void ICefBrowser::onScriptCall(const QString &description)
{
    QString name;
    QVariantList pageOrder;
    // An unreadable description is logged, cut to 200 characters, and dropped.
    if (!cefParseScriptCall(description, &name, &pageOrder)) {
        qCDebug(lcBrowser) << "unreadable script call" << description.left(200);
        return;
    }
    invokeByName(name, scriptArgsFromPageOrder(pageOrder));
}

void ICefBrowser::RunSubprocess(void *moduleInstance)
{
    // This wrapper takes an instance number and registers calls only to build the shim; it creates
    // no browser. Init blocks until the sub-process ends, and then the destructor frees the
    // number.
    ICefBrowser wrapper;
    wrapper.RegisterScriptCalls();
    wrapper.insertScriptShim();
    const QString cache = wrapper.cacheFolder();
    callExportVoid<cef::InitFn>(cef::kExportInit, utf16(cache), moduleInstance);
}

void ICefBrowser::ShutdownLibrary()
{
    // The library stays mapped until the process ends: objects it made with the application as
    // their parent (and their signal connections) are destroyed only with the application, and
    // their code must still be there then.
    callExportVoid<cef::CefQuitFn>(cef::kExportCefQuit);
}

bool ICefBrowser::libraryLoaded()
{
    std::lock_guard lock(g_libraryMutex);
    return g_library != nullptr;
}

} // namespace base
