#include "flow_fixture.h"

namespace quenrith::testing {
namespace {

using Stages = std::vector<Stage>;

TEST_F(FlowTest, FirstStartShowsTheLogInFormWithTheWorldAndNews)
{
    start();
    reach(Stage::loggedOut);
    ASSERT_TRUE(waitFor([&] { return now().world.has_value() && !now().news.isEmpty(); }));

    EXPECT_EQ(stages(), (Stages{Stage::loggedOut}));
    const ScreenSnapshot form = now();
    EXPECT_FALSE(form.registering);
    EXPECT_FALSE(form.inviteRequired);
    EXPECT_FALSE(form.authFailure);
    EXPECT_FALSE(form.patchFailure);
    EXPECT_TRUE(form.hasConfig && form.hasClient);
    EXPECT_EQ(form.world, (WorldStatus{.name = "Korv", .online = 12, .capacity = 500}));
    EXPECT_EQ(form.news.front().title, "First post");
    EXPECT_EQ(form.launcherVersion, "1.11.3");
    // Nobody signed in: no friends are asked for.
    EXPECT_TRUE(server.requestsTo("/api/friends").isEmpty());
}

TEST_F(FlowTest, ServerDownWithoutSignInReachesTheFormAskingForAnInvite)
{
    server.reply("/auth/settings", ScriptedReply(503));
    start();
    reach(Stage::loggedOut);
    EXPECT_TRUE(now().inviteRequired);
    EXPECT_FALSE(now().authFailure);
}

TEST_F(FlowTest, StoredSignInUnreachableFailsAndTryAgainUsesTheSameClient)
{
    publishGame();
    storeSignIn();
    server.replies("/auth/refresh", {ScriptedReply(503), tokens("access-1", "refresh-2")});
    start();
    reach(Stage::failed);
    EXPECT_EQ(now().authFailure, AuthFailure::unavailable);
    EXPECT_TRUE(now().hasClient);
    const std::size_t retried = shots.size();

    EXPECT_TRUE(controller->trigger("resume"));
    // The button shows that it is working; a second press while the first
    // retry runs starts nothing.
    EXPECT_TRUE(now().retrying);
    EXPECT_FALSE(controller->trigger("resume"));
    reach(Stage::ready);
    ASSERT_TRUE(waitFor([&] { return !now().retrying; }));

    // The failed view stays (rebuilt, perhaps, when the news arrive) until
    // the retry reaches its first new stage.
    Stages afterRetry = stages(retried);
    if (!afterRetry.empty() && afterRetry.front() == Stage::failed) {
        afterRetry.erase(afterRetry.begin());
    }
    EXPECT_EQ(afterRetry, (Stages{Stage::checking, Stage::downloading, Stage::ready}));
    EXPECT_EQ(server.requestsTo("/auth/refresh").size(), 2);
    // One game update only: the release was asked for once after the retry.
    EXPECT_EQ(server.requestsTo(gamePath() + "latest.json").size(), 1);
    EXPECT_FALSE(now().authFailure);
}

TEST_F(FlowTest, ExpiredSignInClearsTheStoreAndShowsTheForm)
{
    storeSignIn();
    server.reply("/auth/refresh", json(401, R"({"code":"invalid_token"})"));
    start();
    reach(Stage::loggedOut);
    EXPECT_EQ(stages(), (Stages{Stage::loggedOut}));
    EXPECT_FALSE(now().authFailure);
    EXPECT_FALSE(storage->entries.contains("refresh_token"));
}

TEST_F(FlowTest, WrongPasswordKeepsTheTextsAndTheRightOneSignsIn)
{
    publishGame();
    server.replies("/auth/login", {json(401, R"({"code":"invalid_credentials"})"), tokens("access-1", "refresh-1")});
    start();
    reach(Stage::loggedOut);
    controller->setEmail("  ayla@example.com ");
    controller->setPassword("wrong password");
    const std::size_t typed = shots.size();

    ASSERT_TRUE(controller->trigger("submit"));
    EXPECT_TRUE(now().busy);
    EXPECT_FALSE(controller->trigger("submit")); // the button is disabled while busy
    ASSERT_TRUE(waitFor([&] { return !now().busy; }));
    ScreenSnapshot failed = now();
    EXPECT_EQ(failed.stage, Stage::loggedOut);
    EXPECT_EQ(failed.authFailure, AuthFailure::invalidCredentials);
    EXPECT_EQ(failed.email, "  ayla@example.com ");
    EXPECT_EQ(failed.password, "wrong password");
    EXPECT_EQ(stages(typed), (Stages{Stage::loggedOut}));
    EXPECT_TRUE(server.requestsTo("/auth/login").front().body.contains(R"("email":"ayla@example.com")"));

    // Switching modes clears the failure and keeps the texts.
    ASSERT_TRUE(controller->trigger("toggleRegistering"));
    EXPECT_TRUE(now().registering);
    EXPECT_FALSE(now().authFailure);
    EXPECT_EQ(now().password, "wrong password");
    ASSERT_TRUE(controller->trigger("toggleRegistering"));

    controller->setPassword("right password");
    ASSERT_TRUE(controller->trigger("submit"));
    reach(Stage::ready);
    ASSERT_TRUE(waitFor([&] { return !now().busy; }));
    EXPECT_EQ(now().password, "");
    EXPECT_EQ(now().email, "  ayla@example.com ");
}

TEST_F(FlowTest, LogOutKeepsNewsWorldAndGameData)
{
    publishGame();
    storeSignIn();
    start();
    reach(Stage::ready);
    ASSERT_TRUE(waitFor([&] { return now().friends.has_value() && now().world && !now().news.isEmpty(); }));
    const ScreenSnapshot before = now();
    ASSERT_TRUE(before.gameData && before.characters && before.accountEmail && before.myInvite);
    server.reply("/auth/settings", json(200, R"({"inviteRequired":true})"));

    ASSERT_TRUE(controller->trigger("logOut"));
    reach(Stage::loggedOut);
    const ScreenSnapshot after = now();
    EXPECT_FALSE(after.manifestVersion);
    EXPECT_FALSE(after.myInvite);
    EXPECT_FALSE(after.accountEmail);
    EXPECT_FALSE(after.characters);
    EXPECT_FALSE(after.friends);
    EXPECT_TRUE(after.inviteRequired);
    EXPECT_EQ(after.gameData, before.gameData);
    EXPECT_EQ(after.world, before.world);
    EXPECT_EQ(after.news, before.news);
    EXPECT_EQ(server.requestsTo("/auth/logout").size(), 1);
    // The game stays installed.
    EXPECT_TRUE(std::filesystem::exists(gameFolder() / "game.exe"));
}

TEST_F(FlowTest, FriendListThatArrivesAfterSignOutIsDropped)
{
    publishGame();
    storeSignIn();
    start();
    reach(Stage::ready);
    ASSERT_TRUE(waitFor([&] { return now().friends.has_value(); }));
    ScriptedReply late = json(200, R"({"friends":[{"name":"Late"}]})");
    late.headerDelay = std::chrono::milliseconds(700);
    server.replies("/api/friends", {late, json(200, R"({"friends":[{"name":"New"}]})")});

    // "Check for updates" ends in ready, whose friend refresh now waits long.
    ASSERT_TRUE(controller->trigger("openSettings"));
    ASSERT_TRUE(controller->trigger("checkForUpdates"));
    reach(Stage::ready);
    ASSERT_TRUE(controller->trigger("logOut"));
    reach(Stage::loggedOut);
    controller->setEmail("ayla@example.com");
    controller->setPassword("right password");
    ASSERT_TRUE(controller->trigger("submit"));
    reach(Stage::ready);
    ASSERT_TRUE(waitFor([&] { return server.requestsTo("/api/friends").size() >= 3; }));
    settle(1000); // the late answer has arrived by now

    EXPECT_EQ(now().friends, (QList<Friend>{Friend{.name = "New", .isOnline = false, .professionId = {}}}));
    for (const ScreenSnapshot& shot : shots) {
        EXPECT_FALSE(shot.friends && !shot.friends->isEmpty() && shot.friends->front().name == "Late");
    }
}

TEST_F(FlowTest, NewsAndWorldComeBackWithTheTimer)
{
    worldRefresh = std::chrono::milliseconds(250);
    server.replies("/devlog/feed.json",
        {ScriptedReply(404), ScriptedReply(404), json(200, R"({"posts":[{"slug":"a","title":"Back"}]})")});
    const ScriptedReply world = json(200, R"([{"name":"Korv","online":3,"capacity":9}])");
    server.replies("/auth/worlds", {world, ScriptedReply(500), world});
    start();
    reach(Stage::loggedOut);

    // The feed is tried again on the timer until posts arrive.
    ASSERT_TRUE(waitFor([&] { return !now().news.isEmpty(); }));
    EXPECT_EQ(now().news.front().title, "Back");
    EXPECT_EQ(server.requestsTo("/devlog/feed.json").size(), 3);

    // A failed world request removes the line; the next success brings it back.
    ASSERT_TRUE(waitFor([&] { return server.requestsTo("/auth/worlds").size() >= 3 && now().world; }));
    std::vector<bool> lineShown{false};
    for (const ScreenSnapshot& shot : shots) {
        if (lineShown.empty() || lineShown.back() != shot.world.has_value()) {
            lineShown.push_back(shot.world.has_value());
        }
    }
    EXPECT_EQ(lineShown, (std::vector<bool>{false, true, false, true}));

    // Once posts are shown, the feed is not fetched again.
    settle(700);
    EXPECT_EQ(server.requestsTo("/devlog/feed.json").size(), 3);
}

// The account server goes away while the player is signed in: the world
// line says so and is asked again sooner, backing off, and all is as before
// once the server answers; nothing else changes meanwhile.
TEST_F(FlowTest, SilentServerSaysOfflineRetriesAndComesBack)
{
    worldRefresh = std::chrono::milliseconds(20'000);
    offlineRetry = std::chrono::milliseconds(100);
    publishGame();
    storeSignIn();
    const ScriptedReply world = json(200, R"([{"name":"Korv","online":3,"capacity":9}])");
    server.replies("/auth/worlds", {ScriptedReply(503), ScriptedReply(503), ScriptedReply(503), world});
    QElapsedTimer clock;
    clock.start();
    start();
    reach(Stage::ready);
    ASSERT_TRUE(waitFor([&] { return now().world.has_value(); }));
    // Three silent tries, then the answer: all long before the usual period.
    EXPECT_LT(clock.elapsed(), worldRefresh.count() / 2);
    EXPECT_EQ(server.requestsTo("/auth/worlds").size(), 4);
    EXPECT_FALSE(now().offline);
    bool saidOffline = false;
    for (const ScreenSnapshot& shot : shots) {
        saidOffline = saidOffline || (shot.offline && !shot.world);
    }
    EXPECT_TRUE(saidOffline);
    EXPECT_EQ(now().stage, Stage::ready);
    // Back at the usual period: no more requests soon.
    settle(800);
    EXPECT_EQ(server.requestsTo("/auth/worlds").size(), 4);
}

TEST_F(FlowTest, WorldReplyOfTheWrongShapeRemovesTheLineOnly)
{
    server.reply("/auth/worlds", json(200, R"([{"name":5}])"));
    start();
    reach(Stage::loggedOut);
    settle(300);
    EXPECT_FALSE(now().world);
    EXPECT_EQ(now().stage, Stage::loggedOut);
}

TEST_F(FlowTest, DroppedControllerStopsSafelyMidDownload)
{
    publish("1.0", {{"game.exe", "x"}, {"data/big.pak", QByteArray(400'000, 'b')}});
    storeSignIn();
    ScriptedReply stalled(200, QByteArray(400'000, 'b'));
    stalled.stallAfter = 1000;
    for (const auto& entry : std::filesystem::directory_iterator(gameSite() / "blobs")) {
        if (std::filesystem::file_size(entry.path()) == 400'000) {
            server.reply(gamePath() + "blobs/" + QByteArray::fromStdString(entry.path().filename().string()), stalled);
        }
    }
    start();
    reach(Stage::downloading);
    std::weak_ptr<LauncherScreenState> gone = controller;
    const std::size_t before = shots.size();
    // The screen goes away: the stalled download ends, the controller lives
    // while its operations run down and is then gone; no rebuild is seen.
    controller->dispose();
    controller.reset();
    EXPECT_TRUE(waitFor([&] { return gone.expired(); }, 5000));
    EXPECT_EQ(shots.size(), before);
}

TEST_F(FlowTest, DisposedWhileSigningInShowsNothingMore)
{
    ScriptedReply slow = tokens("access-1", "refresh-1");
    slow.headerDelay = std::chrono::milliseconds(300);
    server.reply("/auth/login", slow);
    start();
    reach(Stage::loggedOut);
    controller->setEmail("ayla@example.com");
    controller->setPassword("right password");
    ASSERT_TRUE(controller->trigger("submit"));
    controller->dispose();
    const std::size_t before = shots.size();
    std::weak_ptr<LauncherScreenState> gone = controller;
    controller.reset();
    EXPECT_TRUE(waitFor([&] { return gone.expired(); }, 5000));
    EXPECT_EQ(shots.size(), before);
}

} // namespace
} // namespace quenrith::testing
