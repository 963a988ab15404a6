// The whole road a new player takes, on the real stack: quenrith-server and
// nginx serving the demo content, the real launcher window and controller
// driven with mouse and key events. Sign up with an invite, install the
// game, take the published update as deltas, press Play: the sample game
// confirms its session with the server and the launcher ends with 0.
// Screenshots of every step go to QUENRITH_E2E_SCREENS (those of the
// scale-out stack to its folder scaleOut). It runs on both
// shapes of the server side: the demo's one process on SQLite, and two
// processes on one PostgreSQL database behind nginx.
#include "demo_stack.h"
#include "scene_input.h"

#include "account/fake_token_storage.h"
#include "app/launcher_app.h"
#include "flow/launcher_screen_state.h"
#include "patch/manifest.h"
#include "platform/linux_platform.h"
#include "support/json.h"
#include "support/test_files.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

using namespace quenrith;
using namespace quenrith::testing;
namespace fs = std::filesystem;

namespace {

// Enough files that progress shows (288 of them), little enough to stay fast.
constexpr int dataMegabytes = 12;
constexpr int stepLimitMs = 60'000;

const QString email = QStringLiteral("wren@korvessan.test");
const QString password = QStringLiteral("salt-road-4417");

DemoTools demoTools()
{
    return {QUENRITH_SOURCE_DIR, QUENRITH_SERVER, QUENRITH_PUBLISHER, QUENRITH_SAMPLE_GAME};
}

// This build's platform with folders of the test's own and no desktop: the
// game really starts, and the test sees how.
class TestPlatform : public LinuxPlatform {
public:
    fs::path homeFolder;
    fs::path programFolder;
    mutable std::vector<DetachedStart> started;

    fs::path home() const override { return homeFolder; }
    fs::path launcherFolder() const override { return programFolder; }
    void openFolder(fs::path) const override { }
    void openLink(QUrl) const override { }
    void startDetached(DetachedStart start) const override
    {
        started.push_back(start);
        LinuxPlatform::startDetached(std::move(start));
    }
};

// The launcher window as the player meets it.
class Screen {
public:
    explicit Screen(LauncherApp& app)
        : _app(app)
        , _folder(screensFolder())
    {
        QDir().mkpath(_folder);
    }

    QQuickItem* find(const QString& objectName) const { return findVisible(_app.window().contentItem(), objectName); }
    // Clicks the visible item with this objectName; false when there is none.
    bool click(const QString& objectName)
    {
        QQuickItem* item = find(objectName);
        if (item != nullptr) {
            clickItem(_app.window(), item);
        }
        return item != nullptr;
    }
    // Clicks the visible button with this label; false when there is none.
    bool clickButton(const QString& label)
    {
        QQuickItem* item = findVisibleWith(_app.window().contentItem(), "label", label);
        if (item != nullptr) {
            clickItem(_app.window(), item);
        }
        return item != nullptr;
    }
    // Clicks into a labelled field's text box, below its label.
    bool clickField(const QString& objectName)
    {
        QQuickItem* field = find(objectName);
        if (field != nullptr) {
            const QPointF inside = field->mapToScene(QPointF(field->width() / 2, field->height() - 8));
            QTest::mouseClick(&_app.window(), Qt::LeftButton, Qt::NoModifier, inside.toPoint());
        }
        return field != nullptr;
    }
    void type(const QString& text) { typeText(_app.window(), text); }
    void key(Qt::Key key) { QTest::keyClick(&_app.window(), key); }

    void shoot(const QString& name)
    {
        const QString path = QStringLiteral("%1/%2.png").arg(_folder, name);
        EXPECT_TRUE(_app.window().grabWindow().save(path)) << path.toStdString();
    }

private:
    // The demo stack's pictures where they always were, another stack's in
    // a folder of its own.
    static QString screensFolder()
    {
        const QString test = QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
        const QString stack = test.section(QLatin1Char('/'), 1);
        const QString base = QStringLiteral(QUENRITH_E2E_SCREENS);
        return stack.isEmpty() || stack == QLatin1String("demo") ? base : base + QLatin1Char('/') + stack;
    }

    LauncherApp& _app;
    const QString _folder;
};

// Every request nginx answered after a given point of its access log.
struct Request {
    QString path;
    int status = 0;
    qint64 bytes = 0;
};

std::vector<Request> requestsSince(const fs::path& log, qint64 offset)
{
    const QByteArray all = readFile(log).mid(offset);
    static const QRegularExpression line(QStringLiteral(R"("GET (\S+) HTTP/[0-9.]+" (\d+) (\d+))"));
    std::vector<Request> requests;
    for (const QByteArray& text : all.split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(text));
        if (match.hasMatch()) {
            requests.push_back({match.captured(1), match.captured(2).toInt(), match.captured(3).toLongLong()});
        }
    }
    return requests;
}

Manifest manifestOf(const DemoStack& stack, const std::string& version)
{
    return Manifest::fromJson(
        parseJson(readFile(stack.demoFolder() / "content" / "linux" / "manifests" / (version + ".json"))));
}

// Relative path → SHA-256 of every file under folder, but the ones named.
std::map<std::string, std::string> filesIn(const fs::path& folder, const std::set<std::string>& except)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).generic_string();
        if (entry.is_regular_file() && !except.contains(name)) {
            files[name]
                = QCryptographicHash::hash(readFile(entry.path()), QCryptographicHash::Sha256).toHex().toStdString();
        }
    }
    return files;
}

bool waitFor(const std::function<bool()>& done, int limitMs = stepLimitMs)
{
    return QTest::qWaitFor(done, limitMs);
}

// Lines of a server log that record an answered API request.
int requestsAnswered(const fs::path& log)
{
    static const QRegularExpression line(QStringLiteral(R"(^\S+ (GET|POST|PUT|DELETE) /\S* \d{3} )"));
    int count = 0;
    for (const QByteArray& text : readFile(log).split('\n')) {
        count += line.match(QString::fromUtf8(text)).hasMatch() ? 1 : 0;
    }
    return count;
}

// The test on one kind of stack. The fixture keeps the stack, so that once
// the scenario is over it can tell whether every server process took part.
class EndToEnd : public ::testing::TestWithParam<StackKind> {
protected:
    DemoStack& newStack()
    {
        _stack.emplace(demoTools(), GetParam());
        return *_stack;
    }

    void TearDown() override
    {
        if (!_stack || IsSkipped() || HasFailure()) {
            return;
        }
        for (const fs::path& log : _stack->serverLogs()) {
            const int answered = requestsAnswered(log);
            EXPECT_GT(answered, 0) << log << ": this server process answered nothing";
            std::printf("%s: %d API requests\n", log.filename().c_str(), answered);
        }
    }

private:
    std::optional<DemoStack> _stack;
};

} // namespace

namespace quenrith::testing {

inline std::string toString(StackKind kind)
{
    return kind == StackKind::demo ? "demo" : "scaleOut";
}

inline void PrintTo(StackKind kind, std::ostream* out)
{
    *out << toString(kind);
}

} // namespace quenrith::testing

namespace quenrith {

inline void PrintTo(Stage stage, std::ostream* out)
{
    *out << toString(stage).toStdString();
}

} // namespace quenrith

TEST_P(EndToEnd, SignUpInstallUpdateAndPlay)
{
    if (DemoStack::nginx().isEmpty()) {
        GTEST_SKIP() << "nginx is not installed (scripts/setup installs nginx-light)";
    }
    QElapsedTimer took;
    took.start();

    // The stack: content, an invite-only server with one invite, nginx.
    DemoStack& stack = newStack();
    stack.makeContent(dataMegabytes);
    stack.admin({QStringLiteral("set-invite-required"), QStringLiteral("yes")});
    stack.admin({QStringLiteral("set-world"), QStringLiteral("Vael"), QStringLiteral("412"), QStringLiteral("2000")});
    const QString invite = stack.admin({QStringLiteral("add-invite"), QStringLiteral("--uses"), QStringLiteral("1")});
    ASSERT_FALSE(invite.isEmpty());
    stack.start();

    // The player's machine.
    QTemporaryDir machine;
    ASSERT_TRUE(machine.isValid());
    const fs::path root = machine.path().toStdString();
    auto platform = std::make_shared<TestPlatform>();
    platform->homeFolder = root / "home";
    platform->programFolder = root / "launcher";
    fs::create_directories(platform->programFolder);
    // A player with a slow line caps the launcher's downloads, which also
    // leaves the install long enough to pause.
    writeFile(platform->homeFolder / "settings.json", R"({"downloadLimit":4})");
    auto tokens = std::make_shared<FakeTokenStorage>();
    const QString gameReport = machine.filePath(QStringLiteral("game-report.txt"));
    // The game writes its verdict there, and prints rather than opens a
    // window.
    qputenv("QUENRITH_SAMPLE_GAME_REPORT", gameReport.toUtf8());
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");

    std::optional<int> exitCode;
    ScreenDependencies dependencies;
    dependencies.platform = platform;
    dependencies.tokenStorage = tokens;
    dependencies.baseUrl = stack.base().toString();
    dependencies.releaseKey
        = readFile(fs::path(QUENRITH_SOURCE_DIR) / "demo" / "demo-release-public-key.txt").trimmed();
    dependencies.releaseRoots = stack.releaseRoots();
    dependencies.releaseRootsVersion = stack.releaseRootsVersion();
    dependencies.endProcess = [&exitCode](int code) { exitCode = code; };

    LauncherApp app(dependencies);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&app.window()));
    ASSERT_TRUE(waitFor([&] { return app.controller() != nullptr; }));
    LauncherScreenState& controller = *app.controller();
    Screen screen(app);

    // Every rebuild from here on; the moments worth a picture are taken as
    // they are drawn.
    std::vector<ScreenSnapshot> seen;
    QString shootWhileDownloading = QStringLiteral("03-installing");
    // The player pauses the install once, half-way; the press is made from
    // the event loop, not from inside a rebuild.
    bool pauseDue = true;
    std::optional<bool> pauseClicked;
    QObject::connect(&controller, &LauncherScreenState::changed, &app, [&] {
        seen.push_back(controller.snapshot());
        const ScreenSnapshot& now = seen.back();
        const bool third = now.bytesDone * 3 >= now.bytesTotal && now.bytesDone < now.bytesTotal;
        if (now.stage == Stage::downloading && third && !shootWhileDownloading.isEmpty()) {
            screen.shoot(std::exchange(shootWhileDownloading, QString()));
        }
        const bool half = now.bytesDone * 2 >= now.bytesTotal && now.bytesDone < now.bytesTotal;
        if (now.stage == Stage::downloading && half && pauseDue) {
            pauseDue = false;
            QTimer::singleShot(0, &app, [&] { pauseClicked = screen.click(QStringLiteral("link:Pause")); });
        }
    });
    const auto stage = [&] { return controller.snapshot().stage; };
    // Where the launcher is, for failure messages.
    const auto where = [&] {
        const ScreenSnapshot now = controller.snapshot();
        std::string text = toString(now.stage).toStdString();
        if (now.authFailure) {
            text += " " + toString(*now.authFailure);
        }
        if (now.patchFailure) {
            text += " " + toString(*now.patchFailure);
        }
        return text;
    };

    // Sign-up with the invite.
    ASSERT_TRUE(waitFor([&] { return screen.find(QStringLiteral("field:email")) != nullptr; })) << where();
    ASSERT_EQ(stage(), Stage::loggedOut);
    QTest::qWait(500); // the background and the devlog's pictures arrive
    screen.shoot(QStringLiteral("01-login"));
    ASSERT_TRUE(screen.click(QStringLiteral("link:Create an account")));
    ASSERT_TRUE(waitFor([&] { return screen.find(QStringLiteral("field:invite")) != nullptr; }))
        << "the server asks for invites: the form must show the field";
    ASSERT_TRUE(screen.clickField(QStringLiteral("field:email")));
    screen.type(email);
    screen.key(Qt::Key_Tab);
    screen.type(password);
    screen.key(Qt::Key_Tab);
    screen.type(invite);
    screen.shoot(QStringLiteral("02-create-account"));
    ASSERT_TRUE(screen.click(QStringLiteral("mainButton")));

    // The game installs, showing its progress; paused half-way, no bytes
    // arrive until the player resumes it.
    ASSERT_TRUE(waitFor([&] {
        return controller.snapshot().paused || stage() == Stage::ready || stage() == Stage::failed;
    })) << where();
    ASSERT_EQ(pauseClicked, true);
    ASSERT_TRUE(controller.snapshot().paused) << where();
    QTest::qWait(300);
    const std::int64_t pausedAt = controller.snapshot().bytesDone;
    screen.shoot(QStringLiteral("03-paused"));
    QTest::qWait(500);
    EXPECT_EQ(controller.snapshot().bytesDone, pausedAt);
    EXPECT_EQ(stage(), Stage::downloading);
    ASSERT_TRUE(screen.click(QStringLiteral("button:Resume")));

    // The install goes on from the kept bytes, and the game is ready.
    ASSERT_TRUE(waitFor([&] { return stage() == Stage::ready || stage() == Stage::failed; })) << where();
    ASSERT_EQ(stage(), Stage::ready) << where();
    EXPECT_EQ(controller.snapshot().manifestVersion, QStringLiteral("1.0.0"));
    EXPECT_EQ(controller.snapshot().accountEmail, email);
    EXPECT_TRUE(tokens->entries.contains(QStringLiteral("refresh_token")));
    {
        const Manifest first = manifestOf(stack, "1.0.0");
        std::int64_t releaseBytes = 0;
        for (const PatchFile& file : first.files) {
            releaseBytes += file.size;
        }
        // The counts shown are the release's, and they move: bytes and the
        // number of the file being fetched.
        std::set<std::int64_t> bytesShown;
        std::set<std::int64_t> fileNumbersShown;
        for (const ScreenSnapshot& shot : seen) {
            if (shot.stage != Stage::downloading) {
                continue;
            }
            if (shot.bytesTotal > 0) {
                EXPECT_EQ(shot.bytesTotal, releaseBytes);
            }
            if (shot.fileCount > 0) {
                EXPECT_EQ(shot.fileCount, static_cast<std::int64_t>(first.files.size()));
                fileNumbersShown.insert(shot.fileNumber);
            }
            if (shot.bytesDone > 0 && shot.bytesDone < releaseBytes) {
                bytesShown.insert(shot.bytesDone);
            }
        }
        EXPECT_GE(bytesShown.size(), 3U) << "the bar must move while the game installs";
        EXPECT_GT(fileNumbersShown.size(), first.files.size() / 2);
        EXPECT_TRUE(shootWhileDownloading.isEmpty()) << "no picture of the install halfway";
    }
    QTest::qWait(300);
    screen.shoot(QStringLiteral("04-ready"));

    // The studio gives the account a character and publishes the update; the
    // player asks for it in the settings.
    stack.admin({QStringLiteral("add-character"), email, QStringLiteral("Brannoc"), QStringLiteral("--profession"),
        QStringLiteral("smith"), QStringLiteral("--xp"), QStringLiteral("450")});
    stack.publishUpdate();
    ASSERT_TRUE(screen.click(QStringLiteral("link:Settings")));
    ASSERT_TRUE(waitFor([&] { return stage() == Stage::settings; })) << where();
    screen.shoot(QStringLiteral("05-settings"));
    const qint64 logBefore = static_cast<qint64>(fs::file_size(stack.accessLog()));
    seen.clear();
    shootWhileDownloading = QStringLiteral("06-updating");
    ASSERT_TRUE(screen.clickButton(QStringLiteral("Check for updates")));
    ASSERT_TRUE(waitFor([&] {
        const ScreenSnapshot now = controller.snapshot();
        return (now.stage == Stage::ready && now.manifestVersion == QStringLiteral("1.1.0"))
            || now.stage == Stage::failed;
    })) << where();
    ASSERT_EQ(stage(), Stage::ready) << where();
    ASSERT_TRUE(std::any_of(seen.begin(), seen.end(), [](const auto& s) { return s.stage == Stage::downloading; }))
        << "the update fetched nothing";
    ASSERT_TRUE(waitFor([&] { return controller.snapshot().characters.has_value(); }));
    QTest::qWait(300);
    screen.shoot(QStringLiteral("07-updated"));

    // The changed files came as deltas: their delta blobs were fetched, their
    // whole files never.
    {
        const Manifest second = manifestOf(stack, "1.1.0");
        std::map<QString, std::int64_t> blobsFetched;
        for (const Request& request : requestsSince(stack.accessLog(), logBefore)) {
            if (request.path.startsWith(QStringLiteral("/linux/blobs/")) && request.status == 200) {
                blobsFetched[request.path.mid(13)] += request.bytes;
            }
        }
        int deltas = 0;
        std::int64_t deltaBytes = 0;
        std::int64_t wholeBytes = 0;
        for (const PatchFile& file : second.files) {
            if (!file.delta) {
                continue;
            }
            ++deltas;
            const QString delta = QString::fromStdString(file.delta->sha256);
            EXPECT_TRUE(blobsFetched.contains(delta)) << file.path;
            EXPECT_FALSE(blobsFetched.contains(QString::fromStdString(file.sha256))) << file.path;
            deltaBytes += blobsFetched[delta];
            wholeBytes += file.size;
        }
        EXPECT_GE(deltas, 3);
        EXPECT_LT(deltaBytes, wholeBytes);
        std::printf("update: %d files as deltas, %lld bytes instead of %lld\n", deltas,
            static_cast<long long>(deltaBytes), static_cast<long long>(wholeBytes));
    }
    // The game folder is exactly the second release: changed files patched,
    // the new one there, the dropped one gone.
    {
        const fs::path installed = platform->homeFolder / "Game";
        EXPECT_EQ(filesIn(installed, {".installed.json"}), filesIn(stack.demoFolder() / "releases" / "game-1.1.0", {}));
    }

    // Play: the sample game starts with a session the server confirms, and
    // the launcher ends with 0.
    ASSERT_TRUE(screen.click(QStringLiteral("mainButton")));
    ASSERT_TRUE(waitFor([&] { return exitCode.has_value() || stage() == Stage::failed; })) << where();
    EXPECT_EQ(exitCode, 0);
    screen.shoot(QStringLiteral("08-game-started"));
    ASSERT_EQ(platform->started.size(), 1U);
    const DetachedStart& game = platform->started.front();
    EXPECT_EQ(game.program, QString::fromStdString((platform->homeFolder / "Game" / "korvessan").string()));
    QString report;
    waitFor(
        [&] {
            QFile file(gameReport);
            report = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
            return report.contains(QStringLiteral("Session:")); // the game writes its report at once
        },
        20'000);
    EXPECT_TRUE(report.contains(QStringLiteral("QUENRITH_API_URL: ") + stack.base().toString()))
        << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Session: valid, signed in as ") + email)) << report.toStdString();
    EXPECT_TRUE(report.contains(QStringLiteral("Characters: Brannoc"))) << report.toStdString();

    std::printf("end-to-end scenario: %.1f s\n", static_cast<double>(took.elapsed()) / 1000.0);
}

INSTANTIATE_TEST_SUITE_P(, EndToEnd, ::testing::Values(StackKind::demo, StackKind::scaleOut),
    [](const ::testing::TestParamInfo<StackKind>& info) { return toString(info.param); });
