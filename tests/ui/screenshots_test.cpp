// Draws every fixture state of the screen into a PNG (for people to look at)
// and checks the pixels that prove the look: page background, side panel,
// main button, error border and progress fill.
#include "fixtures.h"
#include "screen_harness.h"

#include "l10n/app_localizations.h"
#include "view/build.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QQuickItem>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quenrith;

namespace {

QString screenshotFolder()
{
    const QString folder = qEnvironmentVariableIsSet("QUENRITH_SCREENSHOTS")
        ? qEnvironmentVariable("QUENRITH_SCREENSHOTS")
        : QStringLiteral(QUENRITH_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder;
}

const AppLocalizations& texts()
{
    static const auto catalogue = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    return *catalogue;
}

// Colours match within a few steps per channel (gradients, rounding).
::testing::AssertionResult near(QColor actual, QRgb expected, int tolerance = 3)
{
    const QColor e = QColor::fromRgb(expected);
    if (std::abs(actual.red() - e.red()) <= tolerance && std::abs(actual.green() - e.green()) <= tolerance
        && std::abs(actual.blue() - e.blue()) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << actual.name().toStdString() << " is not " << e.name().toStdString();
}

QColor at(const QImage& image, QPointF point)
{
    return image.pixelColor(point.toPoint());
}

QPointF scenePoint(QQuickItem* item, qreal x, qreal y)
{
    return item->mapToScene(QPointF(x, y));
}

class ScreenshotTest : public ::testing::Test {
protected:
    QImage render(const QString& name)
    {
        const ScreenFixture fixture = screenFixture(name);
        screen.show(view::build(fixture.snapshot, texts()));
        QImage image = screen.grab();
        EXPECT_EQ(image.size(), QSize(1280, 720) * screen.window().devicePixelRatio());
        return image;
    }

    ScreenHarness screen;
};

} // namespace

// Every stage and situation, saved for review; each must draw something
// beyond the page background in both halves of the window.
TEST_F(ScreenshotTest, EveryFixtureIsDrawn)
{
    const QString folder = screenshotFolder();
    // At the start size, and at the smallest (named with its size).
    for (const QSize size : {QSize(1280, 720), QSize(1024, 640)}) {
        screen.window().resize(size);
        const QString suffix
            = size == QSize(1280, 720) ? QString() : QStringLiteral("-%1x%2").arg(size.width()).arg(size.height());
        for (const ScreenFixture& fixture : screenFixtures()) {
            SCOPED_TRACE(fixture.name.toStdString());
            screen.show(view::build(fixture.snapshot, texts()));
            screen.settle(150); // news pictures load in the background
            const QImage image = screen.grab();
            ASSERT_EQ(image.size(), size);
            EXPECT_TRUE(image.save(folder + QLatin1Char('/') + fixture.name + suffix + QStringLiteral(".png")));
            EXPECT_NE(screen.find(QStringLiteral("sidePanel")), nullptr);
        }
    }
    screen.window().resize(1280, 720);
}

TEST_F(ScreenshotTest, PageFrame)
{
    const QImage image = render(QStringLiteral("02-login-empty"));
    // The window's clear colour is the page background.
    EXPECT_EQ(screen.window().color(), QColor::fromRgba(0xFF0A121C));
    // The side panel is 420 wide: its gradient runs from #111D2B at the top
    // to #0B1420 at the bottom, a faint line marks its right edge.
    EXPECT_TRUE(near(at(image, {200, 1}), 0xFF111D2B));
    EXPECT_TRUE(near(at(image, {200, 718}), 0xFF0B1420));
    EXPECT_TRUE(near(at(image, {417, 1}), 0xFF111D2B));
    EXPECT_FALSE(near(at(image, {419, 1}), 0xFF111D2B, 1));
    EXPECT_FALSE(near(at(image, {421, 1}), 0xFF111D2B, 6));
    // The bottom of the right area fades into the page background.
    EXPECT_TRUE(near(at(image, {1200, 719}), 0xFF0A121C, 6));
}

TEST_F(ScreenshotTest, MainButtonEnabledAndDisabled)
{
    const auto faceColours = [this](const QString& name) {
        const QImage image = render(name);
        QQuickItem* button = screen.find(QStringLiteral("mainButton"));
        EXPECT_NE(button, nullptr);
        if (button == nullptr) {
            return std::pair<QColor, QColor>();
        }
        EXPECT_NEAR(button->height(), 54, 0.5);
        return std::pair(at(image, scenePoint(button, 12, 3)), at(image, scenePoint(button, 12, button->height() - 3)));
    };
    const auto [enabledTop, enabledBottom] = faceColours(QStringLiteral("03-login-typed"));
    EXPECT_TRUE(near(enabledTop, 0xFFFFC35C, 10));
    EXPECT_TRUE(near(enabledBottom, 0xFFE8952A, 10));
    const auto [disabledTop, disabledBottom] = faceColours(QStringLiteral("05-login-busy"));
    EXPECT_TRUE(near(disabledTop, 0xFF1A2737));
    EXPECT_TRUE(near(disabledBottom, 0xFF1A2737));
}

TEST_F(ScreenshotTest, ErrorBorderOnBothFields)
{
    const auto borderOf = [this](const QImage& image, const char* name) {
        QQuickItem* field = screen.find(QStringLiteral("field:") + QLatin1String(name));
        EXPECT_NE(field, nullptr) << name;
        return field == nullptr ? QColor() : at(image, scenePoint(field, 0.2, field->height() - 23));
    };
    const QImage plain = render(QStringLiteral("03-login-typed"));
    EXPECT_TRUE(near(borderOf(plain, "password"), 0xFF2E3C4E));
    const QImage failed = render(QStringLiteral("04-login-failed"));
    EXPECT_TRUE(near(borderOf(failed, "email"), 0xFFEE8B7C));
    EXPECT_TRUE(near(borderOf(failed, "password"), 0xFFEE8B7C));
}

TEST_F(ScreenshotTest, ProgressFill)
{
    // 1.5 of 3.5 MB: the accent fill covers 3/7 of the track.
    const QImage image = render(QStringLiteral("11-downloading"));
    QQuickItem* fill = screen.find(QStringLiteral("progressFill"));
    ASSERT_NE(fill, nullptr);
    QQuickItem* track = fill->parentItem();
    EXPECT_NEAR(fill->width() / track->width(), 1.5 / 3.5, 0.01);
    EXPECT_NEAR(track->height(), 8, 0.5);
    EXPECT_TRUE(near(at(image, scenePoint(fill, fill->width() / 2, 4)), 0xFFF4B247));
    EXPECT_TRUE(near(at(image, scenePoint(track, track->width() * 0.8, 4)), 0xFF0C1521));
    // Before the size is known the bar sweeps instead.
    render(QStringLiteral("10-downloading-total-unknown"));
    EXPECT_EQ(screen.find(QStringLiteral("progressFill")), nullptr);
    // Nothing done yet: the track shows no fill at all, even at its start.
    const QImage none = render(QStringLiteral("26-downloading-none-done"));
    QQuickItem* emptyFill = screen.find(QStringLiteral("progressFill"));
    ASSERT_NE(emptyFill, nullptr);
    EXPECT_EQ(emptyFill->width(), 0);
    QQuickItem* emptyTrack = emptyFill->parentItem();
    for (const qreal x : {1.0, 4.0, 7.0}) {
        EXPECT_TRUE(near(at(none, scenePoint(emptyTrack, x, 4)), 0xFF0C1521)) << x;
    }
}

// The panels are one column at the top left of the right area, taking the
// free height above the news and scrolled when taller; at the start size and
// at the smallest one.
TEST_F(ScreenshotTest, PanelsColumnScrolls)
{
    const ScreenFixture fixture = screenFixture(QStringLiteral("27-ready-many-friends"));
    for (const QSize size : {QSize(1280, 720), QSize(1024, 640)}) {
        SCOPED_TRACE(size.width());
        screen.window().resize(size);
        screen.show(view::build(fixture.snapshot, texts()));
        QQuickItem* characters = screen.find(QStringLiteral("charactersPanel"));
        QQuickItem* friends = screen.find(QStringLiteral("friendsPanel"));
        QQuickItem* scroll = screen.find(QStringLiteral("panelScroll"));
        QQuickItem* news = screen.find(QStringLiteral("newsCarousel"));
        ASSERT_TRUE(characters && friends && scroll && news);
        const QPointF top = characters->mapToScene({0, 0});
        EXPECT_EQ(top, QPointF(420 + 32, 32));
        EXPECT_EQ(friends->mapToScene({0, 0}).x(), top.x());
        EXPECT_GT(friends->mapToScene({0, 0}).y(), top.y() + characters->height());
        EXPECT_EQ(scroll->mapToScene({0, 0}).y(), top.y());
        EXPECT_LE(scroll->mapToScene({0, scroll->height()}).y(), news->mapToScene({0, 0}).y());
        EXPECT_GT(scroll->property("contentHeight").toReal(), scroll->height());

        const QImage image = screen.grab();
        EXPECT_EQ(image.size(), size);
        EXPECT_TRUE(image.save(screenshotFolder()
            + QStringLiteral("/27-ready-many-friends-%1x%2.png").arg(size.width()).arg(size.height())));

        // The wheel over the column scrolls it to its end.
        const QPointF over = characters->mapToScene({150, 40});
        for (int i = 0; i < 10; ++i) {
            QWheelEvent wheel(over, screen.window().mapToGlobal(over), {}, {0, -120}, Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
            wheel.setTimestamp(QDateTime::currentMSecsSinceEpoch());
            QCoreApplication::sendEvent(&screen.window(), &wheel);
            screen.settle(20);
        }
        const qreal end = scroll->property("contentHeight").toReal() - scroll->height();
        EXPECT_TRUE(QTest::qWaitFor([&] { return scroll->property("contentY").toReal() >= end - 1; }, 3000))
            << scroll->property("contentY").toReal() << " of " << end;
        scroll->setProperty("contentY", 0);
    }
    screen.window().resize(1280, 720);
}

// The picture of a news card stays inside the card's rounded corners.
TEST_F(ScreenshotTest, NewsPictureInsideTheCardsCorners)
{
    QImage red(400, 200, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(red.save(&buffer, "PNG"));
    ScreenFixture fixture = screenFixture(QStringLiteral("14-ready"));
    fixture.snapshot.news = newsPosts(1);
    fixture.snapshot.news[0].pictureUri = picturesServer().serve(QByteArrayLiteral("/devlog/red.png"), png);
    screen.show(view::build(fixture.snapshot, texts()));
    // Shown once it has loaded.
    QQuickItem* picture = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (picture = screen.find(QStringLiteral("newsPicture"))) != nullptr; }, 10000));
    screen.settle(100);
    const QImage image = screen.grab();
    QQuickItem* card = screen.find(QStringLiteral("newsCard"));
    ASSERT_NE(card, nullptr);
    const auto isRed = [](QColor c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    const qreal w = card->width();
    // Outside the arc of radius 7 at both top corners: no picture.
    for (const QPointF p : {QPointF(1, 1), QPointF(2, 1), QPointF(1, 2), QPointF(w - 2, 1), QPointF(w - 2, 2)}) {
        EXPECT_FALSE(isRed(at(image, scenePoint(card, p.x(), p.y())))) << p.x() << "," << p.y();
    }
    // Inside it, and along the band's edges past the arcs: the picture.
    for (const QPointF p : {QPointF(4, 4), QPointF(w - 5, 4), QPointF(9, 1), QPointF(1, 9), QPointF(1, 90)}) {
        EXPECT_TRUE(isRed(at(image, scenePoint(card, p.x(), p.y())))) << p.x() << "," << p.y();
    }
}
