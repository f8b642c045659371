// The exports of the Chromium wrapper library, on Qt WebEngine. Every export runs its work on the
// GUI thread; called from another thread (the box's command replay) the work is queued there and
// the call answers that it was accepted.
#include "box/browser/cefcontract.h"
#include "standins/cefsimple/cefview.h"

#include <QApplication>
#include <QFile>
#include <QNetworkCookie>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWidget>

#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace cefsimple {
namespace {

// State shared by every export and touched only on the GUI thread. The script is handed to each
// browser when it is constructed. The cookie folder chooses the profile. The cache folder is
// applied only when a profile is first made. The browsers map owns each browser by its instance
// number, and profiles holds one profile per cookie folder.
struct Engine
{
    QString script;
    QString cookieFolder;
    QString cacheFolder;
    bool muted = false;
    std::map<int, std::unique_ptr<Browser>> browsers;
    std::map<QString, QPointer<QWebEngineProfile>> profiles;
    QPointer<QWebEngineProfile> privateProfile;
};

Engine &engine()
{
    static Engine state;
    return state;
}

// A null pointer gives a null QString, which the isEmpty checks below treat like an empty text.
QString fromUtf16(const char16_t *text)
{
    return text ? QString::fromUtf16(text) : QString();
}

bool onGuiThread()
{
    // False when no QApplication exists yet, so nothing can run.
    return qApp && QThread::currentThread() == qApp->thread();
}

// Runs work now on the GUI thread, or queues it there from any other thread (answering true).
template <typename Work>
bool onGui(Work work)
{
    if (!qApp)
        return false;
    // On the GUI thread the caller gets the work's own answer.
    if (onGuiThread())
        return work();
    // The work is copied into the queued call and its answer is lost, so a call from another
    // thread answers true even when the work later fails.
    QMetaObject::invokeMethod(
        qApp, [work] { work(); }, Qt::QueuedConnection);
    return true;
}

// The shim's "native function NAME();" declarations become functions that hand the call, with
// the type of each argument, to the web channel.
QString pageScript(const QString &shim)
{
    // Matches only declarations with an empty parameter list, with any whitespace between the
    // tokens.
    static const QRegularExpression native(
        u"native\\s+function\\s+([A-Za-z_$][A-Za-z0-9_$]*)\\s*\\(\\s*\\)\\s*;"_s);
    QString channelScript;
    // When the resource cannot be opened, the channel library is left out of the script.
    QFile channelFile(u":/qtwebchannel/qwebchannel.js"_s);
    if (channelFile.open(QIODevice::ReadOnly))
        channelScript = QString::fromUtf8(channelFile.readAll());

    QString natives;
    QStringList seen;
    for (auto it = native.globalMatch(shim); it.hasNext();) {
        const QString name = it.next().captured(1);
        // A name declared twice gets one wrapper. For example, two "native function foo();" lines
        // give a single "function foo(){__cefsimpleCall("foo",arguments);}".
        if (seen.contains(name))
            continue;
        seen.append(name);
        natives
            += u"function "_s + name + u"(){__cefsimpleCall(\""_s + name + u"\",arguments);}\n"_s;
    }
    QString body = shim;
    // The declarations are removed so the rest of the shim parses as plain script.
    body.replace(native, QString());

    // Calls made before the channel connects wait in pending and are replayed in order once it
    // does. Each call sends at most two arguments, with trailing undefined ones dropped. For
    // example, foo("a",3.5) sends [{string,"a"},{number,""}], because only whole numbers are sent
    // as int.
    const QString prelude = uR"((function(){
var pending=[],sink=null;
function send(d){if(sink)sink.call(d);else pending.push(d);}
new QWebChannel(qt.webChannelTransport,function(channel){
  sink=channel.objects.cefsimple;
  var waiting=pending;pending=[];
  for(var i=0;i<waiting.length;++i)sink.call(waiting[i]);
});
window.__cefsimpleCall=function(name,args){
  var n=Math.min(args.length,2),list=[];
  while(n>0&&args[n-1]===undefined)--n;
  for(var i=0;i<n;++i){
    var v=args[i],t=typeof v;
    if(t==='string')list.push({type:'string',value:v});
    else if(t==='number'&&Number.isInteger(v))list.push({type:'int',value:String(v)});
    else if(t==='boolean')list.push({type:'bool',value:v?'true':'false'});
    else list.push({type:v===null?'null':t,value:''});
  }
  send(JSON.stringify({name:name,args:list}));
};
})();
)"_s;
    // The channel library comes first so that QWebChannel exists when the prelude runs, and the
    // wrappers come before the shim body that calls them.
    return channelScript + u"\n"_s + prelude + natives + body;
}

QWidget *findLabel(cef::LabelHandle label)
{
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        // Widgets without the property give an invalid variant and are skipped; the first match
        // wins.
        const QVariant handle = widget->property(cef::kCefLabelHandleProperty);
        if (handle.isValid() && handle.toLongLong() == label)
            return widget;
    }
    return nullptr;
}

// The profile of the current cookie folder (persistent there), or a private one without.
QWebEngineProfile *currentProfile()
{
    Engine &state = engine();
    // With no cookie folder, all browsers share one profile made without a storage name, which Qt
    // keeps off the record.
    if (state.cookieFolder.isEmpty()) {
        if (!state.privateProfile)
            state.privateProfile = new QWebEngineProfile(qApp);
        return state.privateProfile;
    }
    // operator[] inserts an empty entry first, so the size already counts it: the first folder's
    // profile is named "cefsimple-1".
    QPointer<QWebEngineProfile> &profile = state.profiles[state.cookieFolder];
    if (!profile) {
        profile
            = new QWebEngineProfile(u"cefsimple-"_s + QString::number(state.profiles.size()), qApp);
        profile->setPersistentStoragePath(state.cookieFolder);
        // The cache folder is read only here, so a later CreateBrowser with another cache folder
        // leaves an existing profile unchanged.
        if (!state.cacheFolder.isEmpty())
            profile->setCachePath(state.cacheFolder);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    }
    return profile;
}

Browser *browserOf(int instance)
{
    const auto it = engine().browsers.find(instance);
    return it == engine().browsers.end() ? nullptr : it->second.get();
}

// Freed numbers are reused: with browsers 0, 1 and 3 the next one is 2.
int lowestFreeInstance()
{
    int number = 0;
    while (engine().browsers.count(number) != 0)
        ++number;
    return number;
}

} // namespace
} // namespace cefsimple

using namespace cefsimple;

// Exported with C names and default visibility so the host can look them up by name.
#define CEFSIMPLE_EXPORT extern "C" __attribute__((visibility("default")))

// Qt WebEngine starts and runs its own helper processes: nothing is left for a sub-process here.
CEFSIMPLE_EXPORT void Init(const char16_t *, void *) { }

// Only browsers created afterwards get the new script, since each browser copies it when
// constructed.
CEFSIMPLE_EXPORT void InsertJsFun(const char16_t *script)
{
    const QString shim = fromUtf16(script);
    onGui([shim] {
        engine().script = pageScript(shim);
        return true;
    });
}

CEFSIMPLE_EXPORT bool CreateBrowser(cef::LabelHandle label, bool noScroll, bool visible,
                                    const char16_t *cacheFolder, int)
{
    // Unlike the other exports, this one is not queued: called from another thread, it fails at
    // once.
    if (!onGuiThread())
        return false;
    QWidget *labelWidget = findLabel(label);
    if (!labelWidget)
        return false;
    Engine &state = engine();
    // Overwritten on every call; a null folder clears it.
    state.cacheFolder = fromUtf16(cacheFolder);
    const int instance = lowestFreeInstance();
    auto browser
        = std::make_unique<Browser>(instance, label, labelWidget, noScroll, visible, state.script);
    // Created a moment later, as the real runtime does: the caller sets the cookie folder first.
    QPointer<Browser> created = browser.get();
    // Queued so that a SetCookieStoragePath made right after this call still decides the profile.
    // The QPointer skips a browser destroyed in between.
    QMetaObject::invokeMethod(
        qApp,
        [created] {
            if (created)
                created->finishCreate(currentProfile(), engine().muted);
        },
        Qt::QueuedConnection);
    state.browsers[instance] = std::move(browser);
    return true;
}

CEFSIMPLE_EXPORT void DestroyBrowser(int instance, cef::LabelHandle label)
{
    onGui([instance, label] {
        auto &browsers = engine().browsers;
        auto it = browsers.find(instance);
        // When the instance is missing or belongs to another label, the browser is found by label
        // instead; when neither matches, nothing is erased.
        if (it == browsers.end() || it->second->label() != label) {
            it = std::find_if(browsers.begin(), browsers.end(), [label](const auto &entry) {
                return entry.second->label() == label;
            });
        }
        if (it != browsers.end())
            browsers.erase(it);
        return true;
    });
}

CEFSIMPLE_EXPORT bool Navigate(const char16_t *address, bool keepCache, int instance)
{
    const QString target = fromUtf16(address);
    return onGui([target, keepCache, instance] {
        Browser *browser = browserOf(instance);
        return browser && browser->navigate(target, keepCache);
    });
}

CEFSIMPLE_EXPORT void Goback(int instance)
{
    onGui([instance] {
        if (Browser *browser = browserOf(instance))
            browser->goBack();
        return true;
    });
}

CEFSIMPLE_EXPORT void Refresh(int instance)
{
    onGui([instance] {
        if (Browser *browser = browserOf(instance))
            browser->refresh();
        return true;
    });
}

// Fails until the page has finished a load or made a script call.
CEFSIMPLE_EXPORT bool Excute_js_script(const char16_t *script, int instance)
{
    const QString text = fromUtf16(script);
    return onGui([text, instance] {
        Browser *browser = browserOf(instance);
        return browser && browser->runScript(text);
    });
}

CEFSIMPLE_EXPORT int VolMute(bool mute)
{
    return onGui([mute] {
        // Stored so that browsers finishing creation later start with the same state.
        engine().muted = mute;
        for (auto &entry : engine().browsers)
            entry.second->setMuted(mute);
        return true;
    })
        ? 1
        : 0;
}

// section: "address;name=value;name=value;..." as the box splits its cookie definition.
CEFSIMPLE_EXPORT bool SetCookie(const char16_t *address, const char16_t *cookie)
{
    const QUrl origin(fromUtf16(address));
    const QString section = fromUtf16(cookie);
    return onGui([origin, section] {
        if (!origin.isValid() || origin.host().isEmpty())
            return false;
        QWebEngineCookieStore *store = currentProfile()->cookieStore();
        bool any = false;
        const QStringList parts = section.split(u';');
        for (qsizetype i = 1; i < parts.size(); ++i) {
            const QString part = parts.at(i).trimmed();
            const qsizetype equals = part.indexOf(u'=');
            if (equals <= 0)
                continue;
            QNetworkCookie item(part.left(equals).toUtf8(), part.mid(equals + 1).toUtf8());
            item.setPath(u"/"_s);
            store->setCookie(item, origin);
            any = true;
        }
        // True only when at least one cookie was set.
        return any;
    });
}

CEFSIMPLE_EXPORT bool SetCookieStoragePath(const char16_t *folder)
{
    const QString path = fromUtf16(folder);
    return onGui([path] {
        // An empty folder is refused and the previous folder stays, so this call cannot switch
        // back to the private profile.
        if (path.isEmpty())
            return false;
        engine().cookieFolder = path;
        return true;
    });
}

// The profile writes its cookies itself; there is nothing to force here.
CEFSIMPLE_EXPORT void FlushCookieFlie() { }

CEFSIMPLE_EXPORT void CefQuit()
{
    onGui([] {
        // Erasing the browsers runs their destructors, which schedule their views for deferred
        // deletion.
        engine().browsers.clear();
        // The views go now, before the profiles they use; then the profiles, whose code is in
        // this library and must not outlive its unloading.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dropClosingViews();
        for (auto &[folder, profile] : engine().profiles)
            delete profile.data();
        engine().profiles.clear();
        delete engine().privateProfile.data();
        return true;
    });
}
