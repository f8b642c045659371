/*
 * Checks one game version and, when it is not installed, downloads and installs it, on worker
 * threads. startGameCheck bumps m_generation and starts a worker that runs run with that number; a
 * worker whose generation is no longer current gives up. run launches an installed version
 * straight away. Otherwise it tries the two download hosts in turn through downloadArchive, which
 * feeds platform::http::get into an ArchiveSink and resumes a partial archive from its recorded
 * length and validator. A watchdog on the host clock's ticks reads the byte counts the sink adds
 * to the shared TransferWatch atomics. It marks transfers that stay silent, and it ends a stalled
 * check with a retry question.
 */
#include "patcher/gamecheck.h"

#include "patcher/install.h"
#include "patcher/installroot.h"
#include "patcher/patcherids.h"
#include "patcher/patchlog.h"
#include "patcher/patchtexts.h"
#include "platform/folders.h"
#include "platform/http.h"
#include "platform/process.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QUrl>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace patcher {
namespace {

Q_LOGGING_CATEGORY(lcCheck, "korvath.patcher.check", QtInfoMsg)

constexpr char kArchivePrefix[] = "/logintools/";
constexpr char kArchiveSuffix[] = ".7z?dt=";
constexpr char kArchiveFilePrefix[] = "_Game";
constexpr char kArchiveFileSuffix[] = ".dat";
constexpr char kMainAssembly[] = "_Data/Managed/Assembly-CSharp.dll";
constexpr char kHelperProcess[] = "zurevi.exe";
constexpr char kDownloadAgent[] = "Patcher";

QString toQ(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

bool exists(const std::string &path)
{
    return QFileInfo::exists(toQ(path));
}

// Gives "" when there is no slash; "a/b/c.dat" gives "a/b".
std::string parentFolder(const std::string &file)
{
    const auto slash = file.rfind('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash);
}

// The partial archive of a version and what it was cut from: the length of the whole archive
// and the validator (a strong ETag, else the Last-Modified date) of the answer that began it.
// It lives beside the archive files under the archive's name on the host, so every check of the
// version, in this run or a later one, continues it.
struct PartialArchive
{
    // Named without the time tag that the archive file name carries, so a later run with a new tag
    // still finds and continues it.
    QString part;
    QString info; // the part's length and validator, one a line
    qint64 length = -1;
    QByteArray validator;
    // Set only by loadPartial when the record is usable; it becomes the Range start of the next
    // request.
    qint64 have = 0; // bytes to continue from; 0: start over
};

PartialArchive partialArchiveOf(const std::string &archiveFile)
{
    PartialArchive p;
    // For an archive file in folder F: F/<game code>.7z.part, with its record in the same name
    // plus ".validator".
    p.part = toQ(parentFolder(archiveFile)) + u'/' + QString::fromLatin1(kGameCode) + u".7z.part"_s;
    p.info = p.part + u".validator"_s;
    return p;
}

void forget(PartialArchive &p)
{
    // Removes both files and clears the record, so the next request asks for the whole archive.
    QFile::remove(p.part);
    QFile::remove(p.info);
    p.length = -1;
    p.validator.clear();
    p.have = 0;
}

// Reads what the partial archive continues; a part without a usable record, or one that is
// already whole (it was never renamed, so it is not trusted), starts over.
void loadPartial(PartialArchive &p)
{
    QFile info(p.info);
    const qint64 size = QFileInfo(p.part).size();
    if (size > 0 && info.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = info.readAll().split('\n');
        bool ok = false;
        p.length = lines.value(0).toLongLong(&ok);
        p.validator = lines.value(1).trimmed();
        // With a record of length 1000 and a non-empty validator, a 400-byte part continues from
        // 400; a 1000-byte part, an unparsable length or an empty validator starts over.
        if (ok && !p.validator.isEmpty() && size < p.length) {
            p.have = size;
            return;
        }
    }
    if (QFileInfo::exists(p.part) || QFileInfo::exists(p.info))
        qCDebug(lcCheck) << "partial archive not continued:" << p.part;
    forget(p);
}

// The validator that may go into If-Range: a weak ETag never names the bytes exactly.
QByteArray resumeValidator(const platform::http::ResponseHead &head)
{
    // Falls back to Last-Modified, which may be empty too; an empty validator means the part
    // cannot be continued.
    if (!head.etag.isEmpty() && !head.etag.startsWith("W/"))
        return head.etag;
    return head.lastModified;
}

// Receives the archive: the response rules and the log, the byte counts of the watchdog and the
// percentages; the file itself goes through the shared file sink (partial file, rename).
class ArchiveSink final : public platform::http::Sink
{
public:
    // m_out is built from fileOptions(), which reads m_partial and captures this; m_partial is
    // declared before m_out, so it is already bound.
    ArchiveSink(IPatchHost &host, TransferWatch &watch, std::uint64_t transfer,
                std::function<bool()> current, std::string file, PartialArchive &partial)
        : m_host(host)
        , m_watch(watch)
        , m_transfer(transfer)
        , m_current(std::move(current))
        , m_file(std::move(file))
        , m_partial(partial)
        , m_out(toQ(m_file), fileOptions())
    {
    }

    ArchiveSink(const ArchiveSink &) = delete;
    ArchiveSink &operator=(const ArchiveSink &) = delete;

    bool onResponse(const platform::http::ResponseHead &head) override
    {
        m_host.writePatchLog(texts::kLogConnected);
        // 206 is Partial Content, the answer to the Range request made when partial.have > 0.
        const bool resumed = head.status == 206;
        if (head.status != 200 && !resumed) {
            m_host.writePatchLog(texts::kLogStatusBad);
            m_logged = true;
            return false;
        }
        // A range is taken only where it continues the same archive: from our end, of the
        // length and (where the answer names one) the validator we have on record. Any other
        // range is of no use; the caller starts over.
        const QByteArray validator = resumeValidator(head);
        // With have 400 of length 1000, the range must start at 400 and total 1000. A 206 to a
        // whole request (have 0) is refused too; downloadArchive then fails it instead of
        // retrying.
        if (resumed
            && (m_partial.have <= 0 || !head.contentRange
                || head.contentRange->first != m_partial.have
                || head.contentRange->total != m_partial.length
                || (!validator.isEmpty() && validator != m_partial.validator))) {
            qCDebug(lcCheck) << "a range that does not continue the partial archive";
            m_startOver = true;
            return false;
        }
        m_host.writePatchLog(texts::kLogStatusGood);
        platform::folders::makePath(toQ(parentFolder(m_file)));
        if (!m_out.onResponse(head)) {
            // The file sink found the range unusable; downloadArchive forgets the part and asks
            // again.
            if (m_out.failure() == platform::http::FileSink::Failure::Range) {
                m_startOver = true;
                return false;
            }
            m_host.writePatchLog(texts::kLogCreateFailed + m_file);
            m_logged = true;
            return false;
        }
        if (resumed) {
            m_host.writePatchLog(texts::kLogResumedAt + std::to_string(m_partial.have));
            // The percentages up to here were shown already.
            if (const std::optional<int> done = downloadPercent(m_partial.have, m_partial.length))
                m_lastPercent = *done;
        } else {
            // Only a 200 starts the part anew, so only then is its record rewritten.
            recordPartial(head);
        }
        // An unknown length leaves 0, and downloadPercent then gives no percentages.
        m_total = m_out.length() > 0 ? m_out.length() : 0;
        return keepGoing();
    }

    bool onData(const char *data, std::size_t size) override
    {
        // The watchdog sees bytes as they arrive; the percentages go by pieces of 10240 bytes,
        // as the body is written.
        if (!keepGoing())
            return false;
        // Counted before the write, so the watchdog sees arrival even when writing lags.
        m_watch.bytesReceived += std::int64_t(size);
        return m_out.onData(data, size);
    }

    bool keepGoing() override
    {
        // Supersession is checked first, so a replaced check reports Superseded rather than
        // silent.
        if (!m_current()) {
            m_superseded = true;
            return false;
        }
        // The watchdog stores the id of the transfer it silenced; comparing with m_transfer keeps
        // a mark left for an earlier round from stopping this one.
        if (m_watch.silenced.load() == m_transfer) {
            m_silent = true;
            return false;
        }
        return true;
    }

    // The rest of the body, then the file under its own name.
    bool finish()
    {
        if (!m_out.commit())
            return false;
        // Once the file has its own name, the record describes nothing left to continue.
        QFile::remove(m_partial.info);
        return true;
    }

    bool superseded() const { return m_superseded; }
    bool startOver() const { return m_startOver; }
    bool silent() const { return m_silent; }
    bool logged() const { return m_logged; }

private:
    platform::http::FileSink::Options fileOptions()
    {
        platform::http::FileSink::Options options;
        options.pieceSize = qint64(kReadChunk);
        options.onPiece = [this](qint64 written, qint64) { return onPiece(written); };
        options.partFile = m_partial.part;
        // A failed transfer leaves the part on disk for the next attempt, in this run or a later
        // one.
        options.keepPartial = true;
        options.resumeFrom = m_partial.have;
        return options;
    }

    // A whole body begins the partial archive anew: its record is what a later transfer must
    // find again to continue it. Without a length or a validator it cannot be continued.
    void recordPartial(const platform::http::ResponseHead &head)
    {
        m_partial.length = head.contentLength;
        m_partial.validator = resumeValidator(head);
        QSaveFile info(m_partial.info);
        // The record needs a known length, a validator, and no newline in it, since the file keeps
        // one value per line. Otherwise the record goes and the part is not kept.
        if (m_partial.length > 0 && !m_partial.validator.isEmpty()
            && m_partial.validator.indexOf('\n') < 0 && info.open(QIODevice::WriteOnly)) {
            info.write(QByteArray::number(m_partial.length) + '\n' + m_partial.validator + '\n');
            if (info.commit())
                return;
        }
        QFile::remove(m_partial.info);
        m_out.setKeepPartial(false); // nothing could continue it
    }

    // Sends each new percentage.
    bool onPiece(std::int64_t written)
    {
        // With m_total 2,000,000 and 1,000,000 written this gives 50, which is shown once however
        // many pieces follow at 50.
        const std::optional<int> percent = downloadPercent(written, m_total);
        if (percent && *percent != m_lastPercent) {
            m_lastPercent = *percent;
            m_host.showProgress(*percent);
        }
        return keepGoing();
    }

    IPatchHost &m_host;
    TransferWatch &m_watch;
    const std::uint64_t m_transfer;
    std::function<bool()> m_current;
    std::string m_file;
    PartialArchive &m_partial;
    platform::http::FileSink m_out;
    std::int64_t m_total = 0;
    int m_lastPercent = kNoPercentYet;
    bool m_superseded = false;
    bool m_silent = false;
    bool m_startOver = false;
    bool m_logged = false;
};

// Marks a transfer as the running one for the watchdog while it lives.
class RunningTransfer final
{
public:
    // The counts are reset before the new id is published, so the watchdog never pairs this
    // transfer with an earlier one's bytes.
    RunningTransfer(TransferWatch &watch, std::uint64_t transfer, std::uint64_t generation)
        : m_watch(watch)
        , m_transfer(transfer)
    {
        m_watch.bytesReceived = 0;
        m_watch.bytesLastSeen = 0;
        m_watch.generation = generation;
        m_watch.transfer = transfer;
    }
    ~RunningTransfer()
    {
        // A check that took over may be running its own transfer already; its mark stays.
        std::uint64_t mine = m_transfer;
        // Clears the mark only while it still holds this transfer's id.
        m_watch.transfer.compare_exchange_strong(mine, 0);
    }
    RunningTransfer(const RunningTransfer &) = delete;
    RunningTransfer &operator=(const RunningTransfer &) = delete;

private:
    TransferWatch &m_watch;
    const std::uint64_t m_transfer;
};

} // namespace

// Splits at '|' into at most 10 fields: text after a tenth bar is dropped, and fields that are
// absent stay empty. Field 3 defaults to field 2, so "a|b|c" gives a, b, c, c.
std::array<std::string, 10> splitStartText(std::string_view text)
{
    std::array<std::string, 10> fields;
    std::size_t field = 0;
    while (field < fields.size()) {
        const auto bar = text.find('|');
        if (bar == std::string_view::npos) {
            fields[field] = std::string(text);
            break;
        }
        fields[field++] = std::string(text.substr(0, bar));
        text.remove_prefix(bar + 1);
    }
    if (fields[3].empty())
        fields[3] = fields[2];
    return fields;
}

// The version becomes a folder name under the install root, so separators, control bytes, "." and
// ".." are refused and it names one folder beneath the root.
bool isPlainVersion(std::string_view version)
{
    if (version.empty() || version == "." || version == "..")
        return false;
    for (const char c : version) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

std::string archivePathOnHost(const std::string &version, const std::string &tag)
{
    // Percent-encoded as one path segment, so spaces or '?' in a version stay part of the path.
    const QByteArray segment
        = QUrl::toPercentEncoding(QString::fromUtf8(version.data(), qsizetype(version.size())));
    return kArchivePrefix + segment.toStdString() + '/' + kGameCode + kArchiveSuffix + tag;
}

std::optional<std::string> archiveUrl(const std::string &host, const std::string &pathOnHost)
{
    const std::string text = host + pathOnHost;
    // Spaces and control bytes are refused before parsing, because a tolerant parse could carry
    // them into the request line.
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F)
            return std::nullopt;
    }
    // The text is returned unchanged; QUrl only checks it for a valid http or https address with a
    // host.
    const QUrl url(toQ(text), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http"_s && scheme != u"https"_s))
        return std::nullopt;
    return text;
}

std::optional<int> downloadPercent(std::int64_t received, std::int64_t total)
{
    if (total <= 0)
        return std::nullopt;
    // 512 of 2048 gives 25; integer division rounds down, so 100 appears only when all bytes
    // arrived.
    return int(received * 100 / total);
}

std::string progressReportText(const std::string &uid, int code, std::int64_t elapsedSeconds)
{
    // An elapsed time of 0 is reported as 1.
    return loadReportText(uid, std::to_string(code), elapsedSeconds == 0 ? 1 : elapsedSeconds);
}

// exchange makes each report go out once per ProgressReports, even from several threads. Started
// is sent only when exactly 1 comes in, and finished only at 100.
std::vector<int> ProgressReports::onPercent(int percent, PatchState &state)
{
    std::vector<int> codes;
    if (percent >= 1)
        state.downloadActive = true;
    if (percent == 1 && !m_startedSent.exchange(true))
        codes.push_back(kReportDownloadStarted);
    if (percent == 100) {
        state.downloadActive = false;
        if (!m_finishedSent.exchange(true))
            codes.push_back(kReportDownloadFinished);
    }
    return codes;
}

// The guard holds only while a download runs and the close-guard parameter is "0". For a check
// started at 100 with a guard of 60 s, an exit at 130 is refused and one at 160 is allowed.
bool exitAllowed(PatchState &state, std::int64_t nowSeconds)
{
    bool guarded = false;
    {
        const std::lock_guard lock(state.mutex);
        guarded = state.downloadActive && state.startParameters[kParamCloseGuard] == "0";
    }
    if (!guarded)
        return true;
    state.lastEventTime = nowSeconds;
    const std::int64_t since = nowSeconds - state.checkStartTime;
    return since >= kExitGuardSeconds;
}

void AskRetry(IPatchHost &host, const std::string &question)
{
    if (host.ask(question) == Answer::Ok) {
        host.writePatchLog(texts::kLogCheckRestarted);
        host.startGameCheck();
        return;
    }
    // Cleared before the exit request, so exitAllowed's guard does not hold the exit back.
    host.state().downloadActive = false;
    host.requestExit();
}

GameCheck::GameCheck(IPatchHost &host, Hooks hooks)
    : m_host(host)
    , m_hooks(std::move(hooks))
{
}

// Ticks stop first so the watchdog cannot run during teardown. The generation bump makes running
// workers see they are no longer current, and every worker is then joined, or detached when it is
// the caller.
GameCheck::~GameCheck()
{
    m_host.clock().stopTicks();
    ++m_generation;
    reapWorkers(true);
}

void GameCheck::startGameCheck()
{
    m_host.writePatchLog(texts::kLogCheckStarted);
    PatchState &state = m_host.state();
    // exitAllowed measures the close guard from this time.
    state.checkStartTime = m_host.clock().seconds();
    bool serverChoice = false;
    {
        const std::lock_guard lock(state.mutex);
        serverChoice = state.serverChoiceMode == 1;
    }
    if (serverChoice && m_hooks.closeServerChoice)
        m_hooks.closeServerChoice();

    // Bumped before the new worker starts, so older workers see they are superseded; finished
    // workers are reaped here so the list stays short.
    const std::uint64_t generation = ++m_generation;
    reapWorkers(false);
    // Shared with the thread so reapWorkers can tell it ended without joining it.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([this, generation, finished] {
        run(generation);
        *finished = true;
    });
    const std::lock_guard lock(m_workersMutex);
    m_workers.push_back({std::move(thread), std::move(finished)});
}

// Workers are moved out under the lock and joined outside it, so a join never waits while holding
// m_workersMutex.
void GameCheck::reapWorkers(bool all)
{
    std::vector<Worker> done;
    {
        const std::lock_guard lock(m_workersMutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            if (all || *it->finished) {
                done.push_back(std::move(*it));
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Worker &worker : done) {
        if (worker.thread.joinable() && worker.thread.get_id() != std::this_thread::get_id())
            worker.thread.join();
        else if (worker.thread.joinable())
            worker.thread.detach(); // a worker that ends the check from inside itself
    }
}

// Polls every 20 ms until no worker is running, then reaps them all.
void GameCheck::waitForWorkers()
{
    for (;;) {
        {
            const std::lock_guard lock(m_workersMutex);
            bool running = false;
            for (const Worker &w : m_workers)
                running = running || !*w.finished;
            if (!running)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reapWorkers(false);
}

// Alternates between the two host parameters: toggle 0 gives host 1 and flips, so run's second
// attempt gets the other host.
std::string GameCheck::pickDownloadHost()
{
    PatchState &state = m_host.state();
    state.downloadActive = true;
    const std::lock_guard lock(state.mutex);
    const std::string host = state.downloadHostToggle == 0 ? state.startParameters[kParamHost1]
                                                           : state.startParameters[kParamHost2];
    state.downloadHostToggle ^= 1;
    return host;
}

DownloadResult GameCheck::downloadArchive(const std::string &url, const std::string &file,
                                          std::uint64_t generation)
{
    // One transfer at a time writes the partial archive: a check that took over waits until the
    // one it replaced has let go of it.
    const std::lock_guard partialLock(m_partialMutex);
    PartialArchive partial = partialArchiveOf(file);
    loadPartial(partial);
    m_host.writePatchLog(texts::kLogConnecting);
    // Repeats only when a range could not continue a part; forget sets have to 0, so the second
    // round asks for the whole archive and a later start-over fails it.
    for (;;) {
        // A fresh id each round, so a silence mark or a cleared transfer mark of an earlier round
        // cannot touch this one.
        const std::uint64_t transfer = ++m_transfers;
        const RunningTransfer running(m_watch, transfer, generation);
        ArchiveSink sink(
            m_host, m_watch, transfer, [this, generation] { return isCurrent(generation); }, file,
            partial);
        platform::http::GetOptions options;
        options.agent = kDownloadAgent;
        options.connectTimeout = kConnectTimeout;
        options.stallTime = kTransferBackstop;
        if (partial.have > 0) {
            options.rangeFrom = partial.have;
            options.ifRange = partial.validator;
        }
        const platform::http::GetResult result = platform::http::get(toQ(url), sink, options);
        // Checked before any failure handling, so a replaced check returns without logging a
        // failure.
        if (sink.superseded() || !isCurrent(generation))
            return DownloadResult::Superseded;
        if (sink.startOver() && partial.have > 0) {
            forget(partial); // and ask this host for the whole archive
            continue;
        }
        // Done needs both a complete transfer and a successful commit of the file under its own
        // name.
        if (result.end == platform::http::TransferEnd::Complete && sink.finish())
            return DownloadResult::Done;
        if (sink.silent())
            qCDebug(lcCheck) << "no byte from the host in" << kSilentTicks
                             << "ticks:" << url.c_str();
        else if (result.end == platform::http::TransferEnd::Failed)
            qCDebug(lcCheck) << "transfer failed:" << url.c_str() << result.error;
        // Avoids a second line when the sink already logged why it stopped.
        if (!sink.logged())
            m_host.writePatchLog(texts::kLogTransferFailed);
        return DownloadResult::Failed;
    }
}

void GameCheck::DownloadWatchdog()
{
    // True only when watchdogTick found a stall and ended the check.
    if (!watchdogTick())
        return;
    m_host.stopWatchdog();
    AskRetry(m_host, texts::kAskSlowDownload);
}

bool GameCheck::watchdogTick()
{
    const std::uint64_t transfer = m_watch.transfer.load();
    const std::int64_t now = m_watch.bytesReceived.load();
    const std::int64_t last = m_watch.bytesLastSeen.exchange(now);
    // A new transfer id restarts the stall and silence counts.
    if (transfer != m_watched) {
        m_watched = transfer;
        m_stallCount = 0;
        m_silentTicks = 0;
    }
    // Idle when nothing transfers or the transfer belongs to an older check.
    if (transfer == 0 || m_watch.generation.load() != m_generation.load()) {
        m_stallCount = 0;
        return false;
    }
    if (now == 0) {
        m_stallCount = 0;
        // Compared with ==, so the silence mark is set once, on the kSilentTicks-th tick without a
        // byte.
        if (++m_silentTicks == kSilentTicks)
            m_watch.silenced = transfer;
        return false;
    }
    // The first tick with bytes has nothing earlier to compare with.
    if (last == 0) {
        m_stallCount = 0;
        return false;
    }
    // kStallTicks ticks in a row without a new byte end the check.
    if (last == now) {
        if (++m_stallCount >= kStallTicks) {
            m_stallCount = 0;
            // The running worker then sees its generation is no longer current and stops at its
            // next keepGoing.
            ++m_generation; // the check ends where it stands
            return true;
        }
    } else {
        m_stallCount = 0;
    }
    char counts[64];
    // Logs the total and the bytes since the last tick: 5000 now after 3000 gives "5000===2000".
    std::snprintf(counts, sizeof counts, "%lld===%lld", static_cast<long long>(now),
                  static_cast<long long>(now - last));
    m_host.writePatchLog(texts::kLogWatchdogPrefix + std::string(counts));
    return false;
}

void GameCheck::run(std::uint64_t generation)
{
    // The time tag makes the archive's file name and its request differ on each run.
    const std::string tag = timeTag(QDateTime::currentDateTime());
    std::string version;
    std::string installRoot;
    {
        PatchState &state = m_host.state();
        const std::lock_guard lock(state.mutex);
        version = state.startParameters[kParamVersion];
        installRoot = state.installRoot;
    }
    const std::string versionFolder = installRoot + version + '/';
    const std::string executable = versionFolder + kGameExecutable;
    const std::string assembly = versionFolder + kGameCode + kMainAssembly;
    const std::string archive
        = versionFolder + kGameCode + kArchiveFilePrefix + tag + kArchiveFileSuffix;

    platform::process::terminateByName(QString::fromLatin1(kHelperProcess));

    // An extraction that never finished left its marker, and files that may be cut short.
    const bool unpacking = exists(versionFolder + kUnpackingMarker);
    if (unpacking)
        qCDebug(lcCheck) << "the extraction into" << toQ(versionFolder) << "never finished";
    // Installed only when both game files exist and no unfinished extraction left its marker.
    if (exists(executable) && exists(assembly) && !unpacking) {
        m_host.writePatchLog(texts::kLogInstalled);
        LaunchGame(m_host, version);
        return;
    }
    platform::folders::makePath(toQ(versionFolder));
    // The watchdog ticks only once a download is coming.
    m_host.clock().startTicks([this] { DownloadWatchdog(); });

    const std::string pathOnHost = archivePathOnHost(version, tag);
    // An address that is not http counts as a failed attempt with the usual log lines, so the
    // other host is still tried.
    auto attempt = [&](const std::string &host) {
        const std::optional<std::string> url = archiveUrl(host, pathOnHost);
        if (!url) {
            qCDebug(lcCheck) << "not an http address:" << host.c_str();
            m_host.writePatchLog(texts::kLogConnecting);
            m_host.writePatchLog(texts::kLogTransferFailed);
            return DownloadResult::Failed;
        }
        return downloadArchive(*url, archive, generation);
    };

    std::string host = pickDownloadHost();
    DownloadResult result = attempt(host);
    if (result == DownloadResult::Failed) {
        m_host.writePatchLog(texts::kLogHost1Failed + host);
        host = pickDownloadHost();
        result = attempt(host);
        if (result == DownloadResult::Failed) {
            m_host.writePatchLog(texts::kLogHost2Failed + host);
            AskRetry(m_host, texts::kAskDownloadFailed);
            return;
        }
    }
    // The newer check that replaced this one does the reporting.
    if (result == DownloadResult::Superseded)
        return;

    m_host.writePatchLog(texts::kLogDownloadDone);
    // Checked again after the download, before the install uses the file.
    if (!exists(archive)) {
        m_host.writePatchLog(texts::kLogArchiveMissing);
        AskRetry(m_host, std::string(texts::kLogArchiveMissing) + texts::kAskArchiveMissingSuffix);
        return;
    }
    InstallArchive(m_host, archive, versionFolder, host);
}

} // namespace patcher
