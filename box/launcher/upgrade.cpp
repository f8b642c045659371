/*
 * Asks the update service whether a newer box exists, decides what to do with the answer, and
 * downloads and verifies the installer. LauncherUpgrade runs the check only after claiming the
 * named upgrade mutex. On its worker it deletes any earlier installer, fetches the answer within a
 * size and time bound, and runs it through cleanUpgradeAnswer, parseUpgradeAnswer and
 * decideUpgrade with the versions stored in the box ini. The result is kept under a mutex and
 * handed to the hook. LauncherUpgradeDo is a queue-driven worker: a start message runs
 * downloadInstaller, which writes, size-checks and MD5-checks the installer and then posts
 * downloaded or failed to the receiving window.
 */
#include "box/launcher/upgrade.h"

#include "box/core/appcontext.h"
#include "box/core/appids.h"
#include "box/core/boxsettings.h"
#include "box/core/webaddresses.h"
#include "platform/http.h"
#include "platform/ini.h"
#include "platform/msg/msg.h"
#include "platform/namedmutex.h"
#include "platform/sysinfo.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QUrl>

#include <chrono>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace launcher {
namespace {

Q_LOGGING_CATEGORY(lcUpgrade, "korvath.launcher.upgrade", QtInfoMsg)

// The answer is a small object plus a change log; a longer body is no answer of the service.
constexpr qsizetype kAnswerLimit = 64 * 1024;
// Bounds the check, so a dead update host never keeps the thread (and the process end) waiting.
constexpr auto kAnswerTime = 20000ms;

constexpr QStringView kKeySkipVersion = u"boxupdateskipversion";
constexpr QStringView kKeySetVersion = u"boxupdatesetversion";
// Compared against the answer's "type" field: this value asks for the dialog at once.
constexpr QStringView kTypeAtOnce = u"1";

bool isWebAddress(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

} // namespace

std::optional<QString> cleanUpgradeAnswer(const QString &text)
{
    // Spaces between the values go; those inside a text value are part of it (the change log
    // is shown to the player as the service wrote it).
    QString cleaned;
    cleaned.reserve(text.size());
    // inText marks being inside a quoted value, and escaped keeps \" from ending it. Thus {"a": "x
    // y"} becomes {"a":"x y"}. Only plain spaces are dropped.
    bool inText = false;
    bool escaped = false;
    for (const QChar c : text) {
        if (inText) {
            if (escaped)
                escaped = false;
            else if (c == u'\\')
                escaped = true;
            else if (c == u'"')
                inText = false;
        } else if (c == u'"') {
            inText = true;
        } else if (c == u' ') {
            continue;
        }
        cleaned += c;
    }
    const qsizetype first = cleaned.indexOf(u'{');
    const qsizetype last = cleaned.lastIndexOf(u'}');
    // Anything before the first '{' and after the last '}' is cut off; with no such pair there is
    // no answer.
    if (first < 0 || last < first)
        return std::nullopt;
    return cleaned.sliced(first, last - first + 1);
}

std::optional<UpgradeAnswer> parseUpgradeAnswer(const QString &text)
{
    const std::optional<QString> cleaned = cleanUpgradeAnswer(text);
    if (!cleaned)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(cleaned->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qCDebug(lcUpgrade) << "upgrade answer is no JSON object:" << error.errorString();
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    UpgradeAnswer answer;
    answer.url = object.value(u"url"_s).toString();
    answer.file = object.value(u"file"_s).toString();
    answer.type = object.value(u"type"_s).toString();
    answer.md5 = object.value(u"md5"_s).toString();
    answer.newVersion = object.value(u"newversion"_s).toString();
    answer.changeLog = object.value(u"changelog"_s).toString();
    // A missing or non-string field reads as empty text, and a missing or non-boolean flag reads
    // as false, so the text "true" counts as false.
    answer.flag = object.value(u"flag"_s).toBool(false);
    answer.update = object.value(u"update"_s).toBool(false);
    // The page is loaded into a browser and the file is downloaded and run: only web addresses.
    for (const QString *address : {&answer.url, &answer.file}) {
        if (!address->isEmpty() && !isWebAddress(*address)) {
            qCDebug(lcUpgrade) << "upgrade answer refused, not a web address:" << *address;
            return std::nullopt;
        }
    }
    return answer;
}

UpgradeIniValues readUpgradeIni(const QString &boxIniPath)
{
    return {platform::ini::read(boxIniPath, kKeySkipVersion.toString()),
            platform::ini::read(boxIniPath, kKeySetVersion.toString())};
}

bool storeSkippedVersion(const QString &boxIniPath, const QString &version)
{
    // True only when the ini layer reports Ok.
    return platform::ini::write(boxIniPath, kKeySkipVersion.toString(), version)
        == platform::ini::WriteResult::Ok;
}

UpgradeDecision decideUpgrade(const QString &answerText, const QString &boxVersion, int boxType,
                              const UpgradeIniValues &ini)
{
    UpgradeDecision decision;
    const std::optional<UpgradeAnswer> answer = parseUpgradeAnswer(answerText);
    if (!answer)
        return decision;
    // Kept even when nothing is shown: the menu's update command asks whether one exists.
    decision.answer = *answer;
    if (!answer->flag)
        return decision;
    // The cases are tried in order: at-once type, then update, then the plain mark. So a skipped
    // version still shows the dialog when the type asks for it at once.
    if (answer->type == kTypeAtOnce) {
        // Only the plain box keeps the dialog above everything; a game-started box does not.
        decision.action = UpgradeAction::ShowDialog;
        decision.forced = boxType == 0;
        return decision;
    }
    if (answer->update) {
        // For example, newVersion "2.1" with skip version "2.1" leaves no action even though an
        // update is on offer.
        if (answer->newVersion != ini.skipVersion) {
            decision.action = UpgradeAction::OfferWhenReady;
            decision.forced = true;
        }
        return decision;
    }
    // Marks only when the new version is neither the stored set version nor the running box's own
    // version.
    if (answer->newVersion != ini.setVersion && answer->newVersion != boxVersion)
        decision.action = UpgradeAction::MarkOnly;
    return decision;
}

bool claimUpgradeCheck(app::InstanceMarkers &markers)
{
    // A marker already held in this process means a check was claimed before, so no second one
    // starts.
    if (markers.upgrade)
        return false;
    // When createIfFree gives no mutex back, another holder has it and the check is not claimed.
    markers.upgrade = platform::NamedMutex::createIfFree(app::kMutexUpgrade.toString());
    return markers.upgrade != nullptr;
}

QString upgradeInstallerPath(const app::BoxSettings &settings)
{
    // For instance, folder "C:/Box" and title "Game" give "C:/Box/Game_update.exe".
    return settings.boxFolder() + u'/' + settings.title() + u"_update.exe"_s;
}

UpgradeRequest upgradeRequestFor(const app::BoxSettings &settings)
{
    UpgradeRequest request;
    request.boxVersion = platform::sysinfo::boxVersion();
    request.address = app::web::upgradeAddress(settings.language(), request.boxVersion,
                                               settings.gameId(), u"1"_s);
    request.boxType = settings.boxType();
    request.boxIniPath = settings.boxIniPath();
    request.installerPath = upgradeInstallerPath(settings);
    return request;
}

LauncherUpgrade::LauncherUpgrade(UpgradeRequest request, ResultHook onResult)
    : m_request(std::move(request))
    , m_onResult(std::move(onResult))
{
}

LauncherUpgrade::~LauncherUpgrade()
{
    Terminate();
}

bool LauncherUpgrade::startOnce(app::InstanceMarkers &markers)
{
    if (!claimUpgradeCheck(markers))
        return false;
    return Start();
}

UpgradeDecision LauncherUpgrade::decision() const
{
    // Run writes the decision from the worker thread, so reads take the same lock.
    std::lock_guard lock(m_mutex);
    return m_decision;
}

void LauncherUpgrade::Run()
{
    // An installer of an earlier upgrade is either run already or broken.
    if (!m_request.installerPath.isEmpty() && QFile::exists(m_request.installerPath)
        && !QFile::remove(m_request.installerPath))
        qCDebug(lcUpgrade) << "cannot delete the old installer" << m_request.installerPath;

    const QString text = platform::http::fetchText(m_request.address, kAnswerLimit, kAnswerTime);
    // After a stop request, neither the decision nor the hook is touched.
    if (StopRequested())
        return;
    // An empty text still goes through decideUpgrade and yields a decision without an answer.
    if (text.isEmpty())
        qCDebug(lcUpgrade) << "no upgrade answer from" << m_request.address;
    const UpgradeDecision result = decideUpgrade(text, m_request.boxVersion, m_request.boxType,
                                                 readUpgradeIni(m_request.boxIniPath));
    {
        std::lock_guard lock(m_mutex);
        m_decision = result;
    }
    // The hook runs on the worker thread after the lock is released, so it may call decision()
    // without deadlocking on the non-recursive mutex.
    if (m_onResult)
        m_onResult(result);
}

InstallerCheck checkInstaller(const QString &path, const QString &md5)
{
    QFile file(path);
    // A file that cannot be opened or fully read counts as Missing, and one below
    // kInstallerMinimumSize counts as TooSmall before any hashing.
    if (!file.open(QIODevice::ReadOnly))
        return InstallerCheck::Missing;
    if (file.size() < kInstallerMinimumSize)
        return InstallerCheck::TooSmall;
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return InstallerCheck::Missing;
    // The expected sum is trimmed and lower-cased to match toHex. An empty MD5 never matches, so
    // an installer without one is refused.
    const QByteArray expected = md5.trimmed().toLatin1().toLower();
    if (expected.isEmpty() || hash.result().toHex() != expected)
        return InstallerCheck::Md5Mismatch;
    return InstallerCheck::Ok;
}

bool downloadInstaller(const QString &address, const QString &path, const QString &md5,
                       platform::Hwnd progressWindow, const std::atomic<bool> *cancel,
                       app::TransferProgress *detail)
{
    if (!isWebAddress(address)) {
        qCWarning(lcUpgrade) << "installer address refused, not a web address:" << address;
        return false;
    }
    platform::http::FileSink::Options options;
    options.requireLength = true;
    options.cancel = cancel;
    int posted = -1;
    options.onPiece = [&](qint64 written, qint64 length) {
        if (detail)
            detail->update(written, length);
        // With 512 of 2048 bytes written this gives 25; when the length is unknown it stays 0.
        const int percent = length > 0 ? int(written * 100 / length) : 0;
        // One message per percentage point: the page is not flooded with equal values.
        if (percent != posted && progressWindow != 0) {
            posted = percent;
            platform::postMessage(progressWindow, kMsgUpgradeProgress, 0, percent);
        }
        return true;
    };
    bool complete = false;
    {
        // The sink removes its partial file unless it was committed.
        platform::http::FileSink sink(path, options);
        const platform::http::GetResult got = platform::http::get(address, sink);
        // Success needs both a complete transfer and a committed sink. The sink's scope ends here,
        // so its file is closed before any removal below.
        complete = got.end == platform::http::TransferEnd::Complete && sink.commit();
        if (!complete)
            qCInfo(lcUpgrade) << "installer download failed:" << address << got.error;
    }
    if (!complete) {
        // Removes whatever the sink left at the path.
        QFile::remove(path);
        return false;
    }
    const InstallerCheck check = checkInstaller(path, md5);
    if (check != InstallerCheck::Ok) {
        qCWarning(lcUpgrade) << "installer refused:"
                             << (check == InstallerCheck::TooSmall ? "too small"
                                                                   : "wrong MD5 or none given");
        QFile::remove(path);
        return false;
    }
    // The installer is limited to read, write and execute for its owner. If that cannot be set,
    // the file is deleted as well.
    if (!QFile::setPermissions(
            path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) {
        QFile::remove(path);
        return false;
    }
    return true;
}

LauncherUpgradeDo::LauncherUpgradeDo(QString address, QString installerPath, QString md5,
                                     platform::Hwnd receiver)
    : m_address(std::move(address))
    , m_installerPath(std::move(installerPath))
    , m_md5(std::move(md5))
    , m_receiver(receiver)
{
}

LauncherUpgradeDo::~LauncherUpgradeDo()
{
    // Setting cancel stops a running download at its next check. The end message wakes a Run still
    // waiting on the queue, so Terminate does not block on it.
    m_cancel = true;
    m_queue.post(kThreadEndDownload, 0, 0);
    Terminate();
}

void LauncherUpgradeDo::StartDownload()
{
    // Clears an earlier Cancel, so a new start is not stopped straight away.
    m_cancel = false;
    m_queue.post(kThreadStartDownload, 0, 0);
}

void LauncherUpgradeDo::Cancel()
{
    m_cancel = true;
}

void LauncherUpgradeDo::Run()
{
    platform::ThreadMessage message;
    // Messages other than start and end are ignored. After one download the result is posted and
    // Run returns, so each worker downloads at most once, and an end message leaves without
    // posting anything.
    while (!StopRequested() && m_queue.getMessage(&message)) {
        if (message.msg == kThreadEndDownload)
            return;
        if (message.msg != kThreadStartDownload)
            continue;
        const bool ok = downloadInstaller(m_address, m_installerPath, m_md5, m_receiver.load(),
                                          &m_cancel, &m_progress);
        platform::postMessage(m_receiver.load(), ok ? kMsgUpgradeDownloaded : kMsgUpgradeFailed, 0,
                              0);
        return;
    }
}

} // namespace launcher
