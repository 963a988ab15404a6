#include "flow_fixture.h"

#include "support/sha256.h"

namespace quenrith::testing {
namespace {

using Stages = std::vector<Stage>;

// The blob path of a file's content.
QByteArray blobOf(const QByteArray& content)
{
    return gamePath() + "blobs/" + QByteArray::fromStdString(sha256Hex(content));
}

TEST_F(FlowTest, StoredSignInInstallsTheGameShowingProgress)
{
    const QByteArray big(300'000, 'p');
    publish("1.0", {{"game.exe", "game program"}, {"data/big.pak", big}});
    // The big file arrives slowly and damaged once: its download starts again.
    QByteArray damaged = big;
    damaged[10] = 'X';
    ScriptedReply first(200, damaged);
    ScriptedReply second(200, big);
    second.chunkSize = 15'000;
    second.chunkDelay = std::chrono::milliseconds(100);
    server.replies(blobOf(big), {first, second});
    storeSignIn();
    start();
    reach(Stage::ready);

    EXPECT_EQ(stages(), (Stages{Stage::checking, Stage::downloading, Stage::ready}));
    const ScreenSnapshot ready = now();
    EXPECT_EQ(ready.manifestVersion, "1.0");
    EXPECT_EQ(ready.accountEmail, "ayla@example.com");
    EXPECT_EQ(ready.myInvite, (MyInvite{.code = "INV-7", .usesLeft = 2}));
    ASSERT_TRUE(ready.characters && ready.gameData);
    EXPECT_EQ(ready.characters->front().name, "Ayla");
    EXPECT_EQ(readFile(gameFolder() / "data" / "big.pak"), big);
    ASSERT_TRUE(waitFor([&] { return now().friends.has_value(); }));

    std::int64_t total = 0;
    bool bytesWentBack = false;
    bool measured = false;
    bool checkingShown = false;
    bool finishingBeforeReady = false;
    std::int64_t shownBefore = 0;
    std::int64_t fileCount = 0;
    for (const ScreenSnapshot& shot : shots) {
        if (shot.stage != Stage::downloading) {
            continue;
        }
        total = std::max(total, shot.bytesTotal);
        bytesWentBack = bytesWentBack || shot.bytesDone < shownBefore;
        shownBefore = shot.bytesDone;
        measured = measured || shot.estimate.bytesPerSecond.has_value();
        checkingShown = checkingShown || (shot.checkingFiles && shot.latestBytes >= shot.bytesTotal);
        finishingBeforeReady = shot.finishing;
        EXPECT_LE(shot.fileNumber, shot.fileCount);
        fileCount = std::max(fileCount, shot.fileCount);
    }
    EXPECT_EQ(total, 300'000 + 12);
    EXPECT_EQ(fileCount, 2);
    EXPECT_TRUE(bytesWentBack) << "a download that starts again shows its count drop";
    EXPECT_TRUE(measured) << "the progress tick measured a speed";
    EXPECT_TRUE(checkingShown) << "\"Checking files\" once all bytes are in";
    EXPECT_TRUE(finishingBeforeReady) << "\"Finishing up\" while the account data loads";
}

TEST_F(FlowTest, SecondUpdateWaitsUntilTheFirstHasFinished)
{
    const QByteArray big(200'000, 's');
    publish("1.0", {{"game.exe", "game program"}, {"data/big.pak", big}});
    ScriptedReply slow(200, big);
    slow.chunkSize = 20'000;
    slow.chunkDelay = std::chrono::milliseconds(50);
    server.reply(blobOf(big), slow);
    // Whether the folder's index was written when each patcher was made.
    std::vector<bool> indexedAtStart;
    customise = [&](ScreenDependencies& deps) {
        deps.makePatcher
            = [&](QUrl base, std::filesystem::path folder, Patcher::TokenSource token, int downloadsAtOnce) {
                  indexedAtStart.push_back(std::filesystem::exists(folder / ".installed.json"));
                  Patcher::Options options;
                  options.downloadsAtOnce = downloadsAtOnce;
                  options.checkSignature = [key = testPublicKey()](QByteArray message, QString signature) {
                      return ReleaseSignature::verify(message, signature.toUtf8(), key);
                  };
                  return std::make_unique<Patcher>(
                      std::move(base), nullptr, std::move(folder), std::move(token), std::move(options));
              };
    };
    storeSignIn();
    server.replies("/auth/refresh", {ScriptedReply(503), tokens("access-1", "refresh-2")});
    start();
    reach(Stage::failed);

    // "Try again" starts an update; the settings, opened meanwhile, start another.
    ASSERT_TRUE(controller->trigger("resume"));
    ASSERT_TRUE(controller->trigger("openSettings"));
    ASSERT_TRUE(controller->trigger("checkForUpdates"));
    ASSERT_TRUE(waitFor([&] { return indexedAtStart.size() == 2 && now().stage == Stage::ready && !now().busy; }));
    EXPECT_EQ(indexedAtStart, (std::vector<bool>{false, true}));
    EXPECT_EQ(readFile(gameFolder() / "data" / "big.pak"), big);
}

// A download paused part-way: the big file arrives slowly and its server
// answers ranges.
class PauseTest : public FlowTest {
protected:
    void SetUp() override
    {
        for (int i = 0; i < big.size(); ++i) {
            big[i] = static_cast<char>(i * 7 % 251);
        }
        publish("1.0", {{"game.exe", "game program"}, {"data/big.pak", big}});
        ScriptedReply slow(200, big);
        slow.chunkSize = 20'000;
        slow.chunkDelay = std::chrono::milliseconds(50);
        slow.ranges = true;
        server.reply(blobOf(big), slow);
        storeSignIn();
        start();
        reach(Stage::downloading);
        ASSERT_TRUE(waitFor([&] { return now().bytesDone >= 100'000; }));
        ASSERT_TRUE(controller->trigger("pauseDownload"));
        pausedAt = now().bytesDone;
        shots.clear();
        // What had arrived before the press is still written out: the
        // partial file's size once it stays the same.
        const std::filesystem::path part = gameFolder() / "data" / "big.pak.part";
        ASSERT_TRUE(waitFor([&] {
            const std::uintmax_t size = std::filesystem::file_size(part);
            settle(150);
            kept = std::filesystem::file_size(part);
            return kept == size;
        }));
    }

    // The offset the last request for the big file asked to start from.
    std::optional<QByteArray> lastRange() const { return server.requestsTo(blobOf(big)).last().header("Range"); }

    QByteArray big = QByteArray(400'000, '\0');
    std::int64_t pausedAt = 0;
    std::uintmax_t kept = 0; // the partial file's settled size
};

TEST_F(PauseTest, NoBytesArriveWhilePausedAndResumeGoesOnFromTheKeptOnes)
{
    const ScreenSnapshot paused = now();
    EXPECT_TRUE(paused.paused);
    EXPECT_EQ(paused.stage, Stage::downloading);
    EXPECT_FALSE(paused.estimate.bytesPerSecond);
    EXPECT_FALSE(controller->trigger("pauseDownload"));
    EXPECT_FALSE(controller->trigger("play"));

    // From 250 ms after the press on, not one byte.
    settle(250);
    const qint64 sent = server.bodyBytesSent();
    EXPECT_GT(kept, 0u);
    settle(500);
    EXPECT_EQ(server.bodyBytesSent(), sent) << "bytes arrived while paused";
    EXPECT_EQ(std::filesystem::file_size(gameFolder() / "data" / "big.pak.part"), kept);
    EXPECT_EQ(now().bytesDone, pausedAt);

    // While paused, the limit can be set in the settings; the download goes
    // on under it.
    ASSERT_TRUE(controller->trigger("openSettings"));
    ASSERT_TRUE(controller->trigger("setDownloadLimit", 50));
    ASSERT_TRUE(waitFor([&] { return now().settings.downloadLimit() == 50.0 && !now().busy; }));
    ASSERT_TRUE(controller->trigger("back"));
    EXPECT_TRUE(now().paused);
    EXPECT_EQ(server.bodyBytesSent(), sent);

    // Paused again before the download has gone on, and resumed again.
    ASSERT_TRUE(controller->trigger("resumeDownload"));
    EXPECT_FALSE(controller->trigger("resumeDownload"));
    ASSERT_TRUE(controller->trigger("pauseDownload"));
    settle(300);
    EXPECT_TRUE(now().paused);
    EXPECT_EQ(server.bodyBytesSent(), sent) << "a pause pressed at once still holds";
    ASSERT_TRUE(controller->trigger("resumeDownload"));
    reach(Stage::ready);
    // The download went on in its own view, without a new check on screen.
    EXPECT_EQ(stages(), (Stages{Stage::settings, Stage::downloading, Stage::ready}));
    EXPECT_EQ(lastRange(), "bytes=" + QByteArray::number(static_cast<qint64>(kept)) + "-");
    EXPECT_EQ(readFile(gameFolder() / "data" / "big.pak"), big);
    for (const ScreenSnapshot& shot : shots) {
        if (shot.stage == Stage::downloading) {
            EXPECT_EQ(shot.bytesTotal, 400'000 + 12) << "the total stays that of the whole download";
        }
    }
}

// A paused download runs nothing a sign-out could cut short: "Log out" works
// there as in the ready view, and the form follows.
TEST_F(PauseTest, LogOutWhilePaused)
{
    ASSERT_TRUE(controller->trigger("logOut"));
    reach(Stage::loggedOut);
    settle(300);
    EXPECT_EQ(now().stage, Stage::loggedOut);
}

TEST_F(PauseTest, ClosedWhilePausedKeepsTheBytesForTheNextStart)
{
    controller->dispose();
    controller.reset();

    start();
    reach(Stage::ready);
    EXPECT_EQ(lastRange(), "bytes=" + QByteArray::number(static_cast<qint64>(kept)) + "-");
    EXPECT_EQ(readFile(gameFolder() / "data" / "big.pak"), big);
}

// Files of ours other than the game and its index: partial files and the
// records of their blobs.
std::vector<std::string> downloadLeftoversIn(const std::filesystem::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".part") || name.ends_with(".part.blob")) {
            found.push_back(entry.path().lexically_relative(folder).generic_string());
        }
    }
    return found;
}

TEST_F(PauseTest, FolderLeftWhilePausedKeepsNothingButTheGame)
{
    ASSERT_FALSE(downloadLeftoversIn(gameFolder()).empty());
    const std::filesystem::path chosen = root / "elsewhere";
    platform->pickAnswer = chosen;
    ASSERT_TRUE(controller->trigger("openSettings"));
    ASSERT_TRUE(controller->trigger("changeFolder"));
    ASSERT_TRUE(waitFor([&] { return now().stage == Stage::ready && !now().busy; }));

    EXPECT_EQ(readFile(chosen / "data" / "big.pak"), big);
    EXPECT_EQ(downloadLeftoversIn(chosen), std::vector<std::string>{});
    EXPECT_EQ(downloadLeftoversIn(gameFolder()), std::vector<std::string>{});
    EXPECT_EQ(readFile(gameFolder() / "game.exe"), "game program");
}

// The release changed while paused and no longer has the file being fetched:
// the update has nothing to fetch, and the partial file goes all the same.
TEST_F(PauseTest, PartialFileOfAWithdrawnFileGoes)
{
    controller->dispose();
    controller.reset();
    publish("1.1", {{"game.exe", "game program"}});

    start();
    reach(Stage::ready);
    EXPECT_EQ(now().manifestVersion, "1.1");
    EXPECT_EQ(downloadLeftoversIn(gameFolder()), std::vector<std::string>{});
}

TEST_F(FlowTest, CurrentGameGoesStraightToReady)
{
    publishGame();
    storeSignIn();
    start();
    reach(Stage::ready);
    controller->dispose();
    controller.reset();
    shots.clear();

    start();
    reach(Stage::ready);
    EXPECT_EQ(stages(), (Stages{Stage::checking, Stage::ready}));
    for (const ScreenSnapshot& shot : shots) {
        EXPECT_EQ(shot.bytesTotal, 0);
        EXPECT_FALSE(shot.estimate.bytesPerSecond);
    }
}

TEST_F(FlowTest, ManifestOfTheWrongShapeFailsInsteadOfHanging)
{
    // A correctly signed manifest that lacks its file list.
    const std::string manifest = R"({"version":"9","channel":"game","platform":")" + releasePlatform().toStdString()
        + R"(","executable":"game.exe"})";
    writeFile(gameSite() / "latest.json", R"({"version":"9"})");
    writeFile(gameSite() / "manifests" / "9.json", QByteArray::fromStdString(manifest));
    writeFile(gameSite() / "manifests" / "9.json.sig",
        QByteArray::fromStdString(
            publish::SigningKey::load(QUENRITH_TEST_KEYS "/test_release_key.pem").sign(manifest)));
    storeSignIn();
    start();
    reach(Stage::failed);
    EXPECT_EQ(stages(), (Stages{Stage::checking, Stage::failed}));
    EXPECT_EQ(now().patchFailure, PatchFailure::unavailable);
}

TEST_F(FlowTest, UnsignedReleaseFailsWithItsFailure)
{
    publishGame();
    writeFile(gameSite() / "manifests" / "1.0.json.sig", "AAAA");
    storeSignIn();
    start();
    reach(Stage::failed);
    EXPECT_EQ(now().patchFailure, PatchFailure::unsigned_);
    EXPECT_FALSE(now().authFailure);
}

// A disk without room for the update fails before the download, and the
// room to free reaches the screen's state.
TEST_F(FlowTest, FullDiskFailsWithTheRoomToFree)
{
    publishGame();
    customise = [&](ScreenDependencies& deps) {
        deps.makePatcher
            = [&](QUrl base, std::filesystem::path folder, Patcher::TokenSource token, int downloadsAtOnce) {
                  Patcher::Options options;
                  options.downloadsAtOnce = downloadsAtOnce;
                  options.checkSignature = [key = testPublicKey()](QByteArray message, QString signature) {
                      return ReleaseSignature::verify(message, signature.toUtf8(), key);
                  };
                  options.freeSpace = [](std::filesystem::path) -> std::optional<std::int64_t> { return 0; };
                  return std::make_unique<Patcher>(
                      std::move(base), nullptr, std::move(folder), std::move(token), std::move(options));
              };
    };
    storeSignIn();
    start();
    reach(Stage::failed);
    EXPECT_EQ(now().patchFailure, PatchFailure::noSpace);
    EXPECT_GE(now().patchMissingBytes, 200'000); // the game's data, with nothing free
    EXPECT_FALSE(std::filesystem::exists(gameFolder() / "game.exe"));
}

class PlayTest : public FlowTest {
protected:
    void SetUp() override
    {
        publishGame();
        storeSignIn();
        start();
        reach(Stage::ready);
        ASSERT_TRUE(waitFor([&] { return now().friends.has_value(); }));
        shots.clear();
    }
};

// The server goes back to an older release than the installed one: that
// one is refused as before, and the installed game stays ready and plays.
// Gone from the server too, the installed release can't be checked: the
// refusal shows, and not as a lost connection.
TEST_F(PlayTest, OlderReleaseOnTheServerKeepsTheInstalledGamePlayable)
{
    publishGame("1.1");
    controller->dispose();
    controller.reset();
    start();
    reach(Stage::ready);
    ASSERT_EQ(now().manifestVersion, "1.1");
    EXPECT_FALSE(now().serverBehind);

    writeFile(gameSite() / "latest.json", R"({"version":"1.0"})");
    controller->dispose();
    controller.reset();
    shots.clear();
    start();
    reach(Stage::ready);
    EXPECT_EQ(stages(), (Stages{Stage::checking, Stage::ready}));
    EXPECT_EQ(now().manifestVersion, "1.1");
    EXPECT_TRUE(now().serverBehind);
    EXPECT_EQ(readFile(gameFolder() / "game.exe"), "game program 1.1");
    ASSERT_TRUE(controller->trigger("play"));
    ASSERT_TRUE(waitFor([&] { return !exitCodes.empty(); }));
    EXPECT_EQ(platform->started.size(), 1u);

    std::filesystem::remove(gameSite() / "manifests" / "1.1.json");
    controller->dispose();
    controller.reset();
    start();
    reach(Stage::failed);
    EXPECT_EQ(now().patchFailure, PatchFailure::olderRelease);
    EXPECT_EQ(readFile(gameFolder() / "game.exe"), "game program 1.1");
}

// A release published while the launcher is open is noticed before Play
// (which then offers it instead of starting the old game) and on a quiet
// timer; a look that fails changes nothing.
TEST_F(FlowTest, NewerReleaseIsNoticedWhileOpen)
{
    customise = [](ScreenDependencies& deps) { deps.timing.releaseCheck = std::chrono::milliseconds(150); };
    publishGame("1.0");
    storeSignIn();
    start();
    reach(Stage::ready);

    // The timer looks, with one small request while nothing is new.
    ASSERT_TRUE(waitFor([&] { return server.requestsTo(gamePath() + "latest.json").size() >= 3; }));
    EXPECT_FALSE(now().offeredVersion);
    EXPECT_EQ(server.requestsTo(gamePath() + "manifests/1.0.json").size(), 1);

    publishGame("1.1");
    ASSERT_TRUE(waitFor([&] { return now().offeredVersion.has_value(); }));
    EXPECT_EQ(now().offeredVersion, "1.1");
    EXPECT_EQ(now().stage, Stage::ready);
    EXPECT_FALSE(controller->trigger("play")) << "the offer stands in the place of Play";
    ASSERT_TRUE(controller->trigger("updateGame"));
    ASSERT_TRUE(waitFor([&] { return now().stage == Stage::ready && now().manifestVersion == "1.1"; }));
    EXPECT_FALSE(now().offeredVersion);
    EXPECT_EQ(readFile(gameFolder() / "game.exe"), "game program 1.1");
}

TEST_F(PlayTest, PlayOffersANewerReleaseInsteadOfTheOldGame)
{
    publishGame("1.1");
    ASSERT_TRUE(controller->trigger("play"));
    ASSERT_TRUE(waitFor([&] { return now().offeredVersion.has_value(); }));
    settle(200);
    EXPECT_TRUE(platform->started.empty());
    EXPECT_TRUE(exitCodes.empty());
    EXPECT_TRUE(server.requestsTo("/auth/game-session").empty());

    // The server can't be asked: Play starts the game as before.
    ASSERT_TRUE(controller->trigger("updateGame"));
    ASSERT_TRUE(waitFor([&] { return now().stage == Stage::ready && !now().offeredVersion; }));
    server.reply(gamePath() + "latest.json", ScriptedReply(503));
    ASSERT_TRUE(controller->trigger("play"));
    ASSERT_TRUE(waitFor([&] { return !exitCodes.empty(); }));
    EXPECT_EQ(platform->started.size(), 1u);
}

TEST_F(PlayTest, StartsTheGameAndEndsTheLauncher)
{
    ASSERT_TRUE(controller->trigger("play"));
    EXPECT_FALSE(controller->trigger("play")); // the first press still runs
    ASSERT_TRUE(waitFor([&] { return !exitCodes.empty(); }));
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    ASSERT_EQ(platform->started.size(), 1u);
    const DetachedStart& game = platform->started.front();
    EXPECT_EQ(game.program, QString::fromStdString((gameFolder() / "game.exe").string()));
    EXPECT_TRUE(game.arguments.isEmpty());
    EXPECT_EQ(game.workingFolder, gameFolder());
    const QList<std::pair<QString, QString>> environment{
        {"QUENRITH_SESSION", "game-session-1"}, {"QUENRITH_API_URL", server.url("/").toString()}};
    EXPECT_EQ(game.addedEnvironment, environment);
    EXPECT_TRUE(game.addedEnvironment[1].second.endsWith('/'));
    EXPECT_EQ(server.requestsTo("/auth/game-session").size(), 1);
    EXPECT_EQ(stages(), Stages{});
}

TEST_F(PlayTest, RefusedSessionFails)
{
    server.reply("/auth/game-session", json(403, R"({"code":"forbidden"})"));
    ASSERT_TRUE(controller->trigger("play"));
    reach(Stage::failed);
    EXPECT_EQ(now().authFailure, AuthFailure::sessionExpired);
    EXPECT_TRUE(platform->started.empty());
    EXPECT_TRUE(exitCodes.empty());
}

TEST_F(PlayTest, DamagedExecutableIsFetchedAgainAndPlayWaitsForAnotherPress)
{
    writeFile(gameFolder() / "game.exe", "tampered");
    ASSERT_TRUE(controller->trigger("play"));
    passThrough({Stage::checking, Stage::downloading, Stage::ready});
    EXPECT_EQ(readFile(gameFolder() / "game.exe"), "game program 1.0");
    EXPECT_TRUE(platform->started.empty());
    EXPECT_TRUE(exitCodes.empty());
}

TEST_F(PlayTest, GameThatCannotStartSendsTheLauncherThroughAnUpdate)
{
    platform->failStarts = true;
    ASSERT_TRUE(controller->trigger("play"));
    passThrough({Stage::checking, Stage::ready});
    EXPECT_FALSE(now().authFailure);
    EXPECT_FALSE(now().patchFailure);
    EXPECT_TRUE(exitCodes.empty());
}

} // namespace
} // namespace quenrith::testing
