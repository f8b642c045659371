/*
 * Downloads a tab's icon into a file and hands the file's path to the main window. tabIconAddress
 * and tabIconFile build the address and the file path. CIconDownLoadTask::Run calls Fetch, which
 * reuses a file that already holds an image; otherwise Fetch streams the answer through IconSink,
 * checks that it decodes as an image and writes it with QSaveFile. On success Run posts
 * kTaskIconReady to the main window, with a heap-allocated path as wParam and the tab id as
 * lParam, and the receiving handler frees that block.
 */
#include "box/ui/icondownload.h"

#include "box/ui/uiids.h"
#include "box/ui/uilog.h"

#include "platform/folders.h"
#include "platform/http.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

#include <memory>

using namespace Qt::StringLiterals;

namespace ui {
namespace {

// An icon is small; a larger answer is no icon.
constexpr qsizetype kIconLimit = 1 << 20;

// Collects a response body of at most kIconLimit bytes. Both callbacks return false once the
// answer is not wanted: a status outside 2xx, a declared length above the limit, or a body that
// would grow past it.
class IconSink final : public platform::http::Sink
{
public:
    bool onResponse(const platform::http::ResponseHead &head) override
    {
        // m_ok is set before the length check, so ok() reflects only the status.
        m_ok = head.status >= 200 && head.status < 300;
        return m_ok && head.contentLength <= kIconLimit;
    }
    bool onData(const char *data, std::size_t size) override
    {
        // The check runs before appending, so the body never exceeds the limit. For example, with
        // 1,048,000 bytes held, a 1,000-byte chunk would make 1,049,000, which is above 1,048,576,
        // so it is refused.
        if (m_body.size() + qsizetype(size) > kIconLimit)
            return false;
        m_body.append(data, qsizetype(size));
        return true;
    }
    bool keepGoing() override { return true; }
    bool ok() const { return m_ok; }
    const QByteArray &body() const { return m_body; }

private:
    bool m_ok = false;
    QByteArray m_body;
};

bool holdsImage(const QString &file)
{
    return !QImage(file).isNull();
}

} // namespace

QString tabIconAddress(const QString &given, bool homeTab, const QString &webHost)
{
    if (given.isEmpty())
        return u"http://"_s + webHost + u"/favicon.ico"_s;
    if (homeTab)
        return given;
    return u"http://"_s + given;
}

QString tabIconFile(const QString &tabKey)
{
    QString key = tabKey;
    // The key names a file in one folder, nothing more.
    for (QChar &c : key) {
        // Turning separators and NUL into '_' keeps the file inside the temp folder; for example,
        // "a/b" becomes "a_b".
        if (c == u'/' || c == u'\\' || c == QChar(0))
            c = u'_';
    }
    // An empty key, "." or ".." would name the folder itself or its parent, so a fixed name is
    // used instead.
    if (key.isEmpty() || key == u"."_s || key == u".."_s)
        key = u"tab"_s;
    return platform::folders::appData() + u"/temp/"_s + key + u".ico"_s;
}

CIconDownLoadTask::CIconDownLoadTask(platform::Hwnd mainWindow, int tabId, const QString &address,
                                     const QString &file)
    : m_mainWindow(mainWindow)
    , m_tabId(tabId)
    , m_address(address)
    , m_file(file)
{
}

CIconDownLoadTask::~CIconDownLoadTask()
{
    Terminate();
}

bool CIconDownLoadTask::Fetch()
{
    // A leftover file that is not an image is removed, so the step below downloads it again.
    if (QFile::exists(m_file) && !holdsImage(m_file)) {
        qCDebug(lcUi) << "tab icon" << m_file << "is no image; fetching it again";
        QFile::remove(m_file);
    }
    if (!QFile::exists(m_file)) {
        IconSink sink;
        const auto result = platform::http::get(m_address, sink);
        // The download is rejected when the transfer is incomplete, the status is not 2xx, or the
        // body does not decode as an image.
        if (result.end != platform::http::TransferEnd::Complete || !sink.ok()
            || QImage::fromData(sink.body()).isNull()) {
            qCDebug(lcUi) << "no tab icon from" << m_address;
            return false;
        }
        // mkpath creates the temp folder on first use. QSaveFile replaces m_file only on commit,
        // so a failed write leaves no partial icon.
        QDir().mkpath(QFileInfo(m_file).path());
        QSaveFile out(m_file);
        if (!out.open(QIODevice::WriteOnly) || out.write(sink.body()) != sink.body().size()
            || !out.commit())
            return false;
    }
    // Also true when an existing image file was reused and nothing was downloaded.
    return holdsImage(m_file);
}

void CIconDownLoadTask::Run()
{
    if (!Fetch())
        return;
    // The path travels as a heap block that the main window's handler frees.
    auto *path = new QByteArray(QFile::encodeName(m_file));
    // If posting fails, no handler will free the block, so it is deleted here. After a successful
    // post, the kTaskIconReady handler owns it.
    if (!platform::postMessage(m_mainWindow, msgOf(kTaskIconReady),
                               platform::WParam(reinterpret_cast<std::uintptr_t>(path)),
                               platform::LParam(m_tabId)))
        delete path;
}

} // namespace ui
