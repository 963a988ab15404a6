/*
 * Builds whole screen models from hand-made snapshots and checks the parts that surround a stage's
 * own blocks, then the failure texts. Small factories supply game data and friends, so a test
 * states just the fields it is about. Snapshots are often changed and built again within a test,
 * which makes the order of the steps matter: what an earlier step set is still there in the next.
 * Unset and empty lists are different inputs, since an unset list means no panel and an empty one
 * a panel with its empty text.
 */
#include "l10n/app_localizations.h"
#include "model_text.h"
#include "view/build.h"
#include "view/messages.h"
#include "view/panels.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <memory>

// What the page frame carries around the stage's view: titles, panels, the
// world line and the news, and the messages the views pick.
namespace quenrith::view {
namespace {

// Made once and shared by the tests, which just read from it. The texts expected below are the
// English ones.
const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(QLocale(QStringLiteral("en")));

// Entry i of xpToReachLevel is the experience needed for level i + 1, so a smith with 350 has
// passed 0, 100 and 300 but not 600 and is at level 3. The tests use "bard" as a profession that
// is absent from this data.
GameData smithsAndScouts()
{
    GameData data;
    data.professions.insert(QStringLiteral("smith"),
        RoadInfo{.name = QStringLiteral("Smith"),
            .baseClass = QStringLiteral("Crafter"),
            .xpToReachLevel = {0, 100, 300, 600}});
    data.professions.insert(QStringLiteral("scout"),
        RoadInfo{.name = QStringLiteral("Scout"), .baseClass = QStringLiteral("Ranger"), .xpToReachLevel = {0, 50}});
    return data;
}

// Names go through fromUtf8, so a test can pass a letter outside ASCII as its raw bytes. An empty
// profession is allowed and stands for a friend who has none.
Friend buddy(const char* name, bool online, const char* profession = "smith")
{
    return Friend{.name = QString::fromUtf8(name), .isOnline = online, .professionId = QString::fromUtf8(profession)};
}

// Passing {} sets a known but empty friends list, which still gets a panel. Characters stay unset,
// so no character panel appears beside it.
ScreenSnapshot readyWith(QList<Friend> friends)
{
    ScreenSnapshot state;
    state.stage = Stage::ready;
    state.friends = std::move(friends);
    state.gameData = smithsAndScouts();
    return state;
}

// One snapshot is reused with just the stage changed, so a difference between the builds can come
// from nothing but the stage. Settings is checked apart because its version line is empty.
TEST(PageFrame, CarriesTitleVersionAndTaglineInEveryStage)
{
    ScreenSnapshot state;
    state.launcherVersion = QStringLiteral("1.11.3");
    for (const Stage stage : {Stage::resuming, Stage::loggedOut, Stage::failed, Stage::launcherTooOld}) {
        state.stage = stage;
        const ScreenModel model = build(state, *english);
        EXPECT_EQ(model.title, "KORVESSAN");
        EXPECT_EQ(model.versionLine, "Launcher 1.11.3");
        EXPECT_EQ(model.tagline, "Your job is your class");
    }
    // The settings name the launcher's version in their versions line; the
    // footer does not say it a second time.
    state.stage = Stage::settings;
    EXPECT_EQ(build(state, *english).versionLine, "");
}

// Escape is "Back" where the view has one that may be pressed, and nothing
// elsewhere.
TEST(PageFrame, EscapeGoesBackOnlyWhereBackCanBePressed)
{
    ScreenSnapshot state;
    state.hasConfig = true;
    state.hasClient = true;
    state.stage = Stage::settings;
    EXPECT_EQ(build(state, *english).escape, Action{action::back});
    // While something is running, Back itself can't be pressed, so Escape must not offer a way
    // round it.
    state.busy = true;
    EXPECT_FALSE(build(state, *english).escape.enabled());
    // Cleared before the loop: otherwise a disabled Escape could be due to the busy flag and would
    // prove nothing about the stages.
    state.busy = false;
    for (const Stage stage : {Stage::loggedOut, Stage::ready, Stage::failed, Stage::downloading, Stage::notYetHere}) {
        state.stage = stage;
        EXPECT_FALSE(build(state, *english).escape.enabled()) << toString(stage).toStdString();
    }
}

TEST(PageFrame, ShowsTheWorldLineOnlyWhenTheWorldIsKnown)
{
    ScreenSnapshot state;
    state.stage = Stage::loggedOut;
    EXPECT_FALSE(build(state, *english).worldLine);

    state.world = WorldStatus{.name = QStringLiteral("Emberfall"), .online = 12, .capacity = 500};
    const ScreenModel model = build(state, *english);
    ASSERT_TRUE(model.worldLine);
    // The line is wrapped in a Block so that the printer for view blocks can write it out, which
    // checks its colour and size along with the words.
    EXPECT_EQ(std::visit(test::BlockText{}, Block{*model.worldLine}),
        "Text(secondary 14): Emberfall | 12/500 players online");

    // A silent server: said quietly where the world line was.
    state.world.reset();
    // Offline takes the same place in the frame. The world is unset first, so the text can't come
    // from a status that is still known.
    state.offline = true;
    const ScreenModel offline = build(state, *english);
    ASSERT_TRUE(offline.worldLine);
    EXPECT_EQ(std::visit(test::BlockText{}, Block{*offline.worldLine}),
        QStringLiteral("Text(secondary 14): Offline \u2014 retrying"));
}

TEST(Panels, AppearOnlyInSignedInStagesWithSomethingToShow)
{
    ScreenSnapshot state;
    // A known list without entries. That is enough for the panels to appear, so the stage decides
    // the outcome in both loops.
    state.characters.emplace();
    for (const Stage stage : {Stage::ready, Stage::notYetHere, Stage::settings}) {
        state.stage = stage;
        EXPECT_TRUE(build(state, *english).panels) << toString(stage).toStdString();
    }
    // Known lists stay hidden outside them, a running update included.
    for (const Stage stage : {Stage::resuming, Stage::loggedOut, Stage::checking, Stage::downloading, Stage::failed,
             Stage::updatingLauncher, Stage::launcherTooOld}) {
        state.stage = stage;
        EXPECT_FALSE(build(state, *english).panels) << toString(stage).toStdString();
    }
    state.stage = Stage::ready;
    // With neither characters nor friends known there is nothing to show, even in a stage that
    // allows panels.
    state.characters.reset();
    EXPECT_FALSE(build(state, *english).panels);
}

// Ash is online yet stays second: unlike friends, characters are not sorted. Names, details and
// online flags are parallel lists, so entry i of each belongs to the same character.
TEST(Panels, CharactersInOrderReceivedWithTheirDetailLines)
{
    ScreenSnapshot state;
    state.stage = Stage::ready;
    state.gameData = smithsAndScouts();
    state.characters = QList<AccountCharacter>{
        {.name = QStringLiteral("Wren"),
            .isOnline = false,
            .professionId = QStringLiteral("smith"),
            .professionXp = 350},
        {.name = QStringLiteral("Ash"), .isOnline = true, .professionId = QString(), .professionXp = 0},
        {.name = QStringLiteral("Oak"), .isOnline = false, .professionId = QStringLiteral("bard"), .professionXp = 90},
    };
    const std::optional<Panels> panels = build(state, *english).panels;
    ASSERT_TRUE(panels && panels->characters);
    EXPECT_FALSE(panels->friends);
    const CharacterPanel& panel = *panels->characters;
    EXPECT_EQ(panel.title, "Your characters");
    EXPECT_EQ(panel.names, (QList<QString>{"Wren", "Ash", "Oak"}));
    // A profession the game data doesn't list leaves the name alone.
    EXPECT_EQ(panel.details, (QList<QString>{"Crafter | Smith | Level 3", "Still to be made", ""}));
    EXPECT_EQ(panel.online, (QList<bool>{false, true, false}));
    EXPECT_EQ(panel.emptyText, "No characters yet. You make them in the game.");
    EXPECT_EQ(panel.onlineLabel, "Online");

    state.gameData.reset();
    // Without game data the smith can't be named either, but "Still to be made" remains, since it
    // depends on the empty id alone.
    EXPECT_EQ(build(state, *english).panels->characters->details, (QList<QString>{"", "Still to be made", ""}));
}

// The list is deliberately mixed in order, case and online state. The two online friends come
// first, alma before Bram, and the other seven follow by name. Details and online flags have to
// move along with the names, or a friend would show someone else's profession.
TEST(Panels, FriendsOnlineFirstThenByNameWithParallelLists)
{
    const std::optional<Panels> panels = build(readyWith({
                                                   buddy("zoe", false),
                                                   buddy("Bram", true, "scout"),
                                                   buddy("Cato", false, "bard"),
                                                   buddy("anya", false),
                                                   buddy("Dax", false),
                                                   buddy("Eli", false),
                                                   buddy("alma", true),
                                                   buddy("Finn", false, ""),
                                                   buddy("Gus", false),
                                               }),
        *english)
                                             .panels;
    ASSERT_TRUE(panels && panels->friends);
    EXPECT_FALSE(panels->characters);
    const FriendsPanel& panel = *panels->friends;
    EXPECT_EQ(panel.title, "Friends");
    EXPECT_EQ(panel.summary, "2 online");
    // All nine in display order; the panel draws the first six.
    EXPECT_EQ(panel.names, (QList<QString>{"alma", "Bram", "anya", "Cato", "Dax", "Eli", "Finn", "Gus", "zoe"}));
    EXPECT_EQ(panel.online, (QList<bool>{true, true, false, false, false, false, false, false, false}));
    // Cato's unknown profession and Finn's empty one both leave the detail blank. Friends get no
    // "Still to be made" as characters do.
    EXPECT_EQ(panel.details, (QList<QString>{"Smith", "Scout", "Smith", "", "Smith", "Smith", "", "Smith", "Smith"}));
    EXPECT_EQ(FriendsPanel::maxRows, 6);
    EXPECT_EQ(panel.emptyText, "No friends yet. You add them in the game.");
}

TEST(Panels, FriendsWithoutSummaryOrGameData)
{
    ScreenSnapshot state = readyWith({buddy("Bram", false, "scout"), buddy("alma", false)});
    state.gameData.reset();
    // Copied, not bound by reference: the model is a temporary that is gone after this statement,
    // and a reference into it would dangle.
    const FriendsPanel panel = *build(state, *english).panels->friends;
    // With nobody online the summary is left empty and does not say "0 online".
    EXPECT_EQ(panel.summary, "");
    // Ignoring case matters here, as a plain comparison would put the capital B before the small
    // a.
    EXPECT_EQ(panel.names, (QList<QString>{"alma", "Bram"}));
    EXPECT_EQ(panel.details, (QList<QString>{"", ""}));

    const FriendsPanel none = *build(readyWith({}), *english).panels->friends;
    EXPECT_TRUE(none.names.isEmpty());
    EXPECT_EQ(none.summary, "");
}

// Everyone is offline, so the name alone decides. The two Annas are equal once lower-cased, and
// their profession ids serve as tags that show which of them came first in the input.
TEST(SortedFriends, ComparesLowerCasedNamesByCodeUnit)
{
    // "é" (U+00E9) sorts after every ASCII letter; equal names keep their order.
    const QList<Friend> sorted = _sortedFriends({
        buddy("\xc3\x89mile", false),
        buddy("zed", false),
        buddy("Anna", false, "first"),
        buddy("anna", false, "second"),
        buddy("Bob", false),
    });
    QList<QString> order;
    for (const Friend& f : sorted) {
        order.append(f.name + "/" + f.professionId);
    }
    EXPECT_EQ(order, (QList<QString>{"Anna/first", "anna/second", "Bob/smith", "zed/smith", "\u00c9mile/smith"}));
}

// Post numbers start at one and list positions at zero, so news[0] is "Post 1". The first four
// posts cover the meta line's cases: milestone and date, date alone, milestone alone, and neither.
TEST(News, CarouselWithPagesMetaLinesAndOpenActions)
{
    ScreenSnapshot state;
    // No posts means no carousel at all, rather than an empty one.
    EXPECT_FALSE(build(state, *english).news);

    const QUrl base(QStringLiteral("http://127.0.0.1:8080/"));
    for (int i = 1; i <= 7; ++i) {
        NewsPost post;
        post.title = QStringLiteral("Post %1").arg(i);
        post.link = base.resolved(QUrl(QStringLiteral("devlog/post-%1").arg(i)));
        state.news.append(post);
    }
    state.news[0].milestone = QStringLiteral("M4");
    state.news[0].date = QStringLiteral("2026-11-02");
    state.news[0].pictureUri = base.resolved(QUrl(QStringLiteral("devlog/post-1.webp")));
    state.news[1].date = QStringLiteral("2026-10-20");
    state.news[2].milestone = QStringLiteral("M3");

    const std::optional<NewsCarousel> news = build(state, *english).news;
    ASSERT_TRUE(news);
    EXPECT_EQ(news->title, "From the devlog");
    EXPECT_EQ(news->newerHint, "Newer posts");
    EXPECT_EQ(news->olderHint, "Older posts");
    // One label per page is prepared in advance, and the model carries all seven posts, not just
    // the three of the first page.
    EXPECT_EQ(news->pageLabels, (QList<QString>{"1-3 of 7", "4-6 of 7", "7-7 of 7"}));
    ASSERT_EQ(news->posts.size(), 7);
    EXPECT_EQ(news->posts[0].meta, "M4 | 2026-11-02");
    EXPECT_EQ(news->posts[1].meta, "2026-10-20");
    EXPECT_EQ(news->posts[2].meta, "M3");
    EXPECT_EQ(news->posts[3].meta, "");
    EXPECT_EQ(news->posts[0].picture, base.resolved(QUrl(QStringLiteral("devlog/post-1.webp"))));
    EXPECT_FALSE(news->posts[1].picture);
    EXPECT_EQ(news->posts[6].title, "Post 7");
    // The link travels as the action's argument, already resolved to a full address.
    EXPECT_EQ(test::actionText(news->posts[6].open), "openLink http://127.0.0.1:8080/devlog/post-7");
}

// An account failure wins even when its text says less: an unavailable account service beside an
// unsigned update still reads as a server that can't be reached. That same text is the fallback
// when neither failure is set, and it also stands in for an unsafe path.
TEST(Messages, FailedViewPicksTheAccountFailureFirst)
{
    struct Row {
        std::optional<AuthFailure> auth;
        std::optional<PatchFailure> patch;
        const char* message = nullptr;
    };
    const Row rows[] = {
        {std::nullopt, std::nullopt, "The server can't be reached."},
        {std::nullopt, PatchFailure::unauthorised, "Your login wasn't accepted. Log in again."},
        {std::nullopt, PatchFailure::corrupt, "A download kept coming through damaged."},
        {std::nullopt, PatchFailure::unsigned_,
            "This update isn't signed by the developer, so it wasn't installed. Try again later."},
        {std::nullopt, PatchFailure::unavailable, "The server can't be reached."},
        {std::nullopt, PatchFailure::unsafePath, "The server can't be reached."},
        {AuthFailure::sessionExpired, PatchFailure::corrupt, "Please log in again."},
        {AuthFailure::invalidCredentials, std::nullopt, "That email and password don't match."},
        {AuthFailure::invalidEmail, std::nullopt, "That doesn't look like an email address."},
        {AuthFailure::weakPassword, std::nullopt, "Use a password of at least 10 characters."},
        {AuthFailure::emailTaken, std::nullopt, "That email already has an account."},
        {AuthFailure::invalidInvite, std::nullopt, "That invite code isn't valid, or it's been used up."},
        {AuthFailure::tooManyAttempts, std::nullopt, "Too many tries. Wait 15 minutes and try again."},
        {AuthFailure::slowDown, std::nullopt, "Too many tries from this connection. Wait a while and try again."},
        {AuthFailure::unavailable, PatchFailure::unsigned_, "The server can't be reached."},
    };
    for (const Row& row : rows) {
        ScreenSnapshot state;
        state.stage = Stage::failed;
        state.authFailure = row.auth;
        state.patchFailure = row.patch;
        EXPECT_EQ(_failure(state, *english), row.message);
    }
}

// The missing room is rounded up, unlike the download counts: 1,233,000,001 bytes is one byte over
// 1,233 MB and is told as 1,234 MB. Rounding to the nearest would ask for too little, and the next
// try would fail again.
TEST(Messages, FullDiskTellsTheRoomToFree)
{
    ScreenSnapshot state;
    state.stage = Stage::failed;
    state.patchFailure = PatchFailure::noSpace;
    state.patchMissingBytes = 1'233'000'001;
    EXPECT_EQ(_failure(state, *english), "There isn't enough free space for the game. Free up 1,234 MB and try again.");
    // The missing byte count is still set from the step before, but the message for a folder that
    // can't be written must ignore it.
    state.patchFailure = PatchFailure::notWritable;
    EXPECT_EQ(_failure(state, *english), "The game folder can't be written to. Choose another folder in Settings.");
}

} // namespace
} // namespace quenrith::view
