// The application frame: the window's place, size and clear colour, and the
// controller, made once the screen is first drawn and driving what it shows.
#include "app/launcher_app.h"
#include "flow/launcher_screen_state.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

using namespace quenrith;

namespace {

class MemoryTokens : public TokenStorage {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        const auto found = _values.find(key);
        co_return found == _values.end() ? std::nullopt : std::optional(found->second);
    }
    QCoro::Task<void> write(QString key, QString value) override
    {
        _values[key] = value;
        co_return;
    }
    QCoro::Task<void> remove(QString key) override
    {
        _values.erase(key);
        co_return;
    }

private:
    std::map<QString, QString> _values;
};

} // namespace

TEST(LauncherApp, WindowAndControllerLife)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());

    ScreenDependencies dependencies;
    // Nothing listens there: start-up fails fast and shows it.
    dependencies.baseUrl = QStringLiteral("http://127.0.0.1:9/");
    dependencies.tokenStorage = std::make_shared<MemoryTokens>();
    dependencies.endProcess = [](int) {};
    LauncherApp app(dependencies);
    EXPECT_EQ(app.controller(), nullptr);
    ASSERT_TRUE(app.start());

    EXPECT_EQ(app.window().geometry(), QRect(10, 10, 1280, 720));
    EXPECT_EQ(app.window().minimumSize(), QSize(1024, 640));
    EXPECT_EQ(app.window().color(), QColor::fromRgba(0xFF0A121C));
    EXPECT_EQ(app.window().title(), QStringLiteral("KORVESSAN"));
    EXPECT_TRUE(app.window().isVisible());
    // The first frame shows where start-up begins.
    EXPECT_EQ(app.bridge().screen().value(QStringLiteral("view")).toString(), QStringLiteral("game"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return app.controller() != nullptr; }, 5000));
    EXPECT_TRUE(app.controller()->isShown());
    // The controller's changes reach the screen: start-up leaves the game
    // view of "resuming" (no stored sign-in, nothing listening).
    const auto view = [&] { return app.bridge().screen().value(QStringLiteral("view")).toString(); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return view() != QStringLiteral("game"); }, 20000)) << view().toStdString();
    EXPECT_EQ(view(), QStringLiteral("loginForm"))
        << "stage " << toString(app.controller()->snapshot().stage).toStdString();
    qunsetenv("XDG_DATA_HOME");
}
