// Helper process of the bus tests.
//
//   bus_peer window [small]    a top-level window (and a child window); prints "hwnd H",
//                              "child C" and "registered N" (the number of "QUEST_INDEX_MSG"),
//                              then serves the messages of peerprotocol.h until WM_CLOSE.
//                              "small": the bus caps of kSmallLimits, so tests reach them fast.
//   bus_peer poster H N ID     posts N kCount messages to H with wParam ID and lParam 0..N-1.
//   bus_peer half PID H BYTES  connects to process PID's endpoint, writes the first BYTES of a
//                              send of 16 MiB to H, prints "written" and waits to be killed.

#include "tests/platform/msg/peerprotocol.h"
#include "tests/platform/msg/rawpeer.h"

#include "platform/msg/atoms.h"
#include "platform/msg/buslimits_p.h"
#include "platform/msg/messagewindow.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace platform;

namespace {

constexpr qsizetype kMiB = 1024 * 1024;
const msg::detail::BusLimits kSmallLimits {
    .maxQueuedBytes = 256 * 1024,
    .maxInboundBytes = 4 * kMiB,
    .maxPartialBytes = 6 * kMiB,
    .maxConnectionsPerProcess = 8,
    .acceptRetryDelay = std::chrono::milliseconds(100),
};

class ChildWindow final : public MessageWindow
{
public:
    ChildWindow()
        : MessageWindow(false)
    {
    }
    LResult handleMessage(UINT msg, WParam, LParam) override
    {
        if (msg == peer::kBroadcast)
            ++broadcasts;
        return 0;
    }
    int broadcasts = 0;
};

class PeerWindow final : public MessageWindow
{
public:
    LResult handleMessage(UINT msg, WParam w, LParam l) override
    {
        switch (msg) {
        case peer::kCount: {
            ++m_total;
            auto [it, added] = m_next.try_emplace(w, 0);
            if (l != it->second)
                ++m_orderFaults;
            it->second = l + 1;
            return 0;
        }
        case peer::kTotal:
            return m_total;
        case peer::kOrderFaults:
            return m_orderFaults;
        case peer::kCallBack:
            return sendMessage(Hwnd(w), peer::kCalledBack, 0, 0) + 1;
        case peer::kBroadcast:
            ++m_broadcasts;
            return 0;
        case peer::kBroadcasts:
            return m_broadcasts;
        case peer::kChildBroadcasts:
            return child.broadcasts;
        case peer::kDie:
            std::raise(SIGKILL);
            return 0;
        case peer::kAdd:
            return LResult(w) + l;
        case peer::kHoardDescriptors:
            return hoardDescriptors();
        case peer::kFreeDescriptors: {
            const auto count = LResult(m_hoard.size());
            for (int fd : m_hoard)
                ::close(fd);
            m_hoard.clear();
            return count;
        }
        case kWmCopyData: {
            // Echoes the text back to its sender, then answers with the size that arrived.
            const auto *cds = reinterpret_cast<const CopyDataStruct *>(l);
            const QString text = copyDataText(*cds);
            sendCopyData(Hwnd(cds->dwData), hwnd(), w, text);
            return cds->cbData;
        }
        case kWmClose:
            QCoreApplication::quit();
            return 0;
        default:
            return 0;
        }
    }
    ChildWindow child;

private:
    LResult hoardDescriptors()
    {
        // A low limit keeps the hoard small wherever the default limit is large.
        rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur > 256) {
            limit.rlim_cur = 256;
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            m_hoard.push_back(fd);
        }
        return LResult(m_hoard.size());
    }

    std::vector<int> m_hoard;
    std::map<WParam, LParam> m_next;
    LResult m_total = 0;
    LResult m_orderFaults = 0;
    LResult m_broadcasts = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if ((args.size() == 2 || (args.size() == 3 && args.at(2) == u"small"_s))
        && args.at(1) == u"window"_s) {
        if (args.size() == 3)
            msg::detail::setBusLimitsForTesting(kSmallLimits);
        PeerWindow window;
        std::printf("hwnd %lld\nchild %lld\nregistered %u\n", static_cast<long long>(window.hwnd()),
                    static_cast<long long>(window.child.hwnd()),
                    registerWindowMessage(u"QUEST_INDEX_MSG"_s));
        std::fflush(stdout);
        return app.exec();
    }
    if (args.size() == 5 && args.at(1) == u"poster"_s) {
        const Hwnd target = args.at(2).toLongLong();
        const int count = args.at(3).toInt();
        const WParam id = args.at(4).toULongLong();
        for (int i = 0; i < count; ++i) {
            if (!postMessage(target, peer::kCount, id, i))
                return 1;
        }
        return 0;
    }
    if (args.size() == 5 && args.at(1) == u"half"_s) {
        testing_support::RawPeer raw(args.at(2).toLongLong());
        msg::Frame frame
            = testing_support::RawPeer::sendFrame(args.at(3).toLongLong(), peer::kAdd, 1, 1, 1);
        frame.payload = QByteArray(16 * kMiB, 'h');
        if (!raw.write(msg::encodeFrame(frame).left(args.at(4).toLongLong())))
            return 1;
        std::printf("written\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    return 2;
}
