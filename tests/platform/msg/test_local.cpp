// The message layer inside one process: threads, timers, queues, atoms, window operations.

#include "tests/platform/msg/testwindow.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include "platform/msg/atoms.h"
#include "platform/msg/bus.h"
#include "platform/msg/threadqueue.h"
#include "platform/msg/timers.h"
#include "platform/msg/windowops.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include <unistd.h>

using namespace platform;
using namespace Qt::StringLiterals;
using testing_support::RecordingWindow;
using testing_support::waitFor;

namespace {

class LocalBus : public ::testing::Test
{
protected:
    void TearDown() override { msg::stopBus(); }
    testing_support::Sandbox sandbox;
};

} // namespace

TEST_F(LocalBus, HandlesNameTheirProcessAndAreUnique)
{
    RecordingWindow a;
    RecordingWindow b(false);
    EXPECT_EQ(processOfHandle(a.hwnd()), ::getpid());
    EXPECT_NE(a.hwnd(), b.hwnd());
    EXPECT_EQ(a.hwnd() >> 12 & 0xFFF, b.hwnd() >> 12 & 0xFFF) << "one generation per process";
    EXPECT_TRUE(msg::busRunning());
    EXPECT_TRUE(QFile::exists(msg::socketPath(::getpid())));
}

TEST_F(LocalBus, SendIsDirectAndPostIsQueuedInOrder)
{
    RecordingWindow w;
    w.answerMessage = kWmUser + 1;
    w.answer = 77;
    EXPECT_EQ(sendMessage(w.hwnd(), kWmUser + 1, 0, 0), 77);
    ASSERT_EQ(w.received.size(), 1u);

    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(postMessage(w.hwnd(), kWmUser + 2, 0, i));
    EXPECT_EQ(w.received.size(), 1u) << "a post never runs inside the call";
    ASSERT_TRUE(waitFor([&] { return w.received.size() == 101; }));
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(w.received[std::size_t(i) + 1].lParam, i);
}

TEST_F(LocalBus, MissingWindowsGiveZeroAndFalse)
{
    Hwnd gone = 0;
    {
        RecordingWindow w;
        gone = w.hwnd();
    }
    EXPECT_EQ(sendMessage(gone, kWmUser, 0, 0), 0);
    EXPECT_FALSE(postMessage(gone, kWmUser, 0, 0));
    EXPECT_EQ(sendMessage(0, kWmUser, 0, 0), 0);
    EXPECT_FALSE(windowOps::exists(gone));
    EXPECT_FALSE(windowOps::exists(0));
}

TEST_F(LocalBus, CopyDataCarriesTheTextWithItsZero)
{
    RecordingWindow w;
    const QString texts[] = {QString(), u"{\"a\":1}"_s, u"Türkçe metin 中文 😀"_s};
    for (const QString &text : texts) {
        w.received.clear();
        EXPECT_EQ(sendCopyData(w.hwnd(), 4242, 1186, text), 1);
        ASSERT_EQ(w.received.size(), 1u);
        EXPECT_EQ(w.received[0].wParam, 1186u);
        EXPECT_EQ(w.received[0].lParam, 4242) << "dwData is the sender";
        EXPECT_EQ(w.received[0].cbData, std::uint32_t((text.size() + 1) * 2));
        EXPECT_EQ(w.received[0].text, text);
    }
}

TEST(CopyDataText, ReadsUpToTheFirstZeroWithoutOverrunning)
{
    const char16_t withZero[] = u"ab\0cd";
    const char16_t noZero[] = {u'x', u'y', u'z'};
    const char odd[] = {'h', 0, 'i'};
    const struct
    {
        const void *data;
        std::uint32_t size;
        QString want;
    } cases[] = {
        {withZero, sizeof(withZero), u"ab"_s},
        {noZero, sizeof(noZero), u"xyz"_s},
        {odd, 3, u"hi"_s}, // the odd last byte is read as a unit with a zero high byte
        {noZero, 0, QString()},
        {nullptr, 8, QString()},
    };
    for (const auto &c : cases) {
        CopyDataStruct cds;
        cds.cbData = c.size;
        cds.lpData = c.data;
        EXPECT_EQ(copyDataText(cds), c.want);
    }
}

TEST_F(LocalBus, WorkerThreadsReachTheGuiThreadAndWait)
{
    RecordingWindow w;
    std::thread::id handledOn;
    w.onMessage = [&](UINT, WParam wp, LParam lp) -> LResult {
        handledOn = std::this_thread::get_id();
        return LResult(wp) * lp;
    };
    std::atomic<LResult> result {-1};
    std::atomic<LResult> copyResult {-1};
    std::thread worker([&] {
        result = sendMessage(w.hwnd(), kWmUser + 5, 6, 7);
        copyResult = sendCopyData(w.hwnd(), 1, 2, u"from a worker"_s);
        postMessage(w.hwnd(), kWmUser + 6, 0, 0);
    });
    ASSERT_TRUE(waitFor([&] { return copyResult != -1 && w.received.size() == 3; }));
    worker.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(handledOn, std::this_thread::get_id()) << "windows are served on the GUI thread";
    EXPECT_EQ(copyResult, 1);
    EXPECT_EQ(w.received[1].text, u"from a worker"_s);
}

TEST_F(LocalBus, WindowTimersAndFreeTimersFireUntilKilled)
{
    RecordingWindow w;
    EXPECT_EQ(setTimer(w.hwnd(), 1298, 5), 1298u);
    auto timerTicks = [&] {
        return std::count_if(w.received.begin(), w.received.end(),
                             [](const auto &r) { return r.msg == kWmTimer && r.wParam == 1298; });
    };
    ASSERT_TRUE(waitFor([&] { return timerTicks() >= 3; }));
    EXPECT_TRUE(killTimer(w.hwnd(), 1298));
    EXPECT_FALSE(killTimer(w.hwnd(), 1298));

    int freeTicks = 0;
    TimerId seen = 0;
    const TimerId id = setTimer(5, [&](TimerId t) {
        seen = t;
        if (++freeTicks == 2)
            killTimer(t); // a timer may end itself from its callback
    });
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(waitFor([&] { return freeTicks == 2; }));
    const auto before = timerTicks();
    waitFor([] { return false; }, 60);
    EXPECT_EQ(freeTicks, 2);
    EXPECT_EQ(seen, id);
    EXPECT_EQ(timerTicks(), before);

    EXPECT_EQ(setTimer(Hwnd(12345), 1, 10), 0u) << "not a window of this process";
}

TEST_F(LocalBus, TimersOfAWindowEndWithIt)
{
    auto w = std::make_unique<RecordingWindow>();
    const Hwnd hwnd = w->hwnd();
    setTimer(hwnd, 1, 1);
    w.reset();
    EXPECT_FALSE(killTimer(hwnd, 1));
}

TEST(ThreadQueue, DeliversInOrderAcrossThreadsAndEndsOnQuit)
{
    auto queue = std::make_unique<ThreadQueue>();
    const auto id = queue->id();
    std::vector<ThreadMessage> got;
    std::thread consumer([&] {
        ThreadMessage m;
        while (queue->getMessage(&m))
            got.push_back(m);
    });
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(postThreadMessage(id, kWmUser, WParam(i), -i));
    postThreadMessage(id, kWmQuit, 0, 0);
    consumer.join();
    ASSERT_EQ(got.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(got[std::size_t(i)].wParam, WParam(i));

    ThreadMessage m;
    EXPECT_FALSE(queue->peekMessage(&m));
    EXPECT_FALSE(queue->waitMessage(&m, std::chrono::milliseconds(5)));
    queue.reset();
    EXPECT_FALSE(postThreadMessage(id, kWmUser, 0, 0)) << "the queue is gone";
}

TEST_F(LocalBus, RegisteredNamesShareOneNumberSpace)
{
    const UINT quest = registerWindowMessage(u"QUEST_INDEX_MSG"_s);
    const UINT open = registerWindowMessage(u"ZQOPENGAME"_s);
    EXPECT_GE(quest, 0xC000u);
    EXPECT_NE(quest, open);
    EXPECT_EQ(registerWindowMessage(u"quest_index_msg"_s), quest) << "names ignore case";
    EXPECT_EQ(globalAddAtom(u"ZQOPENGAME"_s), open);
    EXPECT_EQ(globalFindAtom(u"no such atom"_s), 0);
    const std::uint16_t atom = globalAddAtom(u"name with\nnewline and spaces"_s);
    EXPECT_EQ(globalGetAtomName(atom), u"name with\nnewline and spaces"_s);
    EXPECT_EQ(registerWindowMessage(QString()), 0u);
    EXPECT_EQ(registerWindowMessage(QString(300, u'x')), 0u);
}

TEST_F(LocalBus, WindowOperationsActOnTheWindow)
{
    RecordingWindow w;
    const Hwnd h = w.hwnd();
    EXPECT_TRUE(windowOps::exists(h));
    EXPECT_FALSE(windowOps::isVisible(h));
    EXPECT_FALSE(windowOps::show(h, kSwShowMinimized));
    EXPECT_TRUE(windowOps::isVisible(h));
    EXPECT_TRUE(windowOps::isMinimized(h));
    windowOps::show(h, kSwRestore);
    EXPECT_FALSE(windowOps::isMinimized(h));
    EXPECT_FALSE(windowOps::enable(h, false));
    EXPECT_FALSE(windowOps::isEnabled(h));
    EXPECT_TRUE(windowOps::setText(h, u"Korvath"_s));
    EXPECT_EQ(windowOps::text(h), u"Korvath"_s);
    ASSERT_TRUE(windowOps::rect(h).has_value());
    EXPECT_TRUE(windowOps::destroy(h));
    EXPECT_FALSE(windowOps::exists(h));
}
