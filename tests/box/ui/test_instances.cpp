// The instance numbers of the main windows, on real named mutexes in a sandbox.
#include "box/ui/taskopengame.h"

#include "platform/namedmutex.h"
#include "tests/support/sandbox.h"

#include <gtest/gtest.h>

#include <vector>

// A box takes the lowest number free when it starts; the first running box is the lowest number
// held.
TEST(InstanceMutexTest, LowestFreeNumberIsTakenAndTheLowestHeldRuns)
{
    testing_support::Sandbox sandbox;
    ASSERT_TRUE(sandbox.isValid());
    EXPECT_EQ(ui::firstRunningInstance(), -1);

    std::vector<ui::InstanceMutex> boxes;
    for (int i = 0; i < 3; ++i) {
        boxes.push_back(ui::acquireInstanceMutex());
        EXPECT_EQ(boxes.back().number, i);
    }
    EXPECT_EQ(ui::firstRunningInstance(), 0);
    boxes[0].mutex.reset();
    EXPECT_EQ(ui::firstRunningInstance(), 1);
    const ui::InstanceMutex next = ui::acquireInstanceMutex();
    EXPECT_EQ(next.number, 0) << "the number of a box that ended is free again";
    EXPECT_EQ(ui::firstRunningInstance(), 0);

    while (boxes.size() < std::size_t(ui::kInstanceCount))
        boxes.push_back(ui::acquireInstanceMutex());
    const ui::InstanceMutex none = ui::acquireInstanceMutex();
    EXPECT_EQ(none.number, -1);
    EXPECT_FALSE(none.mutex);
}
