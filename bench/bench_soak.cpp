// Soak of the real box: many rounds of the things that come and go in a box's life, with the
// resources of the main process read before, during and after each kind, so a leak shows as a
// figure that grows with the rounds.
//
//   tabs     game tabs opened through the main window's open-game command (task command 1192),
//            each until its page document is complete, then closed as its close box does and
//            waited for until its page process has ended; at most kOpenAtOnce are open at once
//   store    store requests through the store channel (task command 1059 to the main window,
//            answered by its store worker with 1060): reads of the active main account (1241),
//            and every other round a main account saved first (1171, the store written)
//   clients  short-lived bus clients (bus_client): each registers a window, sends and posts to the
//            main window and goes, every second one killed with SIGKILL instead of exiting
//
// Figures: descriptors and sockets of the main process, the box's processes (the main process,
// its descendants and any other process of our programs; zombies among them counted apart), the
// sockets in the bus's runtime folder (of live processes / of dead ones, which the next
// enumeration removes), the main process's private dirty memory (PD, its own heap and stacks, not
// swayed by how many processes share a library), and the PSS of the main process and of it with
// its live descendants; memory in MiB.
//
//   korvath_bench_soak [--tabs N] [--store N] [--clients N]
//
// Needs an X display (run under xvfb-run).

#include "bench/boxstart.h"
#include "bench/storeasker.h"
#include "bench/storefixture.h"
#include "box/control/controlids.h"
#include "box/task/accountids.h"
#include "box/ui/uiids.h"
#include "platform/msg/bus.h"
#include "tests/support/boxsession.h"
#include "tests/support/webenginetest.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kOpenAtOnce = 3;
constexpr int kLimitMs = 60000;
// Samples per phase between its start and its end.
constexpr int kBetween = 3;
// How long a figure may take to come back to its level after a round (processes ending,
// connections closed by the main process's event loop) before it is read as it is.
constexpr int kSettleMs = 5000;

// The home tab is still; a game page tells the stand-in that its document is complete.
const QString kHome = uR"(<!doctype html><html><head><meta charset="utf-8"><title>Ana</title>
</head><body><h1>Ana sayfa</h1></body></html>)"_s;
const QString kGame = uR"(<!doctype html><html><head><meta charset="utf-8"><title>Oyun</title>
<script>
window.addEventListener('load', function () {
  var n = Number(new URLSearchParams(location.search).get('n'));
  fetch('/_record/loaded', {method: 'POST', body: JSON.stringify({n: n})});
});
</script></head><body><h1>Oyun</h1></body></html>)"_s;

struct Figures
{
    int descriptors = 0;
    int sockets = 0;
    int processes = 0;
    int zombies = 0;
    int liveBusSockets = 0;
    int staleBusSockets = 0;
    double mainPrivateMiB = 0;
    double mainPssMiB = 0;
    double pssMiB = 0;
};

struct ProcessEntry
{
    qint64 parent = 0;
    char state = '?';
};

std::map<qint64, ProcessEntry> processTable()
{
    std::map<qint64, ProcessEntry> table;
    const QStringList names = QDir(u"/proc"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        bool number = false;
        const qint64 pid = name.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(u"/proc/%1/stat"_s.arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> rest = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (rest.size() < 2 || rest[0].isEmpty())
            continue;
        table[pid] = ProcessEntry {rest[1].toLongLong(), rest[0][0]};
    }
    return table;
}

// A figure of a process's /proc/<pid>/smaps_rollup ("Pss:", "Private_Dirty:") in MiB; 0 when it
// cannot be read.
double memoryMiBOf(qint64 pid, const QByteArray &field)
{
    QFile rollup(u"/proc/%1/smaps_rollup"_s.arg(pid));
    if (!rollup.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : rollup.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

bool alive(qint64 pid)
{
    const auto table = processTable();
    const auto it = table.find(pid);
    return it != table.end() && it->second.state != 'Z';
}

class Probe final
{
public:
    // programs: the executables that are ours wherever their processes hang.
    Probe(qint64 mainPid, const QStringList &programs)
        : m_main(mainPid)
    {
        for (const QString &program : programs)
            m_programs.insert(QFileInfo(program).canonicalFilePath());
        m_busFolder = QFileInfo(platform::msg::socketPath(mainPid)).path();
    }

    Figures read() const
    {
        Figures figures;
        const QDir fds(u"/proc/%1/fd"_s.arg(m_main));
        for (const QString &fd : fds.entryList(QDir::AllEntries | QDir::System)) {
            ++figures.descriptors;
            if (QFile::symLinkTarget(fds.filePath(fd)).contains(u"socket:["_s))
                ++figures.sockets;
        }
        const auto table = processTable();
        std::set<qint64> box {m_main};
        for (bool grew = true; grew;) {
            grew = false;
            for (const auto &[pid, entry] : table) {
                if (box.count(entry.parent) != 0 && box.insert(pid).second)
                    grew = true;
            }
        }
        for (const auto &[pid, entry] : table) {
            if (box.count(pid) == 0
                && m_programs.count(QFileInfo(u"/proc/%1/exe"_s.arg(pid)).canonicalFilePath()) != 0)
                box.insert(pid);
        }
        for (const qint64 pid : box) {
            const auto it = table.find(pid);
            if (it == table.end())
                continue;
            if (it->second.state == 'Z') {
                ++figures.zombies;
                continue;
            }
            ++figures.processes;
            const double pss = memoryMiBOf(pid, "Pss:");
            figures.pssMiB += pss;
            if (pid == m_main) {
                figures.mainPssMiB = pss;
                figures.mainPrivateMiB = memoryMiBOf(pid, "Private_Dirty:");
            }
        }
        const QStringList sockets
            = QDir(m_busFolder).entryList({u"*.sock"_s}, QDir::AllEntries | QDir::System);
        for (const QString &socket : sockets) {
            const auto it = table.find(socket.section(u'.', 0, 0).toLongLong());
            if (it != table.end() && it->second.state != 'Z')
                ++figures.liveBusSockets;
            else
                ++figures.staleBusSockets;
        }
        return figures;
    }

    // Waits until the descriptors and processes are back to level (a round's processes ended,
    // its connections closed) and reads the figures then, or as they are after kSettleMs.
    Figures settled(const Figures &level) const
    {
        Figures figures;
        testing_support::waitUntil(
            [&] {
                figures = read();
                return figures.descriptors <= level.descriptors
                    && figures.processes <= level.processes && figures.zombies <= level.zombies;
            },
            kSettleMs);
        return figures;
    }

private:
    qint64 m_main;
    std::set<QString> m_programs;
    QString m_busFolder;
};

class Table final
{
public:
    Table()
    {
        std::printf("%-8s %-10s %7s %5s %8s %6s %8s %13s %9s %9s %9s\n", "phase", "point", "time s",
                    "fds", "sockets", "procs", "zombies", "bus live/dead", "main PD", "main PSS",
                    "box PSS");
        m_clock.start();
    }
    void row(const char *phase, const QString &point, const Figures &f)
    {
        std::printf("%-8s %-10s %7.1f %5d %8d %6d %8d %8d/%-4d %9.1f %9.1f %9.1f\n", phase,
                    qPrintable(point), double(m_clock.elapsed()) / 1000.0, f.descriptors, f.sockets,
                    f.processes, f.zombies, f.liveBusSockets, f.staleBusSockets, f.mainPrivateMiB,
                    f.mainPssMiB, f.pssMiB);
        std::fflush(stdout);
    }

private:
    QElapsedTimer m_clock;
};

// Runs a phase of total units in rounds of step units, printing the figures at its start, about
// kBetween times on the way and at its end. round(first, count) does units first.. first+count-1
// and tells whether they went well.
bool runPhase(const char *phase, int total, int step, const Probe &probe, Table &table,
              const std::function<bool(int, int)> &round)
{
    const Figures start = probe.read();
    table.row(phase, u"start"_s, start);
    int next = 1;
    for (int first = 0; first < total; first += step) {
        const int count = std::min(step, total - first);
        if (!round(first, count)) {
            std::fprintf(stderr, "%s: the round from %d failed\n", phase, first);
            return false;
        }
        const int done = first + count;
        if (done == total) {
            table.row(phase, u"end %1"_s.arg(done), probe.settled(start));
        } else if (next <= kBetween && done >= total * next / (kBetween + 1)) {
            table.row(phase, QString::number(done), probe.settled(start));
            ++next;
        }
    }
    return true;
}

std::optional<int> argumentValue(const QStringList &args, const QString &name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    if (at < 0)
        return fallback;
    bool ok = false;
    const int value = args.value(at + 1).toInt(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

class Soak final
{
public:
    Soak(testing_support::BoxSession &box, platform::Hwnd main)
        : m_box(box)
        , m_main(main)
        , m_page(main)
    {
    }

    // Opens a game tab (server n) through the main window and waits for its page document to be
    // complete; its page, or none.
    std::optional<testing_support::BoxSession::Page> openTab(int n, const std::set<int> &open)
    {
        const QString address
            = m_box.standin().baseUrl() + u"/client.game/1/template/game.php?n=%1"_s.arg(n);
        QJsonObject record {{u"service_area"_s, bench::b64(u"S%1"_s.arg(n))},
                            {u"url"_s, bench::b64(address)},
                            {u"gameid"_s, bench::b64(u"krvxtr"_s)},
                            {u"server_sid"_s, QString::number(n)},
                            {u"name"_s, bench::b64(u"G"_s)}};
        base::SendTaskCommand(
            m_main, m_page.hwnd(), task::ids::kOpenGameCommand,
            QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        std::optional<testing_support::BoxSession::Page> page;
        const bool loaded = testing_support::waitUntil(
            [&] {
                if (!page) {
                    for (const auto &candidate : m_box.pages()) {
                        if (candidate.tabId != ui::kHomeTabId && open.count(candidate.tabId) == 0)
                            page = candidate;
                    }
                    if (!page)
                        return false;
                }
                for (const QJsonValue &item : m_box.standin().received(u"loaded"_s)) {
                    if (item.toObject().value(u"n"_s).toInt() == n)
                        return true;
                }
                return false;
            },
            kLimitMs);
        return loaded ? page : std::nullopt;
    }

    // Closes a tab as its close box does and waits for its page process to end.
    bool closeTab(const testing_support::BoxSession::Page &page)
    {
        platform::sendMessage(m_main, ui::msgOf(ui::kTaskSelectTab), platform::WParam(page.tabId),
                              control::kTabClose);
        return testing_support::waitUntil([&] { return !alive(page.pid); }, kLimitMs);
    }

    // One round of tabs: kOpenAtOnce tabs (fewer at the end) opened one after the other, then
    // closed.
    bool tabRound(int first, int count)
    {
        std::vector<testing_support::BoxSession::Page> pages;
        std::set<int> open;
        for (int n = first; n < first + count; ++n) {
            const auto page = openTab(n, open);
            if (!page) {
                std::fprintf(stderr, "tab %d: its page did not load\n", n);
                return false;
            }
            pages.push_back(*page);
            open.insert(page->tabId);
        }
        for (const auto &page : pages) {
            if (!closeTab(page)) {
                std::fprintf(stderr, "tab %d: its page process did not end\n", page.tabId);
                return false;
            }
        }
        return true;
    }

    // One store round: a read, and on even rounds a save before it. The number of requests sent.
    int storeRound(int round)
    {
        int requests = 0;
        if (round % 2 == 0) {
            const QString account
                = bench::mainAccountRecord(1 + round / 2 % 2, u"pass of round %1"_s.arg(round));
            m_page.ask(json::kStoreSaveMainAccount, account);
            ++requests;
        }
        // The main window's answer to a task command is not the task's: the store's answer tells.
        m_page.ask(json::kStoreActiveMainAccount, QString());
        QString answer;
        if (!m_page.waitForAnswer(&answer) || !answer.startsWith(u"1241\n{\"type\""_s)
            || !answer.contains(bench::storeUsername(1 + round / 2 % 2)))
            return -1;
        return requests + 1;
    }

    // One bus client that comes, talks to the main window and goes: by closing its input (it
    // exits) or, when killed is set, by SIGKILL.
    bool clientRound(bool killed)
    {
        QProcess client;
        client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        client.start(QStringLiteral(BUS_CLIENT_PATH), {QString::number(m_main)});
        if (!client.waitForStarted(10000))
            return false;
        QByteArray line;
        while (!line.endsWith('\n') && client.waitForReadyRead(10000))
            line += client.readAll();
        if (!line.startsWith("sent ")) {
            client.kill();
            client.waitForFinished(10000);
            return false;
        }
        if (killed)
            client.kill();
        else
            client.closeWriteChannel();
        if (!client.waitForFinished(10000))
            return false;
        return killed || (client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0);
    }

private:
    testing_support::BoxSession &m_box;
    platform::Hwnd m_main;
    // This process's window, a page process's as far as the main window sees it.
    bench::StoreAsker m_page;
};

} // namespace

int main(int argc, char **argv)
{
    testing_support::prepareWebEngine();
    QApplication application(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const auto tabs = argumentValue(args, u"--tabs"_s, 500);
    const auto storeRequests = argumentValue(args, u"--store"_s, 10000);
    const auto clients = argumentValue(args, u"--clients"_s, 1000);
    if (!tabs || !storeRequests || !clients) {
        std::fprintf(stderr, "usage: korvath_bench_soak [--tabs N] [--store N] [--clients N]\n");
        return 2;
    }
    testing_support::BoxSession box {QStringLiteral(KORVATH_PATH)};
    const platform::Hwnd main
        = bench::startBox(box, QJsonObject {{u"common_login"_s, kHome}, {u"game"_s, kGame}});
    if (main == 0)
        return 1;
    std::printf("soak of the box: %d tabs (at most %d open at once), %d store requests, %d bus "
                "clients (half killed)\n",
                *tabs, kOpenAtOnce, *storeRequests, *clients);
    const Probe probe(box.pid(), {QStringLiteral(KORVATH_PATH), QStringLiteral(BUS_CLIENT_PATH)});
    Table table;
    Soak soak(box, main);
    bool ok = runPhase("tabs", *tabs, kOpenAtOnce, probe, table,
                       [&](int first, int count) { return soak.tabRound(first + 1, count); });
    // A store round sends one or two requests; the phase counts requests.
    int sent = 0;
    int storeRound = 0;
    ok = ok && runPhase("store", *storeRequests, 1, probe, table, [&](int request, int) {
             for (; sent <= request; ++storeRound) {
                 const int requests = soak.storeRound(storeRound);
                 if (requests < 0)
                     return false;
                 sent += requests;
             }
             return true;
         });
    ok = ok && runPhase("clients", *clients, 1, probe, table, [&](int client, int) {
             return soak.clientRound(client % 2 == 1);
         });
    // A killed client cannot remove its socket; the next listing of the bus does.
    if (ok && *clients > 0) {
        platform::msg::liveProcesses();
        table.row("clients", u"listed"_s, probe.read());
    }
    // The box ends with 1 when its window is closed; none of its processes may stay.
    if (box.close() == -1) {
        std::fprintf(stderr, "the box did not end when its window was closed\n");
        ok = false;
    }
    table.row("closed", u"after"_s, probe.settled(Figures {}));
    return ok ? 0 : 1;
}
