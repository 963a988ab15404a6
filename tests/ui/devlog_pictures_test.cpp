// The devlog's pictures: fetched by the launcher's HTTP client through the
// screen engine's image provider, with its rules and a cap per picture, and
// cut to the news card's band; the engine itself fetches nothing.
#include "support/scripted_server.h"
#include "ui/devlog_image_provider.h"
#include "ui/picture_band.h"
#include "ui/screen_window.h"

#include <QBuffer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace quenrith;
using quenrith::testing::ScriptedReply;
using quenrith::testing::ScriptedServer;

namespace {

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// An Image of the screen's engine in a window, as the news card has one.
class LoadedImage {
public:
    LoadedImage(QQmlEngine& engine, QQuickWindow& window, const QString& source)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nImage { width: 298; height: 92; sourceSize: Qt.size(298, 92) }", QUrl());
        _item.reset(qobject_cast<QQuickItem*>(component.beginCreate(engine.rootContext())));
        EXPECT_NE(_item, nullptr) << component.errorString().toStdString();
        if (_item) {
            _item->setParentItem(window.contentItem());
            _item->setProperty("source", source);
            component.completeCreate();
        }
    }

    // Image.Ready 1, Image.Loading 2, Image.Error 3.
    int waitForEnd()
    {
        if (!_item) {
            return -1;
        }
        (void)QTest::qWaitFor([this] { return _item->property("status").toInt() != 2; }, 15000);
        return _item->property("status").toInt();
    }
    QSizeF size() const { return {_item->implicitWidth(), _item->implicitHeight()}; }

private:
    std::unique_ptr<QQuickItem> _item;
};

QString devlogSource(const QUrl& picture)
{
    return QStringLiteral("image://devlog/%1/92/6").arg(ui::devlogPictureToken(picture));
}

} // namespace

TEST(DevlogPictures, FetchedWithTheClientsRulesAndCapped)
{
    ScriptedServer server;
    const QByteArray webp = encoded(filled({400, 200}, Qt::red), "WEBP");
    server.reply("/picture.webp", ScriptedReply(200, webp));
    server.reply("/missing.webp", ScriptedReply(404, "no"));
    server.reply("/text.webp", ScriptedReply(200, "<html>not a picture</html>"));
    // A picture just over 8 MiB: a valid PNG whose end is padded.
    QByteArray large = encoded(filled({64, 64}, Qt::blue), "PNG");
    large.append(QByteArray(ui::DevlogPictureLimits::defaultMaxBytes + 1 - large.size(), '\0'));
    server.reply("/large.png", ScriptedReply(200, large));
    QByteArray atCap = encoded(filled({64, 64}, Qt::blue), "PNG");
    atCap.append(QByteArray(ui::DevlogPictureLimits::defaultMaxBytes - atCap.size(), '\0'));
    server.reply("/at-cap.png", ScriptedReply(200, atCap));

    struct Row {
        const char* name;
        QUrl picture;
        int status;
    };
    const Row rows[] = {
        {"WebP picture", server.url("/picture.webp"), 1},
        {"picture of exactly 8 MiB", server.url("/at-cap.png"), 1},
        {"picture over 8 MiB", server.url("/large.png"), 3},
        {"missing", server.url("/missing.webp"), 3},
        {"not a picture", server.url("/text.webp"), 3},
        // Refused before any connection: plain http only to loopback hosts.
        {"plain http elsewhere", QUrl(QStringLiteral("http://192.0.2.1/picture.webp")), 3},
        {"not http", QUrl(QStringLiteral("file:///etc/hostname")), 3},
    };
    const std::unique_ptr<QQmlEngine> engine = makeScreenEngine();
    QQuickWindow window;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LoadedImage image(*engine, window, devlogSource(row.picture));
        EXPECT_EQ(image.waitForEnd(), row.status);
        if (row.status == 1) {
            // Cropped to the band it was asked for.
            EXPECT_EQ(image.size(), QSizeF(298, 92));
        }
    }
    EXPECT_EQ(server.requestsTo("/picture.webp").size(), 1);
    EXPECT_EQ(server.requests().size(), 5);
}

TEST(DevlogPictures, EngineFetchesNothingItself)
{
    ScriptedServer server;
    server.reply("/picture.png", ScriptedReply(200, encoded(filled({40, 20}, Qt::red), "PNG")));
    const std::unique_ptr<QQmlEngine> engine = makeScreenEngine();
    QQuickWindow window;
    LoadedImage image(*engine, window, server.url("/picture.png").toString());
    EXPECT_EQ(image.waitForEnd(), 3);
    QTest::qWait(100);
    EXPECT_TRUE(server.requests().isEmpty());
}

// The engine may go while a picture is on its way; the answer that never
// comes, or comes later, touches nothing that is gone.
TEST(DevlogPictures, EngineDestroyedWhileFetching)
{
    ScriptedServer server;
    ScriptedReply stalled(200, encoded(filled({40, 20}, Qt::red), "PNG"));
    stalled.headerDelay = std::chrono::milliseconds(300);
    server.reply("/slow.png", stalled);
    ScriptedReply silent;
    silent.neverAnswer = true;
    server.reply("/never.png", silent);
    {
        auto engine = makeScreenEngine();
        QQuickWindow window;
        LoadedImage slow(*engine, window, devlogSource(server.url("/slow.png")));
        LoadedImage never(*engine, window, devlogSource(server.url("/never.png")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.requests().size() == 2; }, 5000));
    }
    QTest::qWait(500);
    EXPECT_EQ(server.requests().size(), 2);
}

TEST(DevlogPictures, BandCoversAndCutsTheTopCorners)
{
    // Left half blue, right half red, twice as wide as the band's shape.
    QImage picture(400, 100, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int y = 0; y < 100; ++y) {
        for (int x = 200; x < 400; ++x) {
            picture.setPixel(x, y, qRgb(255, 0, 0));
        }
    }
    for (const char* format : {"PNG", "WEBP"}) {
        SCOPED_TRACE(format);
        const QImage band = ui::decodeBand(encoded(picture, format), {QSize(100, 50), 6});
        ASSERT_EQ(band.size(), QSize(100, 50));
        // Covered around the middle: the picture's centre line is the band's.
        EXPECT_GT(qBlue(band.pixel(20, 25)), 200);
        EXPECT_GT(qRed(band.pixel(80, 25)), 200);
        // The top corners are clear outside the arc, the bottom ones whole.
        EXPECT_EQ(qAlpha(band.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(band.pixel(99, 0)), 0);
        EXPECT_EQ(qAlpha(band.pixel(7, 0)), 255);
        EXPECT_EQ(qAlpha(band.pixel(0, 7)), 255);
        EXPECT_EQ(qAlpha(band.pixel(0, 49)), 255);
        EXPECT_EQ(qAlpha(band.pixel(99, 49)), 255);
    }
    EXPECT_TRUE(ui::decodeBand("not a picture", {QSize(100, 50), 6}).isNull());
}
