#include "platform/audio.h"

#include "platform/folders.h"
#include "platform/log.h"
#include "platform/process.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/proplist.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace platform::audio {
namespace {

using Clock = std::chrono::steady_clock;

// One short-lived connection to the sound server, driven by its own main loop on the calling
// thread until a deadline.
class SoundServer final
{
public:
    explicit SoundServer(Clock::time_point deadline)
        : m_deadline(deadline)
        , m_loop(pa_mainloop_new())
    {
        if (!m_loop)
            return;
        QByteArray name = QCoreApplication::applicationName().toUtf8();
        if (name.isEmpty())
            name = "korvath";
        m_context = pa_context_new(pa_mainloop_get_api(m_loop), name.constData());
        if (!m_context)
            return;
        // Never start a sound server of our own: without one there is nothing to mute.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            qCDebug(lcPlatform) << "no sound server:" << pa_strerror(pa_context_errno(m_context));
            return;
        }
        m_ready = runUntil([this] {
                      const pa_context_state_t state = pa_context_get_state(m_context);
                      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
                  })
            && pa_context_get_state(m_context) == PA_CONTEXT_READY;
        if (!m_ready)
            qCDebug(lcPlatform) << "no sound server:" << pa_strerror(pa_context_errno(m_context));
    }
    ~SoundServer()
    {
        if (m_context) {
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        if (m_loop)
            pa_mainloop_free(m_loop);
    }
    SoundServer(const SoundServer &) = delete;
    SoundServer &operator=(const SoundServer &) = delete;

    bool ready() const { return m_ready; }
    pa_context *context() const { return m_context; }

    // Runs the main loop until done() holds; false when the deadline passed or the connection
    // broke first.
    bool runUntil(const std::function<bool()> &done)
    {
        while (!done()) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
                return false;
            const auto left
                = std::chrono::duration_cast<std::chrono::microseconds>(m_deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            if (pa_mainloop_prepare(m_loop, static_cast<int>(left.count())) < 0
                || pa_mainloop_poll(m_loop) < 0 || pa_mainloop_dispatch(m_loop) < 0)
                return false;
        }
        return true;
    }

private:
    Clock::time_point m_deadline;
    pa_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    bool m_ready = false;
};

// What the sink-input walk collects: the streams of the processes we look for.
struct StreamSearch
{
    const std::vector<std::int64_t> *pids = nullptr;
    QString binaryName;
    std::vector<std::uint32_t> streams;
    bool done = false;
};

bool belongsTo(const pa_proplist *properties, const StreamSearch &search)
{
    if (const char *pid = pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_ID)) {
        bool ok = false;
        const qint64 value = QByteArray(pid).toLongLong(&ok);
        if (ok && std::find(search.pids->begin(), search.pids->end(), value) != search.pids->end())
            return true;
    }
    if (search.binaryName.isEmpty())
        return false;
    const char *binary = pa_proplist_gets(properties, PA_PROP_APPLICATION_PROCESS_BINARY);
    return binary && QString::fromUtf8(binary).compare(search.binaryName, Qt::CaseInsensitive) == 0;
}

void collectStream(pa_context *, const pa_sink_input_info *info, int eol, void *data)
{
    auto *search = static_cast<StreamSearch *>(data);
    if (eol != 0) {
        search->done = true;
        return;
    }
    if (info && belongsTo(info->proplist, *search))
        search->streams.push_back(info->index);
}

struct MuteRequests
{
    int answered = 0;
    int succeeded = 0;
};

void countAnswer(pa_context *, int success, void *data)
{
    auto *requests = static_cast<MuteRequests *>(data);
    ++requests->answered;
    if (success)
        ++requests->succeeded;
}

// The parent of a process, from /proc/<pid>/stat (0 when it cannot be read).
std::int64_t parentOf(std::int64_t pid)
{
    QFile file(u"/proc/%1/stat"_s.arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = file.readAll();
    // The command name in brackets may hold spaces and brackets of its own.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return 0;
    return stat.mid(close + 2).split(' ').value(1).toLongLong();
}

// The processes and every process below them: a page's engine plays its sound from a helper
// process of its own, under another program name.
std::vector<std::int64_t> withDescendants(std::vector<std::int64_t> pids)
{
    std::map<std::int64_t, std::int64_t> parents;
    const QStringList entries = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const std::int64_t pid = entry.toLongLong(&ok);
        if (ok)
            parents[pid] = parentOf(pid);
    }
    std::set<std::int64_t> all(pids.begin(), pids.end());
    for (bool grown = true; grown;) {
        grown = false;
        for (const auto &[pid, parent] : parents) {
            if (all.count(parent) != 0 && all.insert(pid).second)
                grown = true;
        }
    }
    return std::vector<std::int64_t>(all.begin(), all.end());
}

} // namespace

std::optional<int> setStreamsMuted(bool muted, const std::vector<std::int64_t> &pids,
                                   const QString &binaryName, std::chrono::milliseconds timeout)
{
    // Declared before the connection, which may still answer into them while it closes.
    StreamSearch search {&pids, binaryName, {}, false};
    MuteRequests requests;
    SoundServer server(Clock::now() + timeout);
    if (!server.ready())
        return std::nullopt;

    pa_operation *list
        = pa_context_get_sink_input_info_list(server.context(), collectStream, &search);
    if (!list)
        return std::nullopt;
    const bool listed = server.runUntil([&] { return search.done; });
    if (!listed)
        pa_operation_cancel(list);
    pa_operation_unref(list);
    if (!listed) {
        qCDebug(lcPlatform) << "sound server did not list its streams in time";
        return std::nullopt;
    }

    int sent = 0;
    for (const std::uint32_t stream : search.streams) {
        pa_operation *mute = pa_context_set_sink_input_mute(server.context(), stream, muted ? 1 : 0,
                                                            countAnswer, &requests);
        if (!mute)
            continue;
        pa_operation_unref(mute);
        ++sent;
    }
    // A stream that ended meanwhile answers with a failure; the others still count.
    if (!server.runUntil([&] { return requests.answered == sent; })) {
        qCDebug(lcPlatform) << "sound server answered" << requests.answered << "of" << sent
                            << "mute requests in time";
    }
    return requests.succeeded;
}

std::optional<int> setProgramMuted(bool muted, std::chrono::milliseconds timeout)
{
    const QString name = QFileInfo(folders::executablePath()).fileName();
    std::vector<std::int64_t> pids = process::findByName(name);
    pids.push_back(::getpid());
    return setStreamsMuted(muted, withDescendants(pids), name, timeout);
}

} // namespace platform::audio
