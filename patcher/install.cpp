/*
 * Carries the steps after a download. Load reports are built from the start parameters and sent to
 * the report host, either inline or queued on a background sender thread. An installed archive is
 * extracted and checked, and the game is launched. Version folders past kPurgeAge are purged, and
 * the cache is cleared. Shared values are copied out of PatchState under its mutex before any slow
 * work. Each result goes to the host's patch log; a failure sends a negative report and asks the
 * user whether to retry.
 */
#include "patcher/install.h"

#include "patcher/extract.h"
#include "patcher/gamecheck.h"
#include "patcher/installtexts.h"
#include "patcher/patcherids.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/http.h"
#include "platform/process.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace patcher {
namespace {

Q_LOGGING_CATEGORY(lcInstallArchive, "korvath.patcher.launch", QtInfoMsg)

constexpr char kLogFileSuffix[] = "_log.txt";
// A report switch parameter equal to this text turns every load report off.
constexpr char kReportSwitchOff[] = "0";
constexpr char kStrOver[] = "over";
constexpr int kFailureTimesFactor = 10000;
constexpr int kHighestPort = 65535;
// Unity's web player cache: appended straight to the local application data folder (the first
// names the sibling folder beside it, as the player's "LocalLow" lies beside "Local").
constexpr char kUnityCacheBeside[] = "Low/Unity/WebPlayer/Cache";
constexpr char kUnityCacheInside[] = "/Unity/WebPlayer/Cache";

QString toQ(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::string withSlash(std::string folder)
{
    // Empty stays empty; any other folder gets exactly one trailing slash added if it lacks one.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

// The text is copied while the state's mutex is held, so the caller keeps a copy after the lock is
// gone.
std::string startParameter(PatchState &state, int index)
{
    const std::lock_guard lock(state.mutex);
    return state.startParameters[static_cast<std::size_t>(index)];
}

std::string installRoot(PatchState &state)
{
    const std::lock_guard lock(state.mutex);
    return state.installRoot;
}

// A host name as a page gives it, and nothing that would change the shape of the address.
bool isPlainHost(const std::string &host)
{
    // Only letters, digits, '.', '-' and '_' pass, so a host cannot add a port, user part, path or
    // query to the report address.
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '.' || c == '-' || c == '_';
    });
}

bool isPort(const std::string &port)
{
    // At most five digits, so stoi cannot overflow. "0" and "65536" are refused; "08080" passes as
    // 8080.
    if (port.empty() || port.size() > 5
        || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const int value = std::stoi(port);
    return value > 0 && value <= kHighestPort;
}

bool isKeptName(const QString &name)
{
    // These names are kept at every depth of the purge: the decoder, the micro-version file and
    // the game's log file.
    static const QString logName = QString::fromUtf8(kGameCode) + QString::fromUtf8(kLogFileSuffix);
    return name == QString::fromUtf8(kDecoderName) || name == QString::fromUtf8(kMicroVersionName)
        || name == logName;
}

void purge(IPatchHost &host, const QString &folder, const QByteArray &keep,
           std::chrono::system_clock::time_point now)
{
    // A link is never entered: what it points at is not ours to clean.
    const QFileInfo self(folder);
    if (self.isSymLink() || !self.isDir())
        return;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo &entry : entries) {
        const QString path = folder + u'/' + entry.fileName();
        // Files and links of any kind are removed unless their name is kept; a failed removal is
        // only logged.
        if (!entry.isDir() || entry.isSymLink()) {
            if (!isKeptName(entry.fileName()) && !QFile::remove(path))
                qCDebug(lcInstallArchive) << "cannot remove" << path;
            continue;
        }
        const auto born = platform::fileBirthTime(path);
        // A folder whose birth time cannot be read is left alone and not logged.
        if (!born)
            continue;
        // An old folder is entered and purged unless its path holds the kept version's text. A
        // young folder is only logged with its creation time and never entered.
        if (now - *born >= kPurgeAge) {
            if (!path.toUtf8().contains(keep))
                purge(host, path, keep, now);
            continue;
        }
        const QString created
            = QDateTime::fromMSecsSinceEpoch(
                  std::chrono::duration_cast<std::chrono::milliseconds>(born->time_since_epoch())
                      .count())
                  .toString(u"yyyy-MM-dd HH:mm:ss"_s);
        host.writePatchLog((folder + u"/*.*"_s).toStdString() + texts::kLogYoungFolder
                           + created.toStdString());
    }
    // Fails while kept files or young folders remain, which keeps the install root.
    QDir().rmdir(folder);
}

} // namespace

std::string loadReportText(const std::string &uid, const std::string &str, std::int64_t times)
{
    return "userloadexe.aspx?uid=" + uid + "&str=" + str + "&times=" + std::to_string(times);
}

std::string SendLoadReport(PatchState &state, const std::string &reportText)
{
    std::string reportSwitch;
    std::string host;
    std::string port;
    {
        const std::lock_guard lock(state.mutex);
        // The three parameters are copied under the lock, so the network request below runs
        // without holding the state.
        reportSwitch = state.startParameters[kParamReportSwitch];
        host = state.startParameters[kParamReportHost];
        port = state.startParameters[kParamReportPort];
    }
    if (reportSwitch == kReportSwitchOff || host.empty() || port.empty())
        return {};
    if (!isPlainHost(host) || !isPort(port)) {
        qCWarning(lcInstallArchive) << "report host refused:" << toQ(host) << toQ(port);
        return {};
    }
    // Every report carries the patcher version and edition code; the answer is read up to
    // kReportAnswerLimit within kReportTimeLimit, and the empty text stands for no request made.
    const std::string text = reportText + "&exef=" + kPatcherVersion + "&v=" + kEditionCode;
    const QString address = toQ("http://" + host + ":" + port + "/" + text);
    return platform::http::fetchText(address, kReportAnswerLimit, kReportTimeLimit).toStdString();
}

ReportSender::ReportSender(PatchState &state)
    : m_state(state)
{
}

ReportSender::~ReportSender()
{
    {
        const std::lock_guard lock(m_mutex);
        // m_stop is set under the mutex so run cannot miss it between its check and its wait; the
        // join then waits for the send in progress.
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ReportSender::post(std::string reportText)
{
    {
        const std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(reportText));
        // The thread starts on the first post, so a sender that never posts never starts a thread.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void ReportSender::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        // The thread returns only once the queue is empty, so reports queued before destruction
        // are still sent.
        if (m_queue.empty())
            return; // stopping, and nothing left to send
        const std::string text = std::move(m_queue.front());
        m_queue.pop_front();
        // The mutex is released during the network send, so post never waits on a slow report
        // host.
        lock.unlock();
        SendLoadReport(m_state, text);
        lock.lock();
    }
}

void SendFailureReport(IPatchHost &host, int code)
{
    PatchState &state = host.state();
    host.writePatchLog(texts::kLogLaunchFailedReport);
    const std::int64_t now = host.clock().seconds();
    state.lastEventTime = now;
    const std::int64_t elapsed = now - state.checkStartTime.load();
    // The code is scaled and the elapsed seconds are subtracted: code 3 after 12 seconds gives
    // -30012.
    const std::int64_t times = -(std::int64_t(code) * kFailureTimesFactor) - elapsed;
    SendLoadReport(state, loadReportText(startParameter(state, kParamPlayerId), kStrOver, times));
}

void LaunchGame(IPatchHost &host, const std::string &version)
{
    PatchState &state = host.state();
    // The download flag is cleared first, which lets ClearCache run again.
    state.downloadActive = false;
    host.writePatchLog(texts::kLogLaunching);

    const std::int64_t now = host.clock().seconds();
    state.lastEventTime = now;
    // Elapsed time is clamped at 0 and then raised to 1, so the success report always carries at
    // least 1 second.
    const std::int64_t elapsed = std::max<std::int64_t>(now - state.checkStartTime.load(), 0);
    SendLoadReport(state,
                   loadReportText(startParameter(state, kParamPlayerId), kStrOver,
                                  elapsed == 0 ? 1 : elapsed));

    const std::string root = installRoot(state);
    const std::string versionFolder = root + version + "/";
    const QString game = toQ(versionFolder + kGameExecutable);
    // Archives packed on other systems carry no Unix modes, so the game is made executable here.
    // Only a program for this machine is started: the game file is never handed to the
    // desktop's opener. The outcome is not looked at: the patcher ends either way.
    if (!platform::makeProgramExecutable(game)) {
        qCWarning(lcInstallArchive) << "the game is no program for this machine:" << game;
    } else if (!platform::process::startProgramIn(
                   game, toQ(startParameter(state, kParamGameArguments)), toQ(versionFolder))) {
        qCWarning(lcInstallArchive) << "game did not start in" << toQ(versionFolder);
    }

    // This runs whether or not the game started: the old versions are purged and then exit is
    // requested.
    host.writePatchLog(texts::kLogLaunched);
    PurgeOldVersions(host, root, version);
    host.writePatchLog(texts::kLogExiting);
    host.requestExit();
}

void InstallArchive(IPatchHost &host, const std::string &archive, const std::string &versionFolder,
                    const std::string &lastHost)
{
    // The watchdog is stopped before extraction, which brings no new download bytes.
    host.stopWatchdog();
    host.writePatchLog(texts::kLogInstallStarted);
    // The marker is created before extraction and removed only on a full success, so a version
    // folder that still holds it records an extraction that did not complete.
    const QString marker = toQ(withSlash(versionFolder) + kUnpackingMarker);
    if (QFile file(marker); !file.open(QIODevice::WriteOnly))
        qCWarning(lcInstallArchive) << "cannot mark the extraction in" << marker;
    int code = ExtractArchive(archive, versionFolder);
    // Success needs both a clean extraction and the game executable in the folder. The archive is
    // deleted only then, and the version launched is the start parameter's.
    if (code == kExtractOk && QFileInfo::exists(toQ(withSlash(versionFolder) + kGameExecutable))) {
        if (!QFile::remove(marker))
            qCWarning(lcInstallArchive) << "cannot remove" << marker;
        QFile::remove(toQ(archive));
        host.writePatchLog(texts::kLogExtracted);
        LaunchGame(host, startParameter(host.state(), kParamVersion));
        return;
    }
    // A clean extraction with no game executable is reported under its own code rather than as a
    // success.
    if (code == kExtractOk)
        code = kExtractNoGameExecutable;
    SendFailureReport(host, code);
    host.writePatchLog(texts::kLogExtractFailedPrefix + std::to_string(code)
                       + texts::kLogExtractFailedHost + lastHost);
    AskRetry(host,
             texts::kAskExtractFailedPrefix + std::to_string(code)
                 + texts::kAskExtractFailedSuffix);
}

void PurgeOldVersions(IPatchHost &host, const std::string &folder, const std::string &keep,
                      std::chrono::system_clock::time_point now)
{
    QString start = toQ(folder);
    // Trailing slashes are trimmed but a lone "/" is kept. A missing folder or one that is not a
    // directory is left alone.
    while (start.size() > 1 && start.endsWith(u'/'))
        start.chop(1);
    if (start.isEmpty() || !QFileInfo(start).isDir())
        return;
    purge(host, start, QByteArray::fromStdString(keep), now);
}

bool DeleteTree(const std::string &folder, bool keepDecoder)
{
    if (!keepDecoder)
        return platform::removeTree(toQ(folder));
    const QString decoder = QString::fromUtf8(kDecoderName);
    // With keepDecoder set, files named kDecoderName are spared while the rest of the tree goes.
    return platform::removeTree(toQ(folder),
                                [&decoder](const QString &name) { return name == decoder; });
}

void ClearCache(IPatchHost &host)
{
    PatchState &state = host.state();
    // Nothing happens while a download is running or when the user does not answer OK.
    if (state.downloadActive)
        return;
    if (host.ask(texts::kAskClearCache) != Answer::Ok)
        return;
    const std::string root = installRoot(state);
    DeleteTree(root, true);
    // Progress goes to 20%, 80% and 100% after each of the three trees; the install root keeps its
    // decoder, while both cache folders are removed whole.
    host.updateProgress("0.2", 20, false);
    const std::string local = platform::folders::localAppData().toStdString();
    DeleteTree(local + kUnityCacheBeside, false);
    host.updateProgress("0.8", 80, false);
    DeleteTree(local + kUnityCacheInside, false);
    host.updateProgress("1", 100, false);
    host.writePatchLog(texts::kLogCacheCleared + root);
    host.inform(texts::kCacheCleared);
}

} // namespace patcher
