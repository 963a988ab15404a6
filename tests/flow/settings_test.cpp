/*
 * Drives the settings view and the launcher's own update from outside: a test puts files, server
 * replies and platform answers in place, presses a button with controller->trigger(), waits, then
 * compares the latest snapshot, the files on disk and the requests the server saw. trigger() tells
 * only whether the press was taken; the outcome shows up later in the snapshot as a stage or a
 * note. SettingsTest cases begin with the game installed and the settings view open. The FlowTest
 * cases at the end are about start-up itself, so they write their records before calling start().
 */
#include "flow_fixture.h"

#include "l10n/app_localizations_en.h"
#include "support/sha256.h"

namespace quenrith::testing {
namespace {

using Stages = std::vector<Stage>;

// Begins each case in the settings view of a signed-in player whose game is already installed, so
// only what the settings action changes is left to observe.
class SettingsTest : public FlowTest {
protected:
    // The order matters: the published game and the stored sign-in must be there before start(),
    // because start-up uses both to get to ready without the log-in form. A failed assertion here
    // makes GoogleTest skip the test body.
    void SetUp() override
    {
        publishGame();
        storeSignIn();
        start();
        reach(Stage::ready);
        ASSERT_TRUE(controller->trigger("openSettings"));
        reach(Stage::settings);
        // Drops the snapshots taken during start-up. Without this, stages() would list those
        // stages too, and the exact sequences expected below, which begin with settings, would not
        // match.
        shots.clear();
    }

    // Waits for the end of the settings action under way.
    void settled()
    {
        // Relies on trigger() setting busy before it returns; otherwise this could pass before the
        // action had begun. After a timeout ASSERT_TRUE leaves only this helper, so the calling
        // test still runs its remaining checks.
        ASSERT_TRUE(waitFor([&] { return !now().busy; }));
    }

    std::filesystem::path settingsFile() const { return platform->homeFolder / "settings.json"; }

    // Expected notes come from the same catalogue the launcher shows, so rewording a text does not
    // break these tests.
    AppLocalizationsEn texts;
};

TEST_F(SettingsTest, FolderChoicesThatChangeNothingLeaveANote)
{
    // One answer of the folder dialog and the note it must lead to. A note of nullopt means that
    // none may appear, and isError is then not compared.
    struct Row {
        const char* name;
        // A function rather than a path, so that a row's preparation, such as filling a folder,
        // happens only when its turn comes.
        std::function<std::optional<std::filesystem::path>()> pick;
        std::optional<QString> note;
        bool isError;
        // Tells a dialog that failed from one that was cancelled: both rows answer nullopt, and
        // only this flag differs.
        bool pickFails = false;
    };
    const std::vector<Row> rows{
        {"cancelled", []() -> std::optional<std::filesystem::path> { return std::nullopt; }, std::nullopt, false},
        // A dialog that could not be shown is no cancel: the player is told.
        {"pickerFailed", []() -> std::optional<std::filesystem::path> { return std::nullopt; },
            texts.folderNotWritable(), true, true},
        {"sameFolderWrittenDifferently",
            [this]() -> std::optional<std::filesystem::path> { return platform->homeFolder / "." / "Game/"; },
            texts.folderAlreadyCurrent(), false},
        {"notEmpty",
            [this]() -> std::optional<std::filesystem::path> {
                // One file is enough to make the folder exist and count as not empty.
                writeFile(root / "full" / "x.txt", "x");
                return root / "full";
            },
            texts.folderNotEmpty(), true},
        {"insideLauncher",
            [this]() -> std::optional<std::filesystem::path> { return platform->programFolder / "game"; },
            texts.folderInsideLauncher(), true},
        {"commaInName", [this]() -> std::optional<std::filesystem::path> { return root / "a,b"; },
            texts.folderUnsupported(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform->pickAnswer = row.pick();
        // Set for every row, since the controller and platform are shared: the true from
        // pickerFailed would otherwise carry over into the rows after it.
        platform->failPicks = row.pickFails;
        ASSERT_TRUE(controller->trigger("changeFolder"));
        settled();
        const ScreenSnapshot shot = now();
        EXPECT_EQ(shot.stage, Stage::settings);
        EXPECT_EQ(shot.settingsNote, row.note);
        if (row.note) {
            EXPECT_EQ(shot.settingsNoteIsError, row.isError);
        }
        // No stored folder means the default one is in use. A refused choice must neither change
        // that in memory nor create a settings file.
        EXPECT_FALSE(shot.settings.gameFolder());
        EXPECT_FALSE(std::filesystem::exists(settingsFile()));
        // The dialog opens at the folder in use, which no earlier row may have changed.
        EXPECT_EQ(platform->pickedFrom.back(), gameFolder());
        // Leave and enter again: the note is cleared.
        ASSERT_TRUE(controller->trigger("back"));
        // Also puts the next row back where it has to start, in the settings view.
        ASSERT_TRUE(controller->trigger("openSettings"));
        EXPECT_FALSE(now().settingsNote);
    }
}

TEST_F(SettingsTest, NewFolderIsSavedAndTheGameInstalledThere)
{
    const std::filesystem::path chosen = root / "games" / "korv";
    // Picked with a "." in the middle, but expected back as root/games/korv: the path is
    // normalised before it is saved and shown.
    platform->pickAnswer = root / "games" / "." / "korv";
    ASSERT_TRUE(controller->trigger("changeFolder"));
    EXPECT_FALSE(controller->trigger("checkForUpdates")); // one settings action at a time
    reach(Stage::ready);
    settled();
    // Downloading appears because the chosen folder holds no game yet; in the installed folder a
    // check goes from checking straight to ready, as the update check further down shows.
    EXPECT_EQ(stages(), (Stages{Stage::settings, Stage::checking, Stage::downloading, Stage::ready}));
    EXPECT_EQ(now().settings.gameFolder(), chosen.string());
    // Loaded afresh from disk, since the snapshot alone would not show that the choice outlives
    // this run.
    EXPECT_EQ(LauncherSettings::load(settingsFile()).gameFolder(), chosen.string());
    EXPECT_EQ(readFile(chosen / "game.exe"), "game program 1.0");
    // The folder used before is left as it was.
    EXPECT_TRUE(std::filesystem::exists(gameFolder() / "game.exe"));

    // Back to the default folder, offered now that another one is in use.
    ASSERT_TRUE(controller->trigger("openSettings"));
    ASSERT_TRUE(controller->trigger("useDefaultFolder"));
    reach(Stage::ready);
    settled();
    EXPECT_FALSE(now().settings.gameFolder());
    EXPECT_FALSE(LauncherSettings::load(settingsFile()).gameFolder());
    ASSERT_TRUE(controller->trigger("openSettings"));
    EXPECT_FALSE(controller->trigger("useDefaultFolder")); // not offered for the default folder
}

TEST_F(SettingsTest, ParallelDownloadsAreSavedOrTheNoteSaysWhy)
{
    // The settings file can't be written: a folder stands in its place.
    std::filesystem::create_directories(settingsFile() / "blocked");
    ASSERT_TRUE(controller->trigger("setParallelDownloads", false));
    settled();
    EXPECT_EQ(now().settingsNote, texts.settingSaveFailed());
    EXPECT_TRUE(now().settingsNoteIsError);
    // Still on, the default: a value that could not be saved is not used in memory either, so the
    // view and the file do not drift apart.
    EXPECT_TRUE(now().settings.parallelDownloads());

    // With the obstacle gone the same press succeeds, and the note of the failed try has to go as
    // well.
    std::filesystem::remove_all(settingsFile());
    ASSERT_TRUE(controller->trigger("setParallelDownloads", false));
    settled();
    EXPECT_FALSE(now().settingsNote);
    EXPECT_FALSE(now().settings.parallelDownloads());
    EXPECT_FALSE(LauncherSettings::load(settingsFile()).parallelDownloads());

    // A box that reports no value counts as on.
    ASSERT_TRUE(controller->trigger("setParallelDownloads"));
    settled();
    EXPECT_TRUE(now().settings.parallelDownloads());
}

TEST_F(SettingsTest, DownloadLimitIsSavedAndTurnedOff)
{
    // The limit is in megabytes a second: the 0.1 used for the launcher update below is held to
    // 100 KB a second. 2.5 has an exact binary form, so it can be compared with == after a round
    // trip through the file.
    ASSERT_TRUE(controller->trigger("setDownloadLimit", 2.5));
    settled();
    EXPECT_FALSE(now().settingsNote);
    EXPECT_EQ(now().settings.downloadLimit(), 2.5);
    EXPECT_EQ(LauncherSettings::load(settingsFile()).downloadLimit(), 2.5);

    // Text that is no usable limit changes nothing, 0 included: typed, it
    // must not switch the limit off without a word.
    for (const QVariant& refused : {QVariant("fast"), QVariant(-1), QVariant(1e9), QVariant(0), QVariant("0")}) {
        // A refused value starts no action, hence false, yet it still leaves the note checked
        // below. The limit of 2.5 set above has to survive all five tries.
        EXPECT_FALSE(controller->trigger("setDownloadLimit", refused)) << refused.toString().toStdString();
    }
    settled();
    EXPECT_EQ(now().settings.downloadLimit(), 2.5);
    EXPECT_EQ(now().settingsNote, texts.downloadLimitInvalid());
    EXPECT_TRUE(now().settingsNoteIsError);

    // No value turns it off, and so does the empty text of a cleared box.
    ASSERT_TRUE(controller->trigger("setDownloadLimit"));
    settled();
    EXPECT_FALSE(now().settings.downloadLimit());
    EXPECT_FALSE(LauncherSettings::load(settingsFile()).downloadLimit());
    // Sets a limit again first, or clearing it with empty text would prove nothing. It also shows
    // that a number typed as text is accepted.
    ASSERT_TRUE(controller->trigger("setDownloadLimit", "0.5"));
    settled();
    ASSERT_TRUE(controller->trigger("setDownloadLimit", ""));
    settled();
    EXPECT_FALSE(LauncherSettings::load(settingsFile()).downloadLimit());
}

TEST_F(SettingsTest, VerifyGameFilesHashesEveryFileAndRepairsWhatDiffers)
{
    // Taken while the installation is intact: the bytes each repair must restore, and the time
    // that lets damage pass unnoticed by the index.
    const std::filesystem::path world = gameFolder() / "data" / "world.pak";
    const QByteArray released = readFile(world);
    const auto modified = std::filesystem::last_write_time(world);
    struct Row {
        const char* name;
        std::function<void()> harm;
        QString note;
    };
    const std::vector<Row> rows{
        {"intact", [] {}, texts.allFilesIntact(2)},
        // Same size and time: the index alone would vouch for it.
        {"damagedBehindTheIndex",
            [&] {
                // QByteArray shares its data until written to, so changing byte 100 detaches this
                // copy and leaves released as it was. The length stays the same, which the row
                // depends on.
                QByteArray damaged = released;
                damaged[100] = 'X';
                writeFile(world, damaged);
                // Writing the file gave it a new time. With the old one put back, size and time
                // both match, and only hashing the content can find the damage.
                std::filesystem::last_write_time(world, modified);
            },
            texts.filesRepaired(1)},
        {"missing", [&] { std::filesystem::remove(world); }, texts.filesRepaired(1)},
        {"twoDamaged",
            [&] {
                // Both installed files differ now, so the note has to count two; the intact row
                // counts the same two files.
                writeFile(world, "w");
                writeFile(gameFolder() / "game.exe", "x");
            },
            texts.filesRepaired(2)},
    };
    std::filesystem::path leftover = world;
    // += adds to the file name where / would add a folder level: this gives world.pak.part, and
    // the record below becomes world.pak.part.blob.
    leftover += ".part";
    std::filesystem::path record = leftover;
    record += ".blob";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row harms a freshly repaired installation, because the row before ended with both
        // files restored.
        row.harm();
        // What a download cut short left: of no use to the installed release.
        writeFile(leftover, "kept bytes");
        // The record names the hash of other content, so the kept bytes belong to no file of the
        // installed release and both leftovers must be removed, even when nothing needs repair.
        writeFile(record, QByteArray::fromStdString(sha256Hex(QByteArrayLiteral("an older world"))));
        ASSERT_TRUE(controller->trigger("verifyGameFiles"));
        EXPECT_FALSE(controller->trigger("verifyGameFiles")) << "one check at a time";
        EXPECT_FALSE(controller->trigger("checkForUpdates")) << "no update beside a check";
        settled();
        // The outcome, then when the check ran: a second check that finds
        // the same is still seen to have run.
        ASSERT_TRUE(now().settingsNote);
        // The time changes from run to run, so only the text in front of it is compared.
        EXPECT_TRUE(now().settingsNote->startsWith(row.note + " Checked at ")) << now().settingsNote->toStdString();
        EXPECT_FALSE(now().settingsNoteIsError);
        EXPECT_EQ(now().stage, Stage::settings);
        EXPECT_EQ(readFile(world), released);
        EXPECT_EQ(readFile(gameFolder() / "game.exe"), "game program 1.0");
        EXPECT_FALSE(std::filesystem::exists(leftover));
        EXPECT_FALSE(std::filesystem::exists(record));
    }
}

TEST_F(SettingsTest, VerifyThatCannotReachTheServerSaysSo)
{
    // Forces a download: with all files intact the check would not need this blob, and the 503
    // below would go unnoticed.
    std::filesystem::remove(gameFolder() / "game.exe");
    // Blobs are addressed by the SHA-256 of their content, so the path to block is worked out from
    // the published bytes.
    server.reply(gamePath() + "blobs/" + QByteArray::fromStdString(sha256Hex(QByteArrayLiteral("game program 1.0"))),
        ScriptedReply(503));
    ASSERT_TRUE(controller->trigger("verifyGameFiles"));
    settled();
    EXPECT_EQ(now().settingsNote, texts.errorUnavailable());
    EXPECT_TRUE(now().settingsNoteIsError);
    EXPECT_EQ(now().stage, Stage::settings);
}

TEST_F(SettingsTest, OpenTheGameFolderCreatesItOrSaysItCannot)
{
    std::filesystem::remove_all(gameFolder());
    ASSERT_TRUE(controller->trigger("openGameFolder"));
    ASSERT_TRUE(waitFor([&] { return !platform->openedFolders.empty(); }));
    EXPECT_EQ(platform->openedFolders.back(), gameFolder());
    EXPECT_TRUE(std::filesystem::is_directory(gameFolder()));
    EXPECT_FALSE(now().settingsNote);

    // No file manager: the folder is fine, and the note says so rather than
    // sending the player to another one.
    platform->failOpens = true;
    ASSERT_TRUE(controller->trigger("openGameFolder"));
    // Waits for the note itself. None was shown before this press, as checked above, so it can
    // only come from the failed open.
    ASSERT_TRUE(waitFor([&] { return now().settingsNote.has_value(); }));
    EXPECT_EQ(now().settingsNote, texts.fileManagerMissing());
    EXPECT_TRUE(std::filesystem::is_directory(gameFolder()));
    // Reset so that the failure tested next has only one possible cause, the folder.
    platform->failOpens = false;

    // A game folder that can't be created.
    writeFile(root / "file", "x");
    // root/file is a plain file, so no folder can be created below it, whatever the permissions.
    writeFile(
        settingsFile(), R"({"gameFolder":")" + QByteArray::fromStdString((root / "file" / "game").string()) + "\"}");
    // The edited settings take effect only in a new controller, so the old one is disposed of and
    // released before start() is called again.
    controller->dispose();
    controller.reset();
    start();
    reach(Stage::failed); // the update could not make the folder either
    ASSERT_TRUE(controller->trigger("openSettings"));
    ASSERT_TRUE(controller->trigger("openGameFolder"));
    ASSERT_TRUE(waitFor([&] { return now().settingsNote.has_value(); }));
    EXPECT_EQ(now().settingsNote, texts.folderOpenFailed());
    EXPECT_TRUE(now().settingsNoteIsError);
}

TEST_F(SettingsTest, CheckForUpdatesWithNoNewerLauncherEndsInReady)
{
    // The first version is the launcher wanted, the second the oldest one still accepted. Both
    // equal the running 1.11.3, so the check moves on to the game, which is up to date and needs
    // no download.
    launcherRecord("1.11.3", "1.11.3");
    ASSERT_TRUE(controller->trigger("checkForUpdates"));
    reach(Stage::ready);
    settled();
    EXPECT_EQ(stages(), (Stages{Stage::settings, Stage::checking, Stage::ready}));
    EXPECT_FALSE(now().busy);
}

TEST_F(SettingsTest, CheckForUpdatesInstallsAWantedLauncherEvenWhenTriedBefore)
{
    publish("1.12.0", {{"quenrith_launcher", "new launcher"}}, "launcher");
    launcherRecord("1.12.0", "1.0.0");
    // Marks 1.12.0 as already tried. Start-up skips a wanted version marked like this, as the next
    // test shows, but a player who asks for updates gets another try.
    writeFile(platform->homeFolder / "launcher_update.txt", "1.12.0");
    ASSERT_TRUE(controller->trigger("checkForUpdates"));
    ASSERT_TRUE(waitFor([&] { return !exitCodes.empty(); }));
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    // The launcher comes first: it is replaced and the program exits before any check of the game
    // begins.
    EXPECT_EQ(stages(), (Stages{Stage::settings, Stage::updatingLauncher}));
    EXPECT_EQ(readFile(platform->programFolder / "quenrith_launcher"), "new launcher");
    EXPECT_EQ(platform->started.size(), 1u);
}

// The launcher's own update.

TEST_F(FlowTest, WantedLauncherAlreadyTriedIsSkippedAtStartUp)
{
    launcherRecord("1.12.0", "1.0.0");
    writeFile(platform->homeFolder / "launcher_update.txt", "1.12.0");
    start();
    reach(Stage::loggedOut);
    EXPECT_EQ(stages(), (Stages{Stage::loggedOut}));
    // No manifest request means the update was never attempted, which the stage alone could not
    // tell from an attempt that failed quietly.
    EXPECT_TRUE(server.requestsTo(launcherPath() + "manifests/1.12.0.json").isEmpty());
}

TEST_F(FlowTest, RequiredLauncherAlreadyTriedStopsStartUpAndUpdateNowFailsAgain)
{
    // The oldest accepted version is 2.0.0, above the running 1.11.3, so unlike a merely wanted
    // update this one cannot be skipped.
    launcherRecord("2.0.0", "2.0.0");
    writeFile(platform->homeFolder / "launcher_update.txt", "2.0.0");
    start();
    reach(Stage::launcherTooOld);
    EXPECT_EQ(stages(), (Stages{Stage::launcherTooOld}));
    EXPECT_FALSE(now().cannotReplace);
    EXPECT_FALSE(now().hasClient);
    // Gives stray requests time to arrive; checked at once, the two lists could be empty just
    // because nothing had been sent yet.
    settle(200);
    EXPECT_TRUE(server.requestsTo("/auth/worlds").isEmpty());
    EXPECT_TRUE(server.requestsTo("/devlog/feed.json").isEmpty());

    // The release record names a launcher that was never published.
    ASSERT_TRUE(controller->trigger("updateNow"));
    EXPECT_FALSE(controller->trigger("updateNow")); // the first press still runs
    // The request proves that the button tries again despite the mark in launcher_update.txt. The
    // wait after it lets the failure come through before the stage is checked.
    ASSERT_TRUE(waitFor([&] { return server.requestsTo(launcherPath() + "manifests/2.0.0.json").size() > 0; }));
    settle(300);
    EXPECT_EQ(now().stage, Stage::launcherTooOld);
    EXPECT_TRUE(exitCodes.empty());
}

TEST_F(FlowTest, RequiredLauncherIsInstalledAndRestarted)
{
    publish("2.0.0", {{"quenrith_launcher", QByteArray(100'000, 'n')}}, "launcher");
    launcherRecord("2.0.0", "2.0.0");
    start();
    ASSERT_TRUE(waitFor([&] { return !exitCodes.empty(); }));
    EXPECT_EQ(exitCodes, std::vector<int>{0});
    EXPECT_EQ(stages(), (Stages{Stage::updatingLauncher}));
    EXPECT_EQ(readFile(platform->programFolder / "quenrith_launcher"), QByteArray(100'000, 'n'));
    // Must stop the test when nothing was started, because front() on an empty list is undefined.
    ASSERT_EQ(platform->started.size(), 1u);
    EXPECT_EQ(platform->started.front().program,
        QString::fromStdString((platform->programFolder / "quenrith_launcher").string()));
    EXPECT_TRUE(shots.back().finishing);
    EXPECT_EQ(shots.back().bytesDone, 100'000);
    // Start-up went no further.
    settle(200);
    EXPECT_FALSE(now().hasClient);
}

// The download limit is the launcher's, not the game update's: its own
// update is held to it as well.
TEST_F(FlowTest, LauncherUpdateIsHeldToTheDownloadLimit)
{
    writeFile(platform->homeFolder / "settings.json", R"({"downloadLimit":0.1})");
    // At 100 KB a second these 400,000 bytes need about four seconds, so the look after one second
    // falls well inside the download.
    publish("2.0.0", {{"quenrith_launcher", QByteArray(400'000, 'n')}}, "launcher");
    launcherRecord("2.0.0", "2.0.0");
    start();
    reach(Stage::updatingLauncher);
    settle(1000);
    // 100 KB a second (and a piece beyond); without the limit all 400 KB
    // are in within a few milliseconds.
    EXPECT_LT(now().bytesDone, 300'000);
    EXPECT_TRUE(exitCodes.empty());
}

TEST_F(FlowTest, LauncherCheckThatCannotReachTheServerLetsStartUpGoOn)
{
    // Without the release record nothing is known about a newer launcher, and that must not keep
    // the player from the log-in form.
    server.reply(launcherPath() + "latest.json", ScriptedReply(503));
    start();
    reach(Stage::loggedOut);
    EXPECT_EQ(stages(), (Stages{Stage::loggedOut}));
}

} // namespace
} // namespace quenrith::testing
