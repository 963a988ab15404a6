// Runs that a player can start while another one still waits: they must not
// work on the same files at once, and the last word belongs to the run the
// player meant.

#include "flow_fixture.h"

#include <algorithm>

namespace quenrith::testing {
namespace {

using namespace std::chrono_literals;

// Bytes whose every truncation or splice is visible.
QByteArray launcherBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int at = 0; at < size; ++at) {
        bytes[at] = static_cast<char>((at * 7 + at / 251) % 256);
    }
    return bytes;
}

// A stored sign-in that the server could not renew at start-up: the failed
// view, with "Try again" and the settings on offer.
class LauncherOnOfferTest : public FlowTest {
protected:
    void SetUp() override
    {
        publishGame();
        storeSignIn();
        server.replies("/auth/refresh", {ScriptedReply(503), tokens("access-1", "refresh-2")});
        start();
        reach(Stage::failed);
    }

    // A wanted launcher appears. Its record comes slowly, so that a second
    // request arrives while the first one still runs; so do its files when
    // slowFiles is set.
    void offerLauncher(const QByteArray& program, bool slowFiles)
    {
        publish("1.12.0", {{"quenrith_launcher", program}}, "launcher");
        launcherRecord("1.12.0", "1.0.0");
        ScriptedReply record(200, readFile(launcherSite() / "latest.json"));
        record.headerDelay = 300ms;
        server.reply(launcherPath() + "latest.json", record);
        if (!slowFiles) {
            return;
        }
        server.fallback([this](const RecordedRequest& request) {
            const std::filesystem::path file = site / request.path.mid(1).toStdString();
            if (request.path.contains("..") || !std::filesystem::is_regular_file(file)) {
                return ScriptedReply(404, "not found");
            }
            ScriptedReply reply(200, readFile(file));
            reply.chunkSize = 100'000;
            reply.chunkDelay = 10ms;
            return reply;
        });
    }

    // "Try again", then at once Settings and "Check for updates".
    void tryAgainAndCheckForUpdates()
    {
        ASSERT_TRUE(controller->trigger("resume"));
        ASSERT_TRUE(controller->trigger("openSettings"));
        ASSERT_TRUE(controller->trigger("checkForUpdates"));
    }

    std::filesystem::path program() const { return platform->programFolder / "quenrith_launcher"; }
};

TEST_F(LauncherOnOfferTest, TryAgainAndCheckForUpdatesAtOnceInstallTheLauncherOnce)
{
    const QByteArray launcher = launcherBytes(3'000'000);
    offerLauncher(launcher, true);
    tryAgainAndCheckForUpdates();
    ASSERT_TRUE(waitFor([&] { return !exitCodes.empty(); }));
    settle(1500); // a second update, had one started, would end by now

    EXPECT_EQ(server.requestsTo(launcherPath() + "manifests/1.12.0.json").size(), 1);
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(platform->started.size(), 1u);
    EXPECT_TRUE(readFile(program()) == launcher);
    std::int64_t shown = 0;
    for (const ScreenSnapshot& shot : shots) {
        if (shot.stage == Stage::updatingLauncher) {
            EXPECT_GE(shot.bytesDone, shown);
            shown = shot.bytesDone;
        }
    }
    EXPECT_EQ(shown, launcher.size());
    // The settings action has ended with the run it waited for.
    EXPECT_FALSE(now().busy);
}

TEST_F(LauncherOnOfferTest, CheckForUpdatesWhileStartUpChecksRunsAfterItAndChecksAfresh)
{
    // Start-up skips a release it has tried before; the player's own check,
    // asked for while start-up's is still under way, installs it.
    offerLauncher("new launcher", false);
    writeFile(platform->homeFolder / "launcher_update.txt", "1.12.0");
    tryAgainAndCheckForUpdates();
    ASSERT_TRUE(waitFor([&] { return !exitCodes.empty(); }));
    settle(500);

    EXPECT_EQ(server.requestsTo(launcherPath() + "manifests/1.12.0.json").size(), 1);
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(readFile(program()), "new launcher");
}

TEST_F(LauncherOnOfferTest, DisposedWhileOneLauncherUpdateWaitsForAnother)
{
    offerLauncher(launcherBytes(3'000'000), true);
    tryAgainAndCheckForUpdates();
    reach(Stage::updatingLauncher);
    controller->dispose();
    std::weak_ptr<LauncherScreenState> gone = controller;
    controller.reset();
    ASSERT_TRUE(waitFor([&] { return gone.expired(); }, 5000));
    settle(300);
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_EQ(readFile(program()), "old launcher");
}

TEST_F(FlowTest, SignOutWinsOverAGameUpdateStartedWhileItWaits)
{
    // The game update is started from the settings after "Log out" was
    // pressed; the sign-out's answer comes before or after the update would
    // have ended.
    struct Row {
        const char* name;
        const char* action;
        std::chrono::milliseconds signOutAnswer;
        std::chrono::milliseconds releaseAnswer;
    };
    const std::vector<Row> rows{
        {"checkForUpdatesEndingAfterTheSignOut", "checkForUpdates", 300ms, 1200ms},
        {"checkForUpdatesEndingBeforeTheSignOut", "checkForUpdates", 1200ms, 0ms},
        {"changeFolderEndingAfterTheSignOut", "changeFolder", 300ms, 1200ms},
        {"changeFolderEndingBeforeTheSignOut", "changeFolder", 1200ms, 0ms},
    };
    publishGame();
    const QByteArray release = readFile(gameSite() / "latest.json");
    int folders = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (controller) {
            controller->dispose();
            controller.reset();
        }
        shots.clear();
        storeSignIn();
        server.reply(gamePath() + "latest.json", ScriptedReply(200, release));
        start();
        reach(Stage::ready);

        ScriptedReply signedOut = json(200, "{}");
        signedOut.headerDelay = row.signOutAnswer;
        server.reply("/auth/logout", signedOut);
        ScriptedReply slowRelease(200, release);
        slowRelease.headerDelay = row.releaseAnswer;
        server.reply(gamePath() + "latest.json", slowRelease);
        platform->pickAnswer = root / ("chosen-" + std::to_string(++folders));

        ASSERT_TRUE(controller->trigger("logOut"));
        ASSERT_TRUE(controller->trigger("openSettings"));
        ASSERT_TRUE(controller->trigger(row.action));
        reach(Stage::loggedOut);
        ASSERT_TRUE(waitFor([&] { return !now().busy; }));
        settle(1500); // the slow release record has come by now

        EXPECT_EQ(now().stage, Stage::loggedOut);
        EXPECT_FALSE(now().manifestVersion);
        EXPECT_FALSE(now().characters);
        // Once signed out, no other stage shows.
        const auto signedOutAt = std::find_if(
            shots.begin(), shots.end(), [](const ScreenSnapshot& shot) { return shot.stage == Stage::loggedOut; });
        EXPECT_EQ(stages(static_cast<std::size_t>(signedOutAt - shots.begin())), std::vector<Stage>{Stage::loggedOut});
    }
}

} // namespace
} // namespace quenrith::testing
