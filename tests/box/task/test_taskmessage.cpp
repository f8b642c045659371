/*
 * Checks how tasks registered on owner windows receive plain task messages and copy-data commands.
 * DispatchTaskMessage finds the task whose registered range holds an id and returns its handler's
 * result, or -1 when no task of that owner has it. Results seen here are the id for a message and
 * 100000 plus the id for a command, so 1244 gives 101244. Each framework test ends by releasing
 * every task and stopping the bus, so no registration carries over into the next test.
 */
#include "tests/box/task/tasktestsupport.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include "box/core/pagecallstate.h"
#include "platform/msg/bus.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using base::DispatchTaskMessage;
using testing_support::RecordingTask;
using testing_support::TaskOwner;

namespace {

class TaskFramework : public ::testing::Test
{
protected:
    // The tasks made with new in each test stay registered with their owners until this call.
    void TearDown() override
    {
        base::ReleaseAllTasks();
        platform::msg::stopBus();
    }
    testing_support::Sandbox sandbox;
    std::vector<RecordingTask::Call> log;
};

// Builds the copy-data block a sending process would: the UTF-16 text with its terminating zero,
// so "{}" is (2 + 1) * 2 = 6 bytes, and the sender handle in dwData. It is dispatched as
// kWmCopyData with the command id as wParam.
std::int32_t dispatchCommand(platform::MessageWindow *owner, base::UINT id, const QString &text,
                             base::Hwnd sender = 77)
{
    QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), (text.size() + 1) * 2);
    platform::CopyDataStruct cds;
    cds.dwData = std::uint64_t(sender);
    cds.cbData = std::uint32_t(bytes.size());
    cds.lpData = bytes.constData();
    return DispatchTaskMessage(owner, platform::kWmCopyData, id,
                               reinterpret_cast<platform::LParam>(&cds));
}

} // namespace

TEST_F(TaskFramework, OwnersAnswerOnlyTheRangesTheyRegistered)
{
    // The same task class registers a narrower range in one owner than in another, and a task
    // that only some owners register answers only there.
    TaskOwner mainWindow;
    TaskOwner dialog;
    auto *mainData = new RecordingTask(&mainWindow, 1227, 1245, &log);
    mainData->RegisterTaskRanges(1227, 1239, 1244, 1245);
    auto *dialogData = new RecordingTask(&dialog, 1227, 1245, &log);
    dialogData->RegisterTaskRanges(1227, 1243, 1244, 1245);
    auto *setGameMsg = new RecordingTask(&mainWindow, 1053, 1055, &log);
    setGameMsg->RegisterTaskRanges(1053, 1053, 1055, 1055);
    auto *openLogin = new RecordingTask(&dialog, 1191, 1192, &log);
    openLogin->RegisterTaskRanges(1191, 1191, 1192, 1192);

    // mainWindow takes messages only up to 1239 and the dialog up to 1243, so 1240 gives -1 in one
    // and 1240 in the other; 1244 is only a command, so as a message it gives -1.
    const struct
    {
        TaskOwner *owner;
        base::UINT id;
        std::int32_t want;
    } messages[] = {
        {&mainWindow, 1239, 1239}, {&mainWindow, 1240, -1}, {&dialog, 1240, 1240},
        {&dialog, 1243, 1243},     {&dialog, 1244, -1},     {&mainWindow, 1053, 1053},
        {&mainWindow, 1054, -1},   {&mainWindow, 1191, -1}, {&dialog, 1191, 1191},
    };
    for (const auto &m : messages)
        EXPECT_EQ(DispatchTaskMessage(m.owner, m.id, 0, 0), m.want) << m.id;

    // 1244 and 1055 lie in the command halves of their owners' registrations, 1244–1245 and
    // 1055–1055.
    EXPECT_EQ(dispatchCommand(&mainWindow, 1244, u"{}"_s), 101244);
    EXPECT_EQ(dispatchCommand(&mainWindow, 1055, u"x"_s), 101055);
    // An id registered only as a message is no command.
    EXPECT_EQ(dispatchCommand(&dialog, 1191, u"x"_s), -1);
    EXPECT_EQ(dispatchCommand(&dialog, 1192, u"x"_s), 101192);

    TaskOwner stranger;
    EXPECT_EQ(DispatchTaskMessage(&stranger, 1239, 0, 0), -1) << "an owner without tasks";
}

TEST_F(TaskFramework, CommandTextsArriveWithoutTheirZeroAndEmptyCopyDataIsNoCommand)
{
    TaskOwner owner;
    auto *task = new RecordingTask(&owner, 1184, 1190, &log);
    task->RegisterTaskRanges(1184, 1184, 1186, 1190);

    EXPECT_EQ(base::SendTaskCommand(owner.hwnd(), 4242, 1186, u"{\"url\":\"a\"}"_s), 101186);
    // A null text still makes a command, arriving as empty text.
    EXPECT_EQ(base::SendTaskCommand(owner.hwnd(), 4242, 1186, QString()), 101186);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].text, u"{\"url\":\"a\"}"_s);
    EXPECT_EQ(log[0].sender, 4242);
    EXPECT_EQ(log[1].text, QString());

    // A copy-data block built with no data is not taken as a command, and the unchanged log shows
    // the handler never ran.
    platform::CopyDataStruct empty;
    EXPECT_EQ(DispatchTaskMessage(&owner, platform::kWmCopyData, 1186,
                                  reinterpret_cast<platform::LParam>(&empty)),
              -1);
    EXPECT_EQ(base::SendTaskCommand(0, owner.hwnd(), 1186, u"x"_s), 0) << "no main window";
    EXPECT_EQ(log.size(), 2u);
}

// The outer handler sends 1101 to the inner owner and waits for it; once that returns,
// CurrentOwner must again be outer, so a nested dispatch hands the previous owner back.
TEST_F(TaskFramework, CurrentOwnerIsSetAndNestedDispatchGivesItBack)
{
    TaskOwner outer;
    TaskOwner inner;
    platform::MessageWindow *seenAfterInner = nullptr;
    struct NestingTask final : base::ITaskMessage
    {
        NestingTask(platform::MessageWindow *owner, platform::MessageWindow *other,
                    platform::MessageWindow **seen)
            : ITaskMessage(owner, 1100, 1100)
            , m_other(other)
            , m_seen(seen)
        {
        }
        std::int32_t OnTaskMessage(base::UINT, base::WParam, base::LParam) override
        {
            platform::sendMessage(m_other->hwnd(), base::taskMessage(1101), 0, 0);
            *m_seen = base::CurrentOwner();
            return 1;
        }
        platform::MessageWindow *m_other;
        platform::MessageWindow **m_seen;
    };
    (new NestingTask(&outer, &inner, &seenAfterInner))->RegisterTaskRanges(1100, 1100, 0, 0);
    (new RecordingTask(&inner, 1101, 1101, &log))->RegisterTaskRanges(1101, 1101, 0, 0);

    EXPECT_EQ(platform::sendMessage(outer.hwnd(), base::taskMessage(1100), 0, 0), 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].owner, &inner);
    EXPECT_EQ(seenAfterInner, &outer);

    // An unhandled id still leaves the current owner set to that owner.
    EXPECT_EQ(DispatchTaskMessage(&inner, 1239, 0, 0), -1);
    EXPECT_EQ(base::CurrentOwner(), &inner);
}

// The task was made for 1057–1060, so commands stop at 1060 though 1062 was asked for, and 1059 is
// no message because messages end at 1058.
TEST_F(TaskFramework, RangesPastTheSlotsAreRefused)
{
    TaskOwner owner;
    auto *task = new RecordingTask(&owner, 1057, 1060, &log);
    task->RegisterTaskRanges(1057, 1058, 1059, 1062);
    EXPECT_TRUE(task->handlesCommand(1060));
    EXPECT_FALSE(task->handlesCommand(1061));
    EXPECT_FALSE(task->handlesMessage(1059));
    // Commands starting at or below 1034 are not registered at all.
    auto *noCommands = new RecordingTask(&owner, 1000, 1040, &log);
    noCommands->RegisterTaskRanges(1040, 1040, 1000, 1034);
    EXPECT_FALSE(noCommands->handlesCommand(1034));
}

// After ReleaseOwnerTasks the same id finds no task, and the log keeps only the call made before
// it.
TEST_F(TaskFramework, ReleasedOwnersNeverReachTheirHandlers)
{
    TaskOwner owner;
    (new RecordingTask(&owner, 1200, 1200, &log))->RegisterTaskRanges(1200, 1200, 0, 0);
    EXPECT_EQ(DispatchTaskMessage(&owner, 1200, 0, 0), 1200);
    base::ReleaseOwnerTasks(&owner); // what an owner's destructor does
    EXPECT_EQ(DispatchTaskMessage(&owner, 1200, 0, 0), -1);
    EXPECT_EQ(log.size(), 1u);
}

// Taking from an empty queue gives an empty QString, and pushed texts come back in the order they
// went in.
TEST(PendingArguments, FirstInFirstOut)
{
    CPendingArguments queue;
    EXPECT_EQ(queue.take(), QString());
    queue.push(u"a"_s);
    queue.push(u"b"_s);
    EXPECT_EQ(queue.take(), u"a"_s);
    EXPECT_EQ(queue.take(), u"b"_s);
    EXPECT_TRUE(queue.empty());
}
