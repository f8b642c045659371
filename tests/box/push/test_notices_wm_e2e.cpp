// The notice pop-up under a window manager that keeps part of the screen for itself (a panel on
// the left, one at the bottom): the pop-up sits in the bottom-right corner of the work area the
// manager announces (_NET_WORKAREA), not of the screen. The program brings its own X server with
// openbox on it, so no other test on a shared display sees a window manager come and go.
#include "box/core/appids.h"
#include "box/core/stringtable.h"
#include "box/task/accountids.h"
#include "box/task/taskmessage.h"

#include "platform/msg/bus.h"
#include "platform/msg/windowops.h"
#include "platform/text.h"
#include "tests/support/boxsession.h"
#include "tests/support/windowmanager.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_support::BoxSession;
using testing_support::waitUntil;

namespace {

TEST(NoticeUnderWindowManager, PopUpSitsInTheBottomRightCornerOfTheWorkArea)
{
    if (!testing_support::underWindowManager())
        GTEST_SKIP() << testing_support::windowManagerSkipReason().toStdString();
    BoxSession box {QStringLiteral(KORVATH_PATH)};
    ASSERT_TRUE(box.ready());
    ASSERT_TRUE(box.standin().loadScenario(
        QJsonObject {{u"notices"_s,
                      QJsonObject {{u"1001"_s,
                                    QJsonObject {{u"rc"_s, u"0"_s},
                                                 {u"time"_s, u"2"_s},
                                                 {u"id"_s, u"801"_s},
                                                 {u"notice_type"_s, u"text"_s}}}}}}));
    ASSERT_TRUE(box.start());
    const platform::Hwnd main = box.waitMainWindow(app::loadString(app::kStrTitle));
    ASSERT_NE(main, 0);
    const QString b64uid = platform::text::base64EncodeText(u"1001"_s);
    base::SendTaskCommand(main, 0, task::ids::kLoginMainAccount,
                          uR"({"token":"jeton","name":"%1","type":"%2","uid":"%3"})"_s.arg(
                              platform::text::base64EncodeText(u"oyuncu"_s),
                              platform::text::base64EncodeText(u"vlm"_s), b64uid));

    // The X server's view of the pop-up: 320 x 200, its corner at the work area's.
    std::optional<testing_support::XWindowState> popUp;
    const bool placed = waitUntil(
        [&] {
            for (const auto &w : platform::msg::listWindows(box.pid())) {
                const auto state
                    = testing_support::xWindowState(platform::windowOps::nativeId(w.hwnd));
                if (w.topLevel && state && state->viewable && state->rect.size() == QSize(320, 200))
                    popUp = state;
            }
            return popUp.has_value();
        },
        30000);
    ASSERT_TRUE(placed);
    EXPECT_EQ(popUp->rect.topLeft(), QPoint(64 + 1536 - 350, 1160 - 200));
}

} // namespace

namespace testing_support {

// openbox keeps a 64-pixel margin on the left and 40 at the bottom.
WindowManagerSetup windowManagerSetup()
{
    return {R"(<?xml version="1.0" encoding="UTF-8"?>
<openbox_config xmlns="http://openbox.org/3.4/rc">
  <margins><top>0</top><bottom>40</bottom><left>64</left><right>0</right></margins>
</openbox_config>
)",
            "64, 0, 1536, 1160"};
}

} // namespace testing_support
