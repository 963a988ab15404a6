// The application frame: the window's place, size and clear colour, the
// controller, made once the screen is first drawn and driving what it shows,
// the program's answer when the scene cannot be made, and the folder picker's
// answer from its dialog.
#include "account/fake_token_storage.h"
#include "app/folder_picker_platform.h"
#include "app/launcher_app.h"
#include "flow/launcher_screen_state.h"
#include "platform/path_text.h"
#include "support/run_task.h"

#include <QFile>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

using namespace quenrith;

TEST(LauncherApp, WindowAndControllerLife)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    qputenv("XDG_DATA_HOME", home.path().toUtf8());

    ScreenDependencies dependencies;
    // Nothing listens there: start-up fails fast and shows it.
    dependencies.baseUrl = QStringLiteral("http://127.0.0.1:9/");
    dependencies.tokenStorage = std::make_shared<quenrith::testing::FakeTokenStorage>();
    dependencies.endProcess = [](int) {};
    LauncherApp app(dependencies);
    EXPECT_EQ(app.controller(), nullptr);
    ASSERT_TRUE(app.start());
    // Shown, but out of sight until the engine has drawn its first frame.
    std::atomic<int> frames = 0;
    std::optional<int> framesWhenSeen;
    QObject::connect(&app.window(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    QObject::connect(&app.window(), &QWindow::opacityChanged, [&](qreal opacity) {
        if (opacity > 0 && !framesWhenSeen) {
            framesWhenSeen = frames.load();
        }
    });
    EXPECT_EQ(app.window().opacity(), 0.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return framesWhenSeen.has_value(); }, 5000));
    EXPECT_GE(*framesWhenSeen, 1);
    EXPECT_EQ(app.window().opacity(), 1.0);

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

// Qt's own options on the command line change nothing: the application
// object never sees them.
TEST(LauncherApp, CommandLineHasNoEffect)
{
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(environment);
    probe.start(QStringLiteral(QUENRITH_APP_ARGUMENTS_PROBE),
        {QStringLiteral("-platform"), QStringLiteral("minimal"), QStringLiteral("-reverse"),
            QStringLiteral("-platformpluginpath"), QStringLiteral("/nonexistent"), QStringLiteral("-qwindowgeometry"),
            QStringLiteral("10x10+0+0"), QStringLiteral("--account"), QStringLiteral("x")});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(probe.readAllStandardOutput().trimmed().toStdString(), "offscreen ltr 1");
}

TEST(LauncherApp, SceneThatCannotBeMadeEndsTheProgramWithOne)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile broken(folder.filePath(QStringLiteral("Broken.qml")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("import QtQuick\nItem { notAProperty: 1 }\n");
    broken.close();

    ScreenDependencies dependencies;
    dependencies.baseUrl = QStringLiteral("http://127.0.0.1:9/");
    dependencies.tokenStorage = std::make_shared<quenrith::testing::FakeTokenStorage>();
    dependencies.endProcess = [](int) {};
    LauncherApp app(dependencies, QUrl::fromLocalFile(broken.fileName()));
    std::FILE* errors = std::tmpfile();
    ASSERT_NE(errors, nullptr);

    // What the program's main returns and writes.
    EXPECT_EQ(startLauncherApp(app, errors), 1);
    std::rewind(errors);
    char written[128] = {};
    const std::size_t length = std::fread(written, 1, sizeof written - 1, errors);
    std::fclose(errors);
    EXPECT_EQ(std::string(written, length), "Failed to create view controller.\n");
    EXPECT_FALSE(app.window().isVisible());
    EXPECT_EQ(app.controller(), nullptr);
}

TEST(FolderPicker, TakesTheDialogsAnswer)
{
    // A scripted dialog with the folder dialog's interface; it answers after
    // open() returns, as the real one does.
    struct Case {
        const char* name;
        const char* answer;
        std::optional<QString> picked; // relative to the start folder
    };
    const Case cases[] = {
        {"accepted", "selectedFolder = currentFolder + '/' + acceptLabel; accepted()",
            QStringLiteral("Use this folder")},
        {"rejected", "selectedFolder = currentFolder; rejected()", std::nullopt},
        {"not a local folder", "selectedFolder = 'qrc:/elsewhere'; accepted()", std::nullopt},
    };
    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    QQmlEngine engine;
    for (const Case& c : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QFile dialog(folder.filePath(QStringLiteral("Dialog.qml")));
        ASSERT_TRUE(dialog.open(QIODevice::WriteOnly));
        dialog.write(QStringLiteral("import QtQml\n"
                                    "QtObject {\n"
                                    "    property url currentFolder\n"
                                    "    property string acceptLabel\n"
                                    "    property url selectedFolder\n"
                                    "    signal accepted\n"
                                    "    signal rejected\n"
                                    "    property Timer later: Timer { interval: 1; onTriggered: { %1 } }\n"
                                    "    function open() { later.start() }\n"
                                    "}\n")
                         .arg(QLatin1String(c.answer))
                         .toUtf8());
        dialog.close();

        const FolderPickerPlatform picker(engine, QUrl::fromLocalFile(dialog.fileName()));
        const auto picked = quenrith::testing::runTask(
            picker.pickFolder(pathFromUtf8(start.path().toStdString()), QStringLiteral("Use this folder")));
        if (c.picked) {
            ASSERT_TRUE(picked.has_value()) << c.name;
            EXPECT_EQ(*picked, pathFromUtf8((start.path() + QLatin1Char('/') + *c.picked).toStdString())) << c.name;
        } else {
            EXPECT_FALSE(picked.has_value()) << c.name;
        }
    }
}
