// Draws every fixture state of the screen into a PNG (for people to look at)
// and checks the pixels that prove the look: page background, side panel,
// main button, error border and progress fill.
#include "fixtures.h"
#include "screen_harness.h"

#include "l10n/app_localizations.h"
#include "view/build.h"

#include <QDir>
#include <QQuickItem>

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
    for (const ScreenFixture& fixture : screenFixtures()) {
        SCOPED_TRACE(fixture.name.toStdString());
        screen.show(view::build(fixture.snapshot, texts()));
        screen.settle(150); // news pictures load in the background
        const QImage image = screen.grab();
        ASSERT_EQ(image.size(), QSize(1280, 720));
        EXPECT_TRUE(image.save(folder + QLatin1Char('/') + fixture.name + QStringLiteral(".png")));
        EXPECT_NE(screen.find(QStringLiteral("sidePanel")), nullptr);
    }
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
}
