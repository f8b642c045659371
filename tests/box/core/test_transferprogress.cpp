/*
 * Tests app::transferText, which shows a percentage and adds a speed and a time left only once
 * they mean something. Also tests TransferProgress::update, which stores bytes done, the total and
 * a derived percentage.
 */
#include "box/core/transferprogress.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(TransferTextTest, PercentThenSpeedAndTimeLeftOnceTheyMeanSomething)
{
    struct Case
    {
        const char *name;
        int percent;
        qint64 done;
        qint64 total;
        qint64 elapsedMs;
        QString text;
    };
    // Worked case: 4.2 MB in 2 s is 2.1 MB/s, and the 5.8 MB left takes about 2.8 s, shown as
    // 0:03. 100,000 bytes in 2 s gives 50 kB/s, so units are decimal, and 9.9 MB then takes 198 s,
    // shown as 3:18. Speed is left out after only 300 ms, and 140 is shown as 100%.
    const Case cases[] = {
        {"nothing yet", 0, 0, 10'000'000, 2000, u"0%"_s},
        {"too early to tell a speed", 5, 500'000, 10'000'000, 300, u"5%"_s},
        {"megabytes and seconds left", 42, 4'200'000, 10'000'000, 2000, u"42% · 2.1 MB/s · 0:03"_s},
        {"kilobytes and minutes left", 1, 100'000, 10'000'000, 2000, u"1% · 50 kB/s · 3:18"_s},
        {"an hour and more", 0, 10'000, 100'000'000, 1000, u"0% · 10 kB/s · 2:46:39"_s},
        {"no length: speed only", 0, 3'000'000, -1, 1000, u"0% · 3.0 MB/s"_s},
        {"complete", 100, 10'000'000, 10'000'000, 4000, u"100% · 2.5 MB/s"_s},
        {"out of range percent", 140, 1, 1, 1000, u"100% · 1 kB/s"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(app::transferText(c.percent, c.done, c.total, c.elapsedMs), c.text) << c.name;

    app::TransferProgress progress;
    progress.update(250, 1000);
    EXPECT_EQ(progress.percent.load(), 25);
    EXPECT_EQ(progress.done.load(), 250);
    progress.update(10, -1); // a length the server did not give keeps the last percentage
    EXPECT_EQ(progress.percent.load(), 25);
    EXPECT_EQ(progress.total.load(), -1);
}

} // namespace
