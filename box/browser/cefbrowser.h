#pragma once

#include "box/browser/browserinterface.h"
#include "box/browser/cefrules.h"

#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace base {

class CCefLabel;
class CCefReplayWorker;

// The Chromium engine: drives the wrapper library libcefsimple.so (loaded by name from the
// program folder when the first wrapper is constructed; every export looked up at each use, a
// missing one is a no-op). Commands given before the library reports the browser created (3610)
// are queued and replayed by a worker afterwards.
class ICefBrowser final : public IBrowserVirtrulBase
{
public:
    ICefBrowser();
    ~ICefBrowser() override;

    bool create(QWidget *parent, platform::Hwnd owner, bool noScroll, bool visible) override;
    void destroy() override;
    QWidget *windowHandle() const override;
    void goBack() override;
    void refresh() override;
    void navigate(const QString &address, bool keepCache) override;
    bool executeScript(const QString &script) override;
    bool attachSite() override { return true; }
    bool translateKey(const QKeyEvent *) override { return false; }
    void setMute(bool mute) override;
    void setCookies(const QString &cookies) override;

    // A notification of the library (3602-3610) with its text; the answer goes back to it.
    platform::LResult onNotification(platform::UINT msg, const QString &text);

    // The cookie replay of --COOKIES: straight to the library when ready, else queued.
    void replayCookies();

    int instance() const { return m_instance; }
    bool isReady() const { return m_ready.load(); }
    // The cookie folder create() chose ("<box folder>/temp/cookie/<name>").
    QString cookieFolder() const { return m_cookieFolder; }
    // "<box folder>/temp/cache".
    QString cacheFolder() const;

    // The Chromium sub-process role: a wrapper, the script shim, then "Init" with the cache
    // folder and the program's module handle; returns when "Init" does.
    static void RunSubprocess(void *moduleInstance);
    // Process shutdown: "CefQuit". The library itself stays loaded until the process ends.
    static void ShutdownLibrary();
    // Whether the library is loaded in this process.
    static bool libraryLoaded();

private:
    friend class CCefReplayWorker;

    struct Command
    {
        enum class Word { Navigate, SetCookie, SoundOff };
        Word word;
        QString text;
        int value = 0;
    };

    void insertScriptShim();
    void prepareCookieFolder();
    void enqueue(Command command);
    std::vector<Command> takeQueue();
    void runCommand(const Command &command);
    void stopWorker();

    platform::LResult onNewWindow(const QString &address);
    platform::LResult onPopUp(const QString &address);
    void onScriptCall(const QString &description);

    QPointer<CCefLabel> m_label;
    // The label's handle, kept for the library calls of the worker thread.
    std::atomic<platform::Hwnd> m_labelHwnd {0};
    int m_instance = -1;
    bool m_created = false;
    std::atomic<bool> m_ready {false};
    QString m_cookieFolder;
    std::mutex m_queueMutex;
    std::vector<Command> m_queue;
    std::unique_ptr<CCefReplayWorker> m_worker;
};

} // namespace base
