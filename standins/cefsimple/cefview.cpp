#include "standins/cefsimple/cefview.h"

#include "platform/msg/msg.h"

#include <QFile>
#include <QLayout>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineHttpRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <vector>

using namespace Qt::StringLiterals;

namespace cefsimple {
namespace {

// How long a closing browser's page may take to unload.
constexpr int kUnloadLimitMs = 2000;

} // namespace

void CallSink::call(const QString &description)
{
    emit called(description);
}

Browser::Browser(int instance, cef::LabelHandle label, QWidget *labelWidget, bool noScroll,
                 bool visible, QString script)
    : m_instance(instance)
    , m_label(label)
    , m_labelWidget(labelWidget)
    , m_noScroll(noScroll)
    , m_script(std::move(script))
{
    m_view = new QWebEngineView(labelWidget);
    if (labelWidget->layout())
        labelWidget->layout()->addWidget(m_view);
    else
        m_view->resize(labelWidget->size());
    m_view->setVisible(visible);
}

namespace {

// Views of closed browsers whose pages are still unloading.
std::vector<QPointer<QWebEngineView>> &closingViews()
{
    static std::vector<QPointer<QWebEngineView>> views;
    return views;
}

} // namespace

void dropClosingViews()
{
    std::vector<QPointer<QWebEngineView>> views;
    views.swap(closingViews());
    for (const QPointer<QWebEngineView> &view : views)
        delete view.data();
}

Browser::~Browser()
{
    // Deleted later: a browser may be destroyed from inside one of its own page's signals.
    if (!m_view)
        return;
    QWebEngineView *view = m_view;
    view->hide();
    view->setParent(nullptr);
    if (!m_page) {
        view->deleteLater();
        return;
    }
    // A closing browser unloads its page first, as the runtime does, so the page's unload
    // handlers run; a page that never finishes unloading is dropped after a while.
    std::erase_if(closingViews(), [](const QPointer<QWebEngineView> &v) { return v.isNull(); });
    closingViews().emplace_back(view);
    QObject::connect(m_page, &QWebEnginePage::loadFinished, view, [view] { view->deleteLater(); });
    QTimer::singleShot(kUnloadLimitMs, view, [view] { view->deleteLater(); });
    m_page->setUrl(QUrl(u"about:blank"_s));
}

void Browser::finishCreate(QWebEngineProfile *profile, bool muted)
{
    if (!m_view || m_page)
        return;
    m_page = new QWebEnginePage(profile, m_view);
    m_page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, !m_noScroll);
    m_page->setAudioMuted(muted);

    auto *sink = new CallSink(m_page);
    auto *channel = new QWebChannel(m_page);
    channel->registerObject(u"cefsimple"_s, sink);
    m_page->setWebChannel(channel);
    connect(sink, &CallSink::called, this, [this](const QString &description) {
        // A page that calls is there to run scripts, though its load may not have finished.
        m_hasDocument = true;
        notify(cef::kNotifyScriptCall, description);
    });

    QWebEngineScript shim;
    shim.setName(u"cefsimple-shim"_s);
    shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
    shim.setWorldId(QWebEngineScript::MainWorld);
    shim.setRunsOnSubFrames(false);
    shim.setSourceCode(m_script);
    m_page->scripts().insert(shim);

    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool) {
        m_hasDocument = true;
        notify(cef::kNotifyLoadFinished, m_page->url().toString());
    });
    connect(m_page, &QWebEnginePage::urlChanged, this,
            [this](const QUrl &url) { notify(cef::kNotifyAddressChanged, url.toString()); });
    connect(m_page, &QWebEnginePage::windowCloseRequested, this,
            [this] { notify(cef::kNotifyClose, QString()); });
    connect(m_page, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) { onNewWindow(request); });

    m_view->setPage(m_page);
    notify(cef::kNotifyCreated, QString());
}

bool Browser::navigate(const QString &address, bool keepCache)
{
    const QUrl url(address);
    if (!m_page || !url.isValid())
        return false;
    QWebEngineHttpRequest request(url);
    if (!keepCache) {
        request.setHeader("Cache-Control", "no-cache");
        request.setHeader("Pragma", "no-cache");
    }
    m_page->load(request);
    return true;
}

void Browser::goBack()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Back);
}

void Browser::refresh()
{
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Reload);
}

bool Browser::runScript(const QString &script)
{
    if (!m_page || !m_hasDocument)
        return false;
    m_page->runJavaScript(script);
    return true;
}

void Browser::setMuted(bool muted)
{
    if (m_page)
        m_page->setAudioMuted(muted);
}

std::int64_t Browser::notify(std::uint32_t msg, const QString &text)
{
    if (!m_labelWidget)
        return 0;
    // The label takes lParam as a text only while this property vouches for it.
    const char16_t *data = reinterpret_cast<const char16_t *>(text.utf16());
    QPointer<QWidget> label = m_labelWidget;
    label->setProperty(cef::kCefNotifyTextProperty, QVariant::fromValue<quint64>(quint64(data)));
    const std::int64_t result
        = platform::sendMessage(m_label, msg, 0, reinterpret_cast<platform::LParam>(data));
    if (label)
        label->setProperty(cef::kCefNotifyTextProperty, QVariant());
    return result;
}

void Browser::onNewWindow(QWebEngineNewWindowRequest &request)
{
    const QString address = request.requestedUrl().toString();
    if (request.destination() != QWebEngineNewWindowRequest::InNewDialog) {
        // The box opens it in a tab or in the default browser; the request itself is dropped.
        notify(cef::kNotifyNewWindow, address);
        return;
    }
    // Non-zero: the box showed its own pop-up dialog.
    if (notify(cef::kNotifyPopUp, address) != 0 || !m_page)
        return;
    auto *popUp = new QWebEngineView();
    popUp->setAttribute(Qt::WA_DeleteOnClose);
    auto *page = new QWebEnginePage(m_page->profile(), popUp);
    connect(page, &QWebEnginePage::windowCloseRequested, popUp, &QWidget::close);
    popUp->setPage(page);
    request.openIn(page);
    popUp->resize(request.requestedGeometry().size().expandedTo(QSize(320, 240)));
    popUp->show();
}

} // namespace cefsimple
