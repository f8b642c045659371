// Tab icons fetched from the publisher stand-in: only an image is kept, a broken file is replaced.
#include "box/ui/icondownload.h"

#include "tests/support/httpfaults.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Makes the parent folders first so a path in a fresh sandbox subfolder can be opened; an ASSERT
// failing here returns only from this helper, and the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(TabIcon, AddressesAndFileNames)
{
    EXPECT_EQ(ui::tabIconAddress(u"games.example/x.ico"_s, false, u"web:1"_s),
              u"http://games.example/x.ico"_s);
    EXPECT_EQ(ui::tabIconAddress(u"http://h/a.ico"_s, true, u"web:1"_s), u"http://h/a.ico"_s);
    EXPECT_EQ(ui::tabIconAddress(QString(), false, u"web:1"_s), u"http://web:1/favicon.ico"_s);
    // Slashes become underscores, so "../../x" turns into one file name inside the temp folder,
    // and ".." alone gives the fixed name tab.ico.
    EXPECT_TRUE(ui::tabIconFile(u"../../x"_s).endsWith(u"/temp/.._.._x.ico"_s));
    EXPECT_TRUE(ui::tabIconFile(u".."_s).endsWith(u"/temp/tab.ico"_s));
}

TEST(TabIcon, OnlyAnImageIsKeptAndABrokenFileIsFetchedAgain)
{
    testing_support::Sandbox sandbox;
    const QString root = sandbox.path(u"site"_s);
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(QDir().mkpath(root + u"/static"_s));
    ASSERT_TRUE(image.save(root + u"/icon.png"_s, "PNG"));
    // The name says PNG but the bytes are HTML, so the server answers with a file that does not
    // decode as an image.
    writeFile(root + u"/page.png"_s, "<html>not an image</html>");
    testing_support::PublisherStandin standin(0, root);
    ASSERT_TRUE(standin.isRunning());
    const QString base = standin.baseUrl() + u"/static/"_s;

    const struct
    {
        const char *name;
        QString address;
        QByteArray before; // the file's bytes before the fetch; empty: no file
        bool image;
    } cases[] = {
        {"an image", base + u"icon.png"_s, {}, true},
        {"a page that is no image", base + u"page.png"_s, {}, false},
        {"missing on the server", base + u"none.png"_s, {}, false},
        {"a broken file is replaced", base + u"icon.png"_s, "garbage", true},
        {"a broken file and no image on the server", base + u"page.png"_s, "garbage", false},
    };
    // n numbers both the icon file and the task, so each case writes to a file of its own.
    int n = 0;
    for (const auto &c : cases) {
        const QString file = sandbox.path(u"icons/%1.ico"_s.arg(++n));
        // An empty before means the case starts with no file; otherwise the broken bytes are
        // planted where the icon will go.
        if (!c.before.isEmpty())
            writeFile(file, c.before);
        ui::CIconDownLoadTask task(0, n, c.address, file);
        EXPECT_EQ(task.Fetch(), c.image) << c.name;
        // QImage is null both for a missing file and for one that does not decode, so this checks
        // that the file on disk agrees with what Fetch returned.
        EXPECT_EQ(!QImage(file).isNull(), c.image) << c.name;
        if (!c.image) {
            EXPECT_FALSE(QFile::exists(file)) << c.name << ": nothing that is no image stays";
        }
    }
}

// Whatever the icon's host does, the tab keeps no file that is not the whole image; the fetch
// ends by the transfer's own time-outs.
TEST(TabIcon, FaultyIconHostLeavesNoFile)
{
    testing_support::Sandbox sandbox;
    const QString root = sandbox.path(u"site"_s);
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(QDir().mkpath(root));
    ASSERT_TRUE(image.save(root + u"/icon.png"_s, "PNG"));
    testing_support::PublisherStandin standin(0, root);
    ASSERT_TRUE(standin.isRunning());
    int n = 0;
    for (const testing_support::HttpFault fault : testing_support::kHttpFaults) {
        SCOPED_TRACE(testing_support::httpFaultName(fault));
        // Each fault is loaded as the scenario for paths under /static/ and replaces the previous
        // one, so each pass sees a single fault.
        ASSERT_TRUE(standin.loadScenario(testing_support::withHttpFault({}, u"/static/"_s, fault)));
        const QString file = sandbox.path(u"icons/%1.ico"_s.arg(++n));
        ui::CIconDownLoadTask task(0, n, standin.baseUrl() + u"/static/icon.png"_s, file);
        // Only the Overlong fault is expected to leave a successful fetch with the whole image;
        // every other fault must give false and no file.
        const bool whole = fault == testing_support::HttpFault::Overlong;
        EXPECT_EQ(task.Fetch(), whole);
        // Compares pixels with the source image, so a file that decodes but is cut short still
        // fails this check.
        EXPECT_EQ(QImage(file) == QImage(root + u"/icon.png"_s), whole);
        EXPECT_EQ(QFile::exists(file), whole);
    }
}

} // namespace
