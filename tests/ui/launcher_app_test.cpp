// The application frame: the window's place, size and clear colour, the
// controller, made once the screen is first drawn and driving what it shows,
// the program's answer when the scene cannot be made, and the folder picker's
// answer from its dialog.
#include "account/fake_token_storage.h"
#include "app/folder_picker_platform.h"
#include "app/launcher_app.h"
#include "flow/launcher_screen_state.h"
#include "platform/path_text.h"
#include "scene_input.h"
#include "support/errors.h"
#include "support/run_task.h"
#include "ui/fonts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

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
    // open() returns, as the real one does, or inside open().
    struct Case {
        const char* name;
        const char* answer;
        bool inOpen;
        std::optional<QString> picked; // relative to the start folder
    };
    const Case cases[] = {
        // The folder names the window the dialog was given as parent.
        {"accepted", "selectedFolder = currentFolder + '/' + acceptLabel + '/' + parentWindow.title; accepted()", false,
            QStringLiteral("Use this folder/Launcher window")},
        {"rejected", "selectedFolder = currentFolder; rejected()", false, std::nullopt},
        {"not a local folder", "selectedFolder = 'qrc:/elsewhere'; accepted()", false, std::nullopt},
        {"accepted inside open()", "selectedFolder = currentFolder + '/' + acceptLabel; accepted(); visible = false",
            true, QStringLiteral("Use this folder")},
    };
    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    QQmlEngine engine;
    QWindow window;
    window.setTitle(QStringLiteral("Launcher window"));
    for (const Case& c : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        QFile dialog(folder.filePath(QStringLiteral("Dialog.qml")));
        ASSERT_TRUE(dialog.open(QIODevice::WriteOnly));
        dialog.write(
            QStringLiteral("import QtQml\n"
                           "QtObject {\n"
                           "    property var parentWindow\n"
                           "    property url currentFolder\n"
                           "    property string acceptLabel\n"
                           "    property url selectedFolder\n"
                           "    property bool visible\n"
                           "    signal accepted\n"
                           "    signal rejected\n"
                           "    property Timer later: Timer { interval: 1; onTriggered: { %1 } }\n"
                           "    function open() { visible = true; %2 }\n"
                           "}\n")
                .arg(QLatin1String(c.answer), c.inOpen ? QLatin1String(c.answer) : QLatin1String("later.start()"))
                .toUtf8());
        dialog.close();

        const FolderPickerPlatform picker(engine, window, QUrl::fromLocalFile(dialog.fileName()));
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

TEST(FolderPicker, ADialogThatCannotBeShownIsAFailureNotACancel)
{
    // The controller shows a note for a failure; nothing would read as the
    // player's cancel and leave the settings silent.
    struct Case {
        const char* name;
        const char* source; // null: no such file
        bool windowGone;
    };
    const Case cases[] = {
        {"no such component", nullptr, false},
        {"component with errors", "import QtQml\nQtObject { notAProperty: 1 }\n", false},
        {"no parent window to take", "import QtQml\nQtObject { function open() {} }\n", false},
        {"window gone", "import QtQml\nQtObject { property var parentWindow; function open() {} }\n", true},
        // As Qt's own dialog does when it can't be loaded.
        {"open() shows nothing",
            "import QtQml\nQtObject { property var parentWindow; property bool visible; signal accepted; signal "
            "rejected; function open() {} }\n",
            false},
    };
    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    QQmlEngine engine;
    for (const Case& c : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString path = folder.filePath(QStringLiteral("Dialog.qml"));
        if (c.source) {
            QFile dialog(path);
            ASSERT_TRUE(dialog.open(QIODevice::WriteOnly));
            dialog.write(c.source);
        }
        auto window = std::make_unique<QWindow>();
        const FolderPickerPlatform picker(engine, *window, QUrl::fromLocalFile(path));
        if (c.windowGone) {
            window.reset();
        }
        EXPECT_THROW(quenrith::testing::runTask(picker.pickFolder(
                         pathFromUtf8(start.path().toStdString()), QStringLiteral("Use this folder"))),
            RecoverableError)
            << c.name;
    }
}

TEST(FolderPicker, TheRealDialogOpensInTheLauncherWindow)
{
    // The offscreen platform has no native dialog: Qt draws its own inside
    // the parent window, and can draw it nowhere without one.
    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    QFile scene(start.filePath(QStringLiteral("Scene.qml")));
    ASSERT_TRUE(scene.open(QIODevice::WriteOnly));
    scene.write("import QtQuick\nRectangle { color: 'black' }\n");
    scene.close();
    QQmlEngine engine;
    QQuickView window(&engine, nullptr);
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.setSource(QUrl::fromLocalFile(scene.fileName()));
    window.resize(1024, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const FolderPickerPlatform picker(engine, window);
    std::optional<std::optional<std::filesystem::path>> answer;
    auto picking = [](const FolderPickerPlatform& from, std::filesystem::path folder,
                       std::optional<std::optional<std::filesystem::path>>* into) -> QCoro::Task<void> {
        QCoro::Task<std::optional<std::filesystem::path>> asking
            = from.pickFolder(std::move(folder), QStringLiteral("Use this folder"));
        *into = co_await std::move(asking);
    };
    QCoro::Task<void> running = picking(picker, pathFromUtf8(start.path().toStdString()), &answer);

    // Something beside the scene's own root now shows in the window.
    const auto shown = [&] {
        int visible = 0;
        for (QQuickItem* item : window.contentItem()->childItems()) {
            visible += item->isVisible() && item->width() > 0 ? 1 : 0;
        }
        return visible;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() > 1; }, 5000));
    EXPECT_FALSE(answer.has_value());
    const QString screenshots = QStringLiteral(QUENRITH_SCREENSHOT_DIR);
    QDir().mkpath(screenshots);
    QTest::qWait(200);
    window.grabWindow().save(screenshots + QStringLiteral("/folder_picker.png"));

    // Escape closes it: the player's cancel.
    QTest::keyClick(&window, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    EXPECT_FALSE(answer->has_value());
}

// Where the system has no folder dialog, the launcher's own: its look, the
// folders of the one shown, a path to type, "New folder", and "Use this
// folder" answering the folder shown, an empty one included. Driven with the
// keyboard and the pointer as a player would; drawn for people to look at.
TEST(FolderPicker, TheLaunchersOwnPickerAnswersTheFolderShown)
{
    QTemporaryDir start;
    ASSERT_TRUE(start.isValid());
    ASSERT_TRUE(QDir(start.path()).mkpath(QStringLiteral("Beta")));
    ASSERT_TRUE(QDir(start.path()).mkpath(QStringLiteral("alpha/old")));
    QFile scene(start.filePath(QStringLiteral("Scene.qml")));
    ASSERT_TRUE(scene.open(QIODevice::WriteOnly));
    scene.write("import QtQuick\nRectangle { color: 'black' }\n");
    scene.close();
    quenrith::loadLauncherFonts();
    QQmlEngine engine;
    QQuickView window(&engine, nullptr);
    window.setResizeMode(QQuickView::SizeRootObjectToView);
    window.setSource(QUrl::fromLocalFile(scene.fileName()));
    window.resize(1280, 720);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const FolderPickerPlatform picker(engine, window);
    std::optional<std::optional<std::filesystem::path>> answer;
    auto picking = [](const FolderPickerPlatform& from, std::filesystem::path folder,
                       std::optional<std::optional<std::filesystem::path>>* into) -> QCoro::Task<void> {
        try {
            QCoro::Task<std::optional<std::filesystem::path>> asking
                = from.pickFolder(std::move(folder), QStringLiteral("Use this folder"));
            *into = co_await std::move(asking);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    };
    QCoro::Task<void> running = picking(picker, pathFromUtf8(start.path().toStdString()), &answer);
    QQuickItem* root = window.contentItem();
    const auto find = [&](const QString& name) { return quenrith::testing::findVisible(root, name); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("folderPicker")) != nullptr; }, 5000));
    QTest::qWait(100);
    const QString screenshots = QStringLiteral(QUENRITH_SCREENSHOT_DIR);
    QDir().mkpath(screenshots);
    EXPECT_TRUE(window.grabWindow().save(screenshots + QStringLiteral("/folder-picker-1280x720.png")));
    window.resize(1024, 640);
    QTest::qWait(100);
    EXPECT_TRUE(window.grabWindow().save(screenshots + QStringLiteral("/folder-picker-1024x640.png")));

    // The folders of the start folder, and the way up.
    ASSERT_NE(find(QStringLiteral("pickerFolder:alpha")), nullptr);
    ASSERT_NE(find(QStringLiteral("pickerFolder:Beta")), nullptr);
    ASSERT_NE(find(QStringLiteral("pickerFolder:..")), nullptr);
    // Into "alpha", and a new folder made there: typed over the offered name.
    quenrith::testing::clickItem(window, find(QStringLiteral("pickerFolder:alpha")));
    ASSERT_NE(find(QStringLiteral("pickerFolder:old")), nullptr);
    quenrith::testing::clickItem(window, find(QStringLiteral("pickerNewFolder")));
    quenrith::testing::typeText(window, QStringLiteral("fresh"));
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_TRUE(QDir(start.filePath(QStringLiteral("alpha/fresh"))).exists());
    EXPECT_EQ(find(QStringLiteral("pickerFolder:old")), nullptr) << "the new folder is shown";

    // A path typed in the field; one that is no folder stays as typed.
    QQuickItem* path = find(QStringLiteral("pickerPath"));
    ASSERT_NE(path, nullptr);
    quenrith::testing::clickItem(window, path);
    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
    quenrith::testing::typeText(window, start.filePath(QStringLiteral("nowhere")));
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(path->property("text").toString(), start.filePath(QStringLiteral("nowhere")));
    QTest::keyClick(&window, Qt::Key_A, Qt::ControlModifier);
    quenrith::testing::typeText(window, start.filePath(QStringLiteral("Beta")));
    QTest::keyClick(&window, Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_EQ(find(QStringLiteral("pickerFolder:old")), nullptr);

    // "Use this folder": the (empty) folder shown, not a highlighted one.
    quenrith::testing::clickItem(window, find(QStringLiteral("pickerUse")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 5000));
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer, pathFromUtf8(start.filePath(QStringLiteral("Beta")).toStdString()));
    EXPECT_EQ(find(QStringLiteral("folderPicker")), nullptr);
}
