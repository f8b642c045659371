// The main window's rules that need no window: tab geometry, window placement, screenshot names,
// hit testing; and the tab bar's ids and selection rules.
#include "box/ui/mainrules.h"
#include "box/ui/tabbar.h"
#include "box/ui/tabcontainer.h"

#include "box/dlg/dlgids.h"

#include <QWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(TabGeometry, FewTabsAre150WideWithGapsManyShareTheWidth)
{
    // 820-pixel client: 455 available; two tabs fit at 150, four share 455 / 4 = 113.
    const auto two = ui::tabRects(2, 820, false);
    ASSERT_EQ(two.size(), 2u);
    // QRect built from two points includes both corners: x runs from 235 to 384, which is 150
    // pixels, and y runs from 9 to 39.
    EXPECT_EQ(two[0], QRect(QPoint(235, 9), QPoint(384, 39)));
    // The step from one tab to the next is 153, the 150-pixel width plus a 3-pixel gap.
    EXPECT_EQ(two[1].left(), 235 + 153);
    EXPECT_EQ(two[1].width(), 150);

    const auto four = ui::tabRects(4, 820, false);
    ASSERT_EQ(four.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        // With four tabs the step is 113 and each tab is 110 wide, so the 3-pixel gap stays when
        // the tabs share the width.
        EXPECT_EQ(four[std::size_t(i)].left(), 235 + i * 113);
        EXPECT_EQ(four[std::size_t(i)].width(), 110);
        EXPECT_EQ(four[std::size_t(i)].top(), 9);
        EXPECT_EQ(four[std::size_t(i)].bottom(), 38);
    }

    // Right to left: mirrored within the window.
    const auto mirrored = ui::tabRects(2, 820, true);
    // Mirroring maps a left edge L to a right edge 820 - L - 1: the first tab ends at 584 and the
    // second at 431.
    EXPECT_EQ(mirrored[0].right(), 820 - 235 - 1);
    EXPECT_EQ(mirrored[1].right(), 820 - 235 - 153 - 1);
}

// A stored value reads as left,top,right,bottom, with width = right - left: "10,20,830,751" gives
// 820 x 731 at (10,20); negative coordinates are accepted.
TEST(WindowPlacement, StoredValues)
{
    using K = ui::WindowPlacement::Kind;
    const struct
    {
        QString value;
        K kind;
        QRect rect;
    } cases[] = {
        {QString(), K::Centre, {}},
        {u"Min"_s, K::Centre, {}},
        {u"Max"_s, K::CentreThenMaximise, {}},
        {u"10,20,830,751"_s, K::Rectangle, QRect(10, 20, 820, 731)},
        {u"-1600,0,-780,731"_s, K::Rectangle, QRect(-1600, 0, 820, 731)},
        {u"0,0,90,600"_s, K::Centre, {}},   // too narrow
        {u"0,0,600,99"_s, K::Centre, {}},   // too low
        {u"1,2,3"_s, K::Centre, {}},        // three numbers
        {u"a,b,c,d"_s, K::Centre, {}},      // no numbers
        {u"830,751,10,20"_s, K::Centre, {}} // turned round
    };
    for (const auto &c : cases) {
        const ui::WindowPlacement p = ui::placementFromSetting(c.value);
        EXPECT_EQ(p.kind, c.kind) << c.value.toStdString();
        // The rectangle is compared only for Rectangle cases, since the other kinds carry none.
        if (c.kind == K::Rectangle) {
            EXPECT_EQ(p.rect, c.rect) << c.value.toStdString();
        }
    }
    // Maximised gives "Max" and minimised gives "Min"; the rectangle is ignored in both.
    EXPECT_EQ(ui::placementSetting(true, false, QRect(1, 2, 3, 4)), u"Max"_s);
    EXPECT_EQ(ui::placementSetting(false, true, QRect(1, 2, 3, 4)), u"Min"_s);
    // Written as left, top, left+width, top+height, so parsing the result gives back the same
    // rectangle.
    const QString stored = ui::placementSetting(false, false, QRect(10, 20, 820, 731));
    EXPECT_EQ(stored, u"10,20,830,751"_s);
    EXPECT_EQ(ui::placementFromSetting(stored).rect, QRect(10, 20, 820, 731));
}

// The time is appended as yyMMddhhmmss: 2026-03-07 09:05:04 becomes 260307090504, then ".jpeg".
TEST(ScreenshotName, ForbiddenCharactersBecomeSpacesAndTheNameIsCut)
{
    const QDateTime when(QDate(2026, 3, 7), QTime(9, 5, 4));
    EXPECT_EQ(ui::screenshotName(u"a/b\\c:d*e?f\"g<h>i|j"_s, when),
              u"a b c d e f g h i j260307090504.jpeg"_s);
    EXPECT_EQ(ui::screenshotName(u"../../etc/x"_s, when), u".. .. etc x260307090504.jpeg"_s);
    const QString longTitle(300, u'x');
    const QString cut = ui::screenshotName(longTitle, when);
    // A 300-character title is cut to 237, so the name is 237 + 12 + 5 = 254 characters.
    EXPECT_EQ(cut, QString(237, u'x') + u"260307090504.jpeg"_s);
    // The colon becomes a space, so "Oyun: 1" gives two spaces; the folder and the name are joined
    // with '/'.
    EXPECT_EQ(ui::screenshotPath(u"/home/u/Masaüstü"_s, u"Oyun: 1"_s, when),
              u"/home/u/Masaüstü/Oyun  1260307090504.jpeg"_s);
    // With no folder the result is the bare file name.
    EXPECT_EQ(ui::screenshotPath(QString(), u"t"_s, when), u"t260307090504.jpeg"_s);
}

// In an 820 x 731 client, points one pixel in from each edge are borders; (1,5) and (5,1) are both
// the top-left corner, so the corner zone runs along both edges.
TEST(MainHitTest, BordersCornersCaptionAndLocks)
{
    using namespace base;
    const QSize client(820, 731);
    const struct
    {
        QPoint at;
        bool resizable;
        bool loggedIn;
        bool locked;
        int code;
    } cases[] = {
        {{1, 300}, true, true, false, kHtLeft},
        {{818, 300}, true, true, false, kHtRight},
        {{400, 1}, true, true, false, kHtTop},
        {{400, 729}, true, true, false, kHtBottom},
        {{1, 5}, true, true, false, kHtTopLeft},
        {{5, 1}, true, true, false, kHtTopLeft},
        {{818, 725}, true, true, false, kHtBottomRight},
        {{1, 300}, false, true, false, kHtCaption},
        {{400, 79}, true, true, false, kHtCaption},
        {{400, 80}, true, true, false, kHtClient},
        {{400, 149}, true, false, false, kHtCaption},
        {{400, 150}, true, false, false, kHtClient},
        {{1, 300}, true, true, true, kHtClient},
        {{400, 10}, true, true, true, kHtClient},
    };
    // When the window is not resizable, a border point counts as caption; the caption ends above y
    // 80 when logged in and above y 150 when not; locked makes every point client, even on borders
    // and the caption.
    for (const auto &c : cases)
        EXPECT_EQ(ui::mainHitTest(c.at, client, c.resizable, c.loggedIn, c.locked), c.code)
            << c.at.x() << "," << c.at.y();
}

TEST(TabBar, IdsCountRefusedAddsAndTheHomeTabStays)
{
    QWidget main;
    main.resize(820, 731);
    ui::CTabBar bar(&main, 0, false);
    // Ids start at 1 on a fresh bar, and the first tab is home.
    EXPECT_EQ(bar.AddTab(u"home"_s, 5, QString()), 1);
    for (int i = 2; i <= 11; ++i)
        EXPECT_EQ(bar.AddTab(u"t"_s, 5, QString()), i);
    EXPECT_EQ(bar.Count(), 11);
    // At 11 tabs the bar is full: AddTab refuses with -1, and the icon arguments on the next line
    // are refused the same way.
    EXPECT_EQ(bar.AddTab(u"twelfth"_s, 5, QString()), -1);
    EXPECT_EQ(bar.AddTab(u"both icons"_s, 5, u"/x.ico"_s), -1);
    // RemoveTab returns the tab selected afterwards; 1 here means home was still selected after
    // all the adds.
    EXPECT_EQ(bar.RemoveTab(11), 1); // not selected: the selection stays
    bar.Select(10);
    // Removing the selected last tab selects the one before it, 9.
    EXPECT_EQ(bar.RemoveTab(10), 9);
    // Refused attempts used ids 12 and 13.
    EXPECT_EQ(bar.AddTab(u"again"_s, 5, QString()), 14);
    // Here the bar holds 10 tabs, so this refusal comes from the zero icon number and empty path,
    // not from the count.
    EXPECT_EQ(bar.AddTab(u"no icon"_s, 0, QString()), -1);
    // Home (id 1) cannot be removed, and an unknown id also gives -1.
    EXPECT_EQ(bar.RemoveTab(1), -1);
    EXPECT_EQ(bar.RemoveTab(99), -1);
    EXPECT_EQ(bar.MaxCount(), 11);
    EXPECT_EQ(bar.Count(), 10);
}

TEST(TabBar, ClosingSelectsTheTabBeforeOrTheThirdAfterTheSecond)
{
    QWidget main;
    main.resize(820, 731);
    ui::CTabBar bar(&main, 0, false);
    // On a fresh bar these four adds take ids 1 to 4, so home is 1 and 4 is last.
    for (int i = 0; i < 4; ++i)
        bar.AddTab(u"t"_s, 5, QString());
    bar.Select(4);
    EXPECT_EQ(bar.RemoveTab(4), 3); // the one before
    bar.Select(2);
    // After the first removal the tabs are 1, 2, 3; tab 2 sits in the second place, and its
    // removal selects the tab after it, 3.
    EXPECT_EQ(bar.RemoveTab(2), 3); // second button: the third
    bar.Select(3);
    // Now only 1 and 3 remain, so there is no tab after it and home is selected.
    EXPECT_EQ(bar.RemoveTab(3), 1); // second button, no third: home
    EXPECT_EQ(bar.Count(), 1);
}

TEST(TabContainer, HotViewFallsBackToTheNearestLowerTabWithAPage)
{
    ui::CTabContainer tabs;
    // Ensure creates a tab's record on demand; tab 5 gets one with no page.
    tabs.Ensure(1).page = 100;
    tabs.Ensure(3).page = 300;
    tabs.Ensure(5);
    tabs.SetSelected(5);
    // Tab 5 has no page, so the search goes down to tab 3's page, 300; tab 2 has no record, so it
    // falls to tab 1's 100.
    EXPECT_EQ(tabs.HotView(), 300);
    tabs.SetSelected(3);
    EXPECT_EQ(tabs.HotView(), 300);
    tabs.SetSelected(2);
    EXPECT_EQ(tabs.HotView(), 100);
    EXPECT_EQ(tabs.TabOf(300), 3);
    // TabOf maps a page back to its tab; a page held by no tab gives -1.
    EXPECT_EQ(tabs.TabOf(0), -1);
}

} // namespace
