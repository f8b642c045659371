// The box on a screen of device pixel ratio 2: the real Korvath with QT_SCALE_FACTOR=2 on an X
// server twice the size of the suite's display, against the same box at 1x on one of the
// suite's size. Every window must be its 1x self doubled: in size, in place and in shape.
#include "box/core/appids.h"
#include "box/core/stringtable.h"
#include "box/ui/uiids.h"

#include "platform/msg/bus.h"
#include "platform/msg/windowops.h"
#include "tests/support/boxsession.h"

#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using testing_support::BoxSession;
using testing_support::waitUntil;
using testing_support::xWindowState;

namespace {

// The suite's display (scripts/test).
constexpr QSize kScreen(1600, 1200);

QString title()
{
    return app::loadString(app::kStrTitle);
}

QRect doubled(const QRect &r)
{
    return QRect(r.x() * 2, r.y() * 2, r.width() * 2, r.height() * 2);
}

// An X server of the test's own with a white root: whatever a window's shape leaves out of its
// rectangle shows pure white, which the artwork never is.
class XServer final
{
public:
    explicit XServer(QSize size)
    {
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(u"Xvfb"_s,
                        {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s,
                         u"%1x%2x24"_s.arg(size.width()).arg(size.height()), u"-nolisten"_s,
                         u"tcp"_s, u"-wr"_s, u"-noreset"_s});
        if (!m_process.waitForStarted(10000))
            return;
        // The server writes its display number once it accepts connections.
        while (!m_process.canReadLine() && m_process.waitForReadyRead(20000)) { }
        const QByteArray number = m_process.readLine().trimmed();
        if (!number.isEmpty())
            m_name = u":"_s + QString::fromLatin1(number);
    }
    ~XServer()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;

    QString name() const { return m_name; }

private:
    QProcess m_process;
    QString m_name;
};

// The pixels of a rectangle of the root window, as the X server holds them.
QImage grab(const QString &display, const QRect &rect)
{
    QProcess import;
    import.start(u"import"_s,
                 {u"-display"_s, display, u"-window"_s, u"root"_s, u"-crop"_s,
                  u"%1x%2+%3+%4"_s.arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y()),
                  u"+repage"_s, u"png:-"_s});
    if (!import.waitForFinished(30000) || import.exitCode() != 0)
        return {};
    return QImage::fromData(import.readAllStandardOutput(), "PNG");
}

bool shown(const QImage &image, int x, int y)
{
    return (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
}

struct Look
{
    QRect main;
    QRect page;
    QRect dialog;  // framed only: the about dialog
    QImage pixels; // skinned only: the screen over the main window
};

// The box at a scale on a server of its own; framed (the pushversion box) or skinned.
void lookAt(bool framed, int scale, Look &look)
{
    XServer server(kScreen * scale);
    ASSERT_FALSE(server.name().isEmpty()) << "Xvfb started";
    BoxSession box {QStringLiteral(KORVATH_PATH)};
    ASSERT_TRUE(box.ready());
    box.setEnvironment(u"DISPLAY"_s, server.name());
    box.setEnvironment(u"QT_SCALE_FACTOR"_s, QString::number(scale));
    const QString display = server.name();
    auto rectOf = [&display](platform::Hwnd hwnd) {
        const auto state = xWindowState(platform::windowOps::nativeId(hwnd), display);
        return state && state->viewable ? state->rect : QRect();
    };

    ASSERT_TRUE(box.start(framed ? QStringList {u"--boxtype=pushversion"_s} : QStringList()));
    const platform::Hwnd main = box.waitMainWindow(title());
    ASSERT_NE(main, 0);
    ASSERT_TRUE(waitUntil([&] { return !(look.main = rectOf(main)).isEmpty(); }));
    const auto home = box.waitPageShown(ui::kHomeTabId);
    ASSERT_TRUE(home) << "the home tab's page is shown";
    // The page is placed once the main window has laid out its tabs: wait until it holds still.
    QRect before;
    ASSERT_TRUE(waitUntil([&] {
        const QRect now = rectOf(home->hwnd);
        const bool still = !now.isEmpty() && now == before && look.main.contains(now);
        before = now;
        return still;
    }));
    look.page = before;

    if (framed) {
        ASSERT_TRUE(platform::postMessage(main, platform::kWmCommand, ui::kMenuAbout, 0));
        const platform::Hwnd about = box.waitOtherWindow(
            main, title(), [&](platform::Hwnd w) { return !(look.dialog = rectOf(w)).isEmpty(); });
        ASSERT_NE(about, 0);
        platform::postMessage(about, platform::kWmCommand, 1000, 0);
    } else {
        // Painted: the skin's top edge shows in the middle, its rounded corner leaves the root.
        ASSERT_TRUE(waitUntil([&] {
            look.pixels = grab(display, look.main);
            return look.pixels.size() == look.main.size()
                && shown(look.pixels, look.main.width() / 2, 0) && !shown(look.pixels, 0, 0);
        }));
    }
    EXPECT_EQ(box.close(), 1);
}

class HiDpiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    }
};

TEST_F(HiDpiTest, FramedBoxItsPageAndADialogAreTheir1xSelvesDoubled)
{
    Look one;
    Look two;
    ASSERT_NO_FATAL_FAILURE(lookAt(true, 1, one));
    ASSERT_NO_FATAL_FAILURE(lookAt(true, 2, two));
    EXPECT_EQ(one.main.size(), QSize(ui::kMainWidth, ui::kMainHeight));
    EXPECT_EQ(two.main, doubled(one.main));
    EXPECT_EQ(two.page, doubled(one.page));
    EXPECT_EQ(two.dialog, doubled(one.dialog));
}

TEST_F(HiDpiTest, SkinnedBoxHasIts1xShapeDoubled)
{
    Look one;
    Look two;
    ASSERT_NO_FATAL_FAILURE(lookAt(false, 1, one));
    ASSERT_NO_FATAL_FAILURE(lookAt(false, 2, two));
    const QImage skin(u":/box/png/%1.png"_s.arg(ui::kSkinMain));
    EXPECT_EQ(one.main.size(), skin.size());
    EXPECT_EQ(two.main, doubled(one.main));
    EXPECT_EQ(two.page, doubled(one.page));

    // The rows of the rounded corners, top and bottom: each 1x pixel in or out of the shape is
    // a 2 x 2 block in or out of it at 2x.
    const int h = one.pixels.height();
    const int rows[] = {0, 1, 2, 4, 6, 9, h - 10, h - 7, h - 5, h - 3, h - 2, h - 1};
    for (const int y : rows) {
        QString mismatches;
        for (int x = 0; x < one.pixels.width(); ++x) {
            const bool in = shown(one.pixels, x, y);
            for (int d = 0; d < 4; ++d) {
                if (shown(two.pixels, 2 * x + d % 2, 2 * y + d / 2) != in)
                    mismatches += u"%1,%2 "_s.arg(2 * x + d % 2).arg(2 * y + d / 2);
            }
        }
        EXPECT_TRUE(mismatches.isEmpty()) << "row " << y << ": " << mismatches.toStdString();
    }
}

} // namespace
