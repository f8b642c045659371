// The shaped window: the region built from the shape bitmap; the page origin the bridge answers.

#include "patcher/pagehost.h"
#include "patcher/patcherids.h"
#include "patcher/shape.h"

#include <QFile>
#include <QImage>
#include <QRegion>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace patcher;

namespace {

// Every pixel of the region is a kept pixel and every kept pixel is in it.
void expectRegionMatches(const QRegion &region, const QImage &image,
                         const std::function<bool(QRgb)> &kept)
{
    int mismatches = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            mismatches += region.contains(QPoint(x, y)) != kept(image.pixel(x, y));
    EXPECT_EQ(mismatches, 0);
}

} // namespace

TEST(BitmapToRegion, KeyAndNearKeyBorderIsCutAway)
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(qRgb(30, 40, 50));
    // A magenta border two pixels wide; its inner ring only near magenta.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const int edge = std::min({x, y, image.width() - 1 - x, image.height() - 1 - y});
            if (edge == 0)
                image.setPixel(x, y, qRgb(255, 0, 255));
            else if (edge == 1)
                image.setPixel(x, y, qRgb(0xF0, 0x10, 0xFF)); // within 0x10 in each channel
        }
    }
    image.setPixel(20, 15, qRgb(0xEE, 0x00, 0xFF)); // 0x11 off in red: kept
    const QRegion region = BitmapToRegion(image, kShapeKeyColour, kShapeTolerance);
    EXPECT_EQ(region.boundingRect(), QRect(2, 2, 36, 26));
    expectRegionMatches(region, image, [](QRgb p) { return qGreen(p) > 0x10 || qRed(p) < 0xEF; });
}

TEST(BitmapToRegion, MoreRunsThanOneBatch)
{
    // Every other column is magenta: 100 runs a row, 6000 in all, three batches.
    QImage image(200, 60, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, (x + y) % 2 ? qRgb(255, 0, 255) : qRgb(10, 10, 10));
    const QRegion region = BitmapToRegion(image, kShapeKeyColour, kShapeTolerance);
    EXPECT_EQ(region.rectCount(), 6000);
    expectRegionMatches(region, image, [](QRgb p) { return qRed(p) == 10; });
}

TEST(BitmapToRegion, ShapeBitmapOutline)
{
    const QImage shape(u":/patcher/bitmap153.bmp"_s);
    ASSERT_EQ(shape.size(), QSize(434, 292));
    const QRegion region = BitmapToRegion(shape, kShapeKeyColour, kShapeTolerance);
    EXPECT_TRUE(region.contains(QPoint(217, 150)));
    // The corners outside the outline and the fringe around it are not part of the window.
    for (const QPoint corner : {QPoint(0, 0), QPoint(433, 0), QPoint(0, 291), QPoint(433, 291)})
        EXPECT_FALSE(region.contains(corner)) << corner.x() << "," << corner.y();
    EXPECT_TRUE(QRect(0, 0, 434, 292).contains(region.boundingRect()));
}

// Only a document of the game's web host's origin (scheme, host, port) drives the patcher.
TEST(PatchPageOrigin, SchemeHostAndPortOfTheWebHost)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString hosts = folder.filePath(u"hosts.ini"_s);
    const struct
    {
        const char *webHost;
        const char *address;
        bool patchPage;
    } cases[] = {
        {"http://127.0.0.1:8880", "http://127.0.0.1:8880/interface/qtz/patcher_qtz.aspx?v=2", true},
        {"http://127.0.0.1:8880", "http://127.0.0.1:8881/interface/qtz/patcher_qtz.aspx", false},
        {"http://127.0.0.1:8880", "http://localhost:8880/", false},
        {"http://127.0.0.1:8880", "https://127.0.0.1:8880/", false},
        {"http://127.0.0.1:8880", "about:blank", false},
        {"http://127.0.0.1:8880", "", false},
        {"http://gameweb.example", "http://GameWeb.example:80/a", true},
        {"http://gameweb.example", "http://gameweb.example:8080/a", false},
        {"http://gameweb.example", "http://gameweb.example.other.example/a", false},
        {"http://gameweb.example", "http://other.example/?http://gameweb.example", false},
        {"https://gameweb.example", "https://gameweb.example:443/a", true},
        {"https://gameweb.example", "http://gameweb.example/a", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.webHost) + " " + c.address);
        QFile file(hosts);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[hosts]\npatcherweb=" + QByteArray(c.webHost) + "\n");
        file.close();
        qputenv("KORVATH_HOSTS", hosts.toUtf8());
        EXPECT_EQ(patcher::isPatchPageOrigin(QUrl(QString::fromUtf8(c.address))), c.patchPage);
    }
    qunsetenv("KORVATH_HOSTS");
}
