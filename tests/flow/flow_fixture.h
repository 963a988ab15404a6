/*
 * Runs the launcher's screen controller in a test's own event loop, with a temporary folder as the
 * disk and an in-process server as the network. The fixture's constructor lays out the folders and
 * scripts default replies; other paths are served from the site folder, so publishing a release
 * there is enough for the patcher to find it. Tests adjust replies, timings or customise before
 * start(), because the controller takes its dependencies once, when it is made. After that the
 * waiting helpers must pump events for anything to proceed, and each change the controller signals
 * adds a snapshot to the record that stages() condenses.
 */
#pragma once

// The launcher screen's controller as a player meets it: the real account
// client, patcher and self-updater against the scripted server, releases
// made by the publisher with the test key, a fake platform and fake storage.
// Every rebuild's snapshot is recorded.

#include "account/fake_token_storage.h"
#include "flow/launcher_screen_state.h"
#include "patch/release_signature.h"
#include "platform/launcher_config.h"
#include "platform/launcher_platform.h"
#include "publish/publisher.h"
#include "publish/signing_key.h"
#include "self_update/self_updater.h"
#include "support/errors.h"
#include "support/json.h"
#include "support/scripted_server.h"
#include "support/test_files.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenrith {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Stage;
// a failed comparison then prints the stage's name instead of its raw value.
inline void PrintTo(Stage stage, std::ostream* out)
{
    *out << toString(stage).toStdString();
}

} // namespace quenrith

namespace quenrith::testing {

inline ScriptedReply json(int status, QByteArray body)
{
    return ScriptedReply(status, std::move(body), {{"Content-Type", "application/json"}});
}

inline ScriptedReply tokens(const char* access, const char* refresh)
{
    // An hour's life, against waits of ten seconds by default, keeps the token from running out in
    // the middle of a test.
    return json(200,
        QByteArray::fromStdString(
            Json{{"accessToken", access}, {"expiresInSeconds", 3600}, {"refreshToken", refresh}}.dump()));
}

inline QByteArray testPublicKey()
{
    // This has to be the partner of test_release_key.pem, which publish() signs with, or the
    // signature checks would refuse the releases made here. Trimming drops the line end of the key
    // file.
    return readFile(QUENRITH_TEST_KEYS "/test_release_key.pub.b64").trimmed();
}

// What the controller asked of the operating system.
class FakePlatform : public LauncherPlatform {
public:
    std::filesystem::path homeFolder;
    std::filesystem::path programFolder;
    std::optional<std::filesystem::path> pickAnswer;
    bool failPicks = false; // the folder dialog can't be shown
    bool failStarts = false;
    bool failOpens = false; // no file manager

    // Mutable because the platform's methods are const and still have to record their calls.
    mutable std::vector<std::filesystem::path> openedFolders;
    mutable std::vector<QUrl> openedLinks;
    mutable std::vector<DetachedStart> started;
    mutable std::vector<std::filesystem::path> pickedFrom;

    std::filesystem::path home() const override { return homeFolder; }
    std::filesystem::path launcherFolder() const override { return programFolder; }
    void openFolder(std::filesystem::path folder) const override
    {
        // The failure comes before the recording, so openedFolders holds only the folders that did
        // open; startDetached keeps the same order.
        if (failOpens) {
            throw ProcessStartError("no file manager");
        }
        openedFolders.push_back(folder);
    }
    void openLink(QUrl uri) const override { openedLinks.push_back(uri); }
    QCoro::Task<bool> protectForCurrentUser(std::filesystem::path) const override { co_return true; }
    QCoro::Task<std::optional<std::filesystem::path>> pickFolder(
        std::filesystem::path startFolder, QString) const override
    {
        // Recorded before the failure check, unlike folders and starts, so a dialog that could not
        // be shown still counts as asked for. The exception is kept in the task and reaches the
        // caller when it awaits the result.
        pickedFrom.push_back(startFolder);
        if (failPicks) {
            throw RecoverableError("no folder dialog");
        }
        co_return pickAnswer;
    }
    FolderRules folderRules() const override { return FolderRules::posix(); }
    void startDetached(DetachedStart start) const override
    {
        if (failStarts) {
            throw ProcessStartError("cannot start");
        }
        // Nothing is really started: the request is only kept, for the test to look at its program
        // and arguments.
        started.push_back(std::move(start));
    }
};

// Where this build reads its game and launcher releases on the server
// ("/linux/" and "/launcher/linux/" on Linux).
inline QByteArray gamePath()
{
    // Only the path of the address is used, so no server needs to answer at it.
    return LauncherConfig::fromUrl("http://127.0.0.1/").gameReleases().path().toUtf8();
}
inline QByteArray launcherPath()
{
    return LauncherConfig::fromUrl("http://127.0.0.1/").launcherReleases().path().toUtf8();
}

// GoogleTest makes a new fixture for each test, so folders, replies and recordings do not carry
// over from one to the next.
class FlowTest : public ::testing::Test {
protected:
    FlowTest()
    {
        // A constructor cannot use the ASSERT macros, which return from the function, so a failure
        // here is thrown.
        if (!temp.isValid()) {
            throw std::runtime_error("no temporary folder");
        }
        root = std::filesystem::path(temp.path().toStdString());
        platform->homeFolder = root / "home";
        platform->programFolder = root / "launcher";
        // The self-updater's options name this same path as the program, so its content tells
        // whether it has been replaced.
        writeFile(platform->programFolder / "quenrith_launcher", "old launcher");
        site = root / "site";
        std::filesystem::create_directories(site);
        // Patch files come from the published site; the account API is scripted.
        server.fallback([this](const RecordedRequest& request) {
            // The leading slash has to go: joining an absolute path would discard site.
            // "/linux/latest.json" becomes "linux/latest.json" under site. The file is looked up
            // at each request, so a release published while the controller runs is served too.
            const std::filesystem::path file = site / request.path.mid(1).toStdString();
            if (request.path.contains("..") || !std::filesystem::is_regular_file(file)) {
                return ScriptedReply(404, "not found");
            }
            return ScriptedReply(200, readFile(file));
        });
        server.reply("/auth/settings", json(200, R"({"inviteRequired":false})"));
        // A refresh answers with refresh-2, while login and storeSignIn() give refresh-1, so the
        // stored token shows whether a refresh took place.
        server.reply("/auth/refresh", tokens("access-1", "refresh-2"));
        server.reply("/auth/login", tokens("access-1", "refresh-1"));
        server.reply("/auth/logout", json(200, "{}"));
        server.reply("/auth/me", json(200, R"({"email":"ayla@example.com"})"));
        server.reply("/auth/my-invite", json(200, R"({"code":"INV-7","usesLeft":2})"));
        server.reply("/api/characters", json(200, R"([{"name":"Ayla","professionId":"smith","professionXp":10}])"));
        server.reply("/api/friends", json(200, R"({"friends":[{"name":"Bren","isOnline":true}]})"));
        server.reply("/auth/worlds", json(200, R"([{"name":"Korv","online":12,"capacity":500}])"));
        server.reply("/launcher/game-data.json",
            json(200, R"({"professions":[{"id":"smith","name":{"en":"Smith"},"xpToReachLevel":[0,100]}]})"));
        server.reply("/devlog/feed.json", json(200, R"({"posts":[{"slug":"first","title":"First post"}]})"));
        server.reply("/auth/game-session", json(200, R"({"refreshToken":"game-session-1"})"));
    }

    ~FlowTest() override
    {
        // The controller is empty when the test never called start(). Otherwise work still under
        // way may hold references to it, so after giving up its own the fixture pumps events until
        // the last one is gone, or for five seconds. The callbacks given to the controller use
        // this fixture, whose members must outlive it.
        if (controller) {
            controller->dispose();
            std::weak_ptr<LauncherScreenState> gone = controller;
            controller.reset();
            waitFor([&] { return gone.expired(); }, 5000);
        }
        storage->release();
    }

    // Those folders of the published site.
    std::filesystem::path gameSite() const { return site / gamePath().mid(1).toStdString(); }
    std::filesystem::path launcherSite() const { return site / launcherPath().mid(1).toStdString(); }

    // Publishes a game (or launcher) release of the given files with the test key.
    void publish(
        const std::string& version, const std::map<std::string, QByteArray>& files, const std::string& channel = "game")
    {
        const std::filesystem::path content = root / ("content-" + channel + "-" + version);
        // Publishing the same version again starts from an empty folder, so files of the earlier
        // call do not slip into the new release.
        std::filesystem::remove_all(content);
        for (const auto& [path, bytes] : files) {
            writeFile(content / path, bytes);
        }
        publish::PublishRequest request;
        request.keyFile = QUENRITH_TEST_KEYS "/test_release_key.pem";
        request.channel = channel;
        request.root = channel == "game" ? gameSite() : launcherSite();
        request.platform = releasePlatform().toStdString();
        request.version = version;
        // The release names this file as its program, so callers of publish() include it in files,
        // as publishGame() does.
        request.executable = channel == "game" ? "game.exe" : "quenrith_launcher";
        request.folder = content;
        publish::publishRelease(request);
    }

    void publishGame(const std::string& version = "1.0")
    {
        // Only game.exe differs between versions; world.pak is the same 200,000 bytes in each, so
        // an update from 1.0 to 1.1 has one changed file.
        publish(version,
            {{"game.exe", "game program " + QByteArray::fromStdString(version)},
                {"data/world.pak", QByteArray(200'000, 'w')}});
    }

    // The record of the launcher releases, without publishing a launcher.
    void launcherRecord(const char* version, const char* minimum)
    {
        writeFile(launcherSite() / "latest.json",
            QByteArray::fromStdString(Json{{"version", version}, {"minimum", minimum}}.dump()));
    }

    // Call this before start(), so that the controller finds a stored sign-in when it starts up.
    void storeSignIn() { storage->entries.insert(QStringLiteral("refresh_token"), QStringLiteral("refresh-1")); }

    std::filesystem::path gameFolder() const { return platform->homeFolder / "Game"; }

    ScreenDependencies dependencies()
    {
        ScreenDependencies deps;
        deps.platform = platform;
        deps.tokenStorage = storage;
        // Records the code instead of ending the test process; a list also shows if the end was
        // asked for twice.
        deps.endProcess = [this](int code) { exitCodes.push_back(code); };
        deps.baseUrl = server.url("/").toString();
        deps.releaseKey = testPublicKey();
        deps.launcherVersion = QStringLiteral("1.11.3");
        deps.timing.worldRefresh = worldRefresh;
        // A test that shortens worldRefresh shortens the retry with it: 100 ms there turns the
        // 5,000 ms retry into 100 ms, while the defaults leave it at 5,000.
        deps.timing.offlineRetry = std::min(offlineRetry, worldRefresh);
        deps.timing.progressTick = std::chrono::milliseconds(40);
        // These limits stay well under the ten seconds waitFor() allows, so a test can see a
        // silent server or storage time out.
        deps.authOptions.dataTimeout = std::chrono::milliseconds(2000);
        deps.storageTimeout = std::chrono::milliseconds(500);
        deps.newsTimeout = std::chrono::milliseconds(2000);
        deps.makeSelfUpdater = [this](std::filesystem::path marker, QUrl releases, std::filesystem::path folder,
                                   std::filesystem::path staging) {
            SelfUpdater::Options options;
            options.program = platform->programFolder / "quenrith_launcher";
            options.platform = platform.get();
            // The check owns its copy of the key, since it outlives the call that makes the
            // updater.
            options.checkSignature = [key = testPublicKey()](QByteArray message, QString signature) {
                return ReleaseSignature::verify(message, signature.toUtf8(), key);
            };
            return std::make_unique<SelfUpdater>(marker, releases, folder, staging, options);
        };
        // Runs last, so a test can override anything set above, the self-updater's factory
        // included.
        if (customise) {
            customise(deps);
        }
        return deps;
    }

    // Makes the controller, records its rebuilds and shows the screen.
    void start()
    {
        controller = LauncherScreenState::create(dependencies());
        // Connected before shown(), so the rebuilds that showing sets off are recorded. Each
        // snapshot is taken as the signal arrives, which keeps stages that pass too quickly for
        // polling.
        QObject::connect(
            controller.get(), &LauncherScreenState::changed, [this] { shots.push_back(controller->snapshot()); });
        controller->shown();
    }

    static bool waitFor(const std::function<bool()>& done, int milliseconds = 10'000)
    {
        QElapsedTimer waited;
        waited.start();
        // The condition is tested before any event is handled, so one that already holds returns
        // at once. On a timeout the result is false and nothing is reported, so callers have to
        // check it.
        while (!done()) {
            if (waited.elapsed() > milliseconds) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // Lets the event loop run for a while.
    static void settle(int milliseconds = 300)
    {
        // The condition never holds, so the full time passes; this suits checks that something
        // does not happen.
        waitFor([] { return false; }, milliseconds);
    }

    ScreenSnapshot now() const { return controller->snapshot(); }

    // Waits until the controller rests in the stage.
    void reach(Stage stage, int milliseconds = 10'000)
    {
        // A failed ASSERT leaves only this method, not the test that called it.
        ASSERT_TRUE(waitFor([&] { return now().stage == stage; }, milliseconds))
            << "still " << toString(now().stage).toStdString();
    }

    // Waits until the recorded rebuilds went through exactly these stages.
    // A quick pass through a stage can fall between two looks at the stage
    // of the moment; the record keeps it.
    void passThrough(const std::vector<Stage>& expected, int milliseconds = 10'000)
    {
        // The whole record is compared, from the first shot on, so one unexpected stage makes the
        // wait run to its limit unless the test clears shots.
        ASSERT_TRUE(waitFor([&] { return stages() == expected; }, milliseconds))
            << "still " << toString(now().stage).toStdString() << " after " << stages().size() << " stages";
    }

    // The stages the recorded rebuilds went through, repeats folded. The
    // initial stage is left out: whether the world line or the news arrive
    // before start-up's first stage is a race of no interest.
    std::vector<Stage> stages(std::size_t from = 0) const
    {
        // Rebuilds in resuming, ready, downloading, downloading, ready give ready, downloading,
        // ready. The from argument counts recorded shots, not folded stages: shots.size() taken
        // before an action limits the result to what followed it.
        std::vector<Stage> seen;
        for (std::size_t at = from; at < shots.size(); ++at) {
            if (shots[at].stage == Stage::resuming) {
                continue;
            }
            if (seen.empty() || seen.back() != shots[at].stage) {
                seen.push_back(shots[at].stage);
            }
        }
        return seen;
    }

    // Members are destroyed in reverse order, so the folder is removed last, and the server goes
    // before the site path its fallback reads.
    QTemporaryDir temp;
    std::filesystem::path root;
    std::filesystem::path site;
    ScriptedServer server;
    std::shared_ptr<FakePlatform> platform = std::make_shared<FakePlatform>();
    std::shared_ptr<FakeTokenStorage> storage = std::make_shared<FakeTokenStorage>();
    std::chrono::milliseconds worldRefresh{30'000};
    std::chrono::milliseconds offlineRetry{5'000};
    // Last changes to the controller's seams before it is made.
    std::function<void(ScreenDependencies&)> customise;
    std::vector<int> exitCodes;
    std::shared_ptr<LauncherScreenState> controller;
    std::vector<ScreenSnapshot> shots;
};

} // namespace quenrith::testing
