/*
 * Turns launcher snapshots into English screen models and compares them, written out as text, with
 * the view expected in each situation. Builder functions make a typical signed-in, logged-out or
 * downloading snapshot, and the rows of one table change the fields their situation is about. A
 * single parameterised test runs the rows, so a new situation needs a row and no new test code.
 * Wording shared between rows lives in constants and helpers with placeholders, and an edit there
 * reaches each row that uses them.
 */
#include "l10n/app_localizations.h"
#include "model_text.h"
#include "view/build.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <functional>
#include <memory>

// Every view as the player meets it: one row per stage and situation, the
// whole view written out block by block with its texts, colours and which
// controls may be pressed.
namespace quenrith::view {
namespace {

const std::unique_ptr<AppLocalizations> english = lookupAppLocalizations(QLocale(QStringLiteral("en")));

// The usual state after a successful start: configuration, client, installed version and account
// are present. Rows that need one of them missing reset it themselves, which makes the absence
// visible in the row.
ScreenSnapshot signedIn(Stage stage)
{
    ScreenSnapshot state;
    state.stage = stage;
    state.hasConfig = true;
    state.hasClient = true;
    state.launcherVersion = QStringLiteral("1.11.3");
    // This version appears as "Up to date, version 0.9.2" on the ready view and "Game 0.9.2" in
    // the settings. Without it the settings say that the game is not installed.
    state.manifestVersion = QStringLiteral("0.9.2");
    state.accountEmail = QStringLiteral("mara@example.com");
    state.defaultGameFolder = "C:\\Users\\Mara\\AppData\\Local\\Quenrith\\Game";
    return state;
}

// All three inputs are filled in, the invite code included. A form that leaves out the invite
// field therefore does so because of its mode, and not because there was nothing to show.
ScreenSnapshot loggedOut()
{
    ScreenSnapshot state;
    state.stage = Stage::loggedOut;
    state.hasConfig = true;
    state.hasClient = true;
    state.email = QStringLiteral("mara@example.com");
    state.password = QStringLiteral("hunter22");
    state.invite = QStringLiteral("K7-INVITE");
    return state;
}

ScreenSnapshot downloading(std::int64_t done, std::int64_t total)
{
    ScreenSnapshot state = signedIn(Stage::downloading);
    // The count drawn on the screen. It may run ahead of the total: 4,000,000 of 3,600,000 bytes
    // would be 1.111, and the row for it expects a bar held at 1.000.
    state.bytesDone = done;
    // The newest count, kept level with the drawn one here. The row about the last bytes sets it
    // apart, because there the two differ.
    state.latestBytes = done;
    // A total of 0 means the size isn't known yet. The row with 0 of 0 expects an indeterminate
    // bar and both captions empty, although the file numbers below are set.
    state.bytesTotal = total;
    state.fileNumber = 2;
    state.fileCount = 5;
    return state;
}

// The snapshot is a function, so a row can name a builder directly, as the log-in row does with
// loggedOut, or adjust one in a lambda. The blocks are the complete expected list; a block too
// many fails the row just as a missing one does.
struct ViewCase {
    const char* name;
    std::function<ScreenSnapshot()> snapshot;
    ViewKind view;
    QList<QString> blocks;
};

void PrintTo(const ViewCase& row, std::ostream* out)
{
    *out << row.name;
}

// Needs no set-up of its own, since whatever a case depends on is in its parameter.
class ViewOfStage : public ::testing::TestWithParam<ViewCase> { };

// Comparing the complete list at once checks order, wording, colours and pressable controls
// together, and a failure prints both lists.
TEST_P(ViewOfStage, ShowsItsBlocksInOrder)
{
    const ScreenModel model = build(GetParam().snapshot(), *english);
    // Compared as text so that a failure names the two views instead of printing bare enum values.
    EXPECT_EQ(toString(model.view), toString(GetParam().view));
    QList<QString> shown = test::lines(model.blocks);
    // Pinned blocks are kept in a list of their own. They are added at the end with a prefix, so a
    // button that moves from one list to the other changes the expected lines.
    for (const QString& line : test::lines(model.pinned)) {
        shown.append("Pinned " + line);
    }
    EXPECT_EQ(shown, GetParam().blocks);
}

// %1: " error" and " focus" as they apply.
const QString emailField
    = QStringLiteral(R"(Field email "Email" = "mara@example.com"%1 keyboard=email enter=(disabled))");
// %1: " error", %2: " focus", %3: what Enter runs.
const QString passwordField
    = QStringLiteral(R"(Field password "Password" = "hunter22"%1 hidden%2 keyboard=plain enter=%3)");

// Disabled controls are still blocks: while the game is being prepared they stay on the screen
// without an action. A paused download doesn't use this list, because Settings and Log out can be
// pressed there.
const QList<QString> gettingReadyLinks = {
    "MainButton: Play -> (disabled)",
    "QuietLink: Settings -> (disabled)",
    "QuietLink: Log out -> (disabled)",
};

// For preparations that can't be paused, such as checking for updates. Note and progress vary,
// while the heading and the links below are fixed.
QList<QString> gettingReady(const QString& note, const QString& progress)
{
    return QList<QString>{"Heading: Getting the game ready", note, progress} + gettingReadyLinks;
}

// A download's view: the progress line has the pause link under it.
QList<QString> downloadingView(const QString& note, const QString& progress, const QString& pauseLink)
{
    // The link is a parameter because its action changes: pauseDownload while data arrives,
    // disabled when finishing up.
    return QList<QString>{"Heading: Getting the game ready", note, progress, pauseLink} + gettingReadyLinks;
}

// The usual, pressable form. The finishing row writes out its disabled form instead.
const QString pauseLink = QStringLiteral("QuietLink: Pause -> pauseDownload");

// The value is passed as text, so the row also fixes how numbers are written: 2.5 keeps its
// decimal and 5 has none. With the box off the value is still shown.
QString downloadLimitRow(const char* box, const char* value, const char* action)
{
    return QStringLiteral("NumberCheckBox %1: Limit download speed / Shared by all downloads. "
                          "[%2 MB/s] -> %3")
        .arg(QString::fromUtf8(box), QString::fromUtf8(value), QString::fromUtf8(action));
}

// The numbers in brackets are the text sizes, 15 for the title and 13 for the explanation. They
// belong to the printed line and not to the words the player reads.
QString parallelDownloadsRow(const char* box, const char* action)
{
    return QStringLiteral("CheckBox %1: Download several files at once (15) / Faster on most connections. Turn it "
                          "off if updates keep failing or slow your connection down. (secondary 13) -> %2")
        .arg(QString::fromUtf8(box), QString::fromUtf8(action));
}

// Written as a complete line with its colour, so it goes into a row's list as it stands.
const QString notYetHereNote = QStringLiteral(
    "Note(secondary): You're logged in, but installing the game doesn't work on this system yet. When it does, "
    "download the new launcher. For now you can choose where the game will go in Settings.");

// Replaces the usual request to update when the launcher can't replace itself, and tells the
// player what to do by hand.
const QString cannotReplaceNote = QStringLiteral(
    "Note(secondary): This launcher is too old to play with, and it can't update itself where it is. Move "
    "Quenrith Launcher to your Applications folder, then open it from there.");

// The last argument names each test after its row. GoogleTest needs these names to be unique and
// made of letters, digits and underscores, so a row's name can't hold spaces or dashes.
INSTANTIATE_TEST_SUITE_P(Screen, ViewOfStage,
    ::testing::Values(ViewCase{"StartUp", [] { return ScreenSnapshot{}; }, ViewKind::game,
                          gettingReady("Note(secondary): Checking for updates", "Progress: indeterminate |  | ")},
        ViewCase{"Checking", [] { return signedIn(Stage::checking); }, ViewKind::game,
            gettingReady("Note(secondary): Checking for updates", "Progress: indeterminate |  | ")},
        ViewCase{"LogIn", loggedOut, ViewKind::loginForm,
            {
                "Heading: Log in",
                emailField.arg(" focus"),
                passwordField.arg("", "", "submit"),
                "MainButton: Log in -> submit",
                "PromptLink: New here? | Create an account -> toggleRegistering",
            }},
        ViewCase{"CreateAccountWithoutInvite",
            [] {
                // No invite is required, so the typed code stays hidden. The password rule is
                // shown as a quiet hint, and the link at the bottom leads back to logging in.
                ScreenSnapshot state = loggedOut();
                state.registering = true;
                return state;
            },
            ViewKind::loginForm,
            {
                "Heading: Create account",
                emailField.arg(" focus"),
                passwordField.arg("", "", "submit"),
                "Text(secondary 14): At least 10 characters.",
                "MainButton: Create account -> submit",
                "PromptLink: Have an account? | Log in -> toggleRegistering",
            }},
        ViewCase{"CreateAccountWithInviteAfterFailure",
            [] {
                // The failure concerns the invite, so that field alone gets the mark and the
                // focus, and the password hint stays. Enter submits from the password field and
                // from the invite field, but not from the address.
                ScreenSnapshot state = loggedOut();
                state.registering = true;
                state.inviteRequired = true;
                state.authFailure = AuthFailure::invalidInvite;
                return state;
            },
            ViewKind::loginForm,
            {
                "Heading: Create account",
                emailField.arg(""),
                passwordField.arg("", "", "submit"),
                "Text(secondary 14): At least 10 characters.",
                R"(Field invite "Invite code" = "K7-INVITE" error focus keyboard=plain enter=submit)",
                "Note(error): That invite code isn't valid, or it's been used up.",
                "MainButton: Create account -> submit",
                "PromptLink: Have an account? | Log in -> toggleRegistering",
            }},
        ViewCase{"InviteNotAskedInLogInMode",
            [] {
                // A server that asks for invites changes nothing for someone logging in: the field
                // needs registering as well as inviteRequired.
                ScreenSnapshot state = loggedOut();
                state.inviteRequired = true;
                return state;
            },
            ViewKind::loginForm,
            {
                "Heading: Log in",
                emailField.arg(" focus"),
                passwordField.arg("", "", "submit"),
                "MainButton: Log in -> submit",
                "PromptLink: New here? | Create an account -> toggleRegistering",
            }},
        ViewCase{"WrongPassword",
            [] {
                // The server's answer doesn't tell which of the two is wrong, so both fields are
                // marked. The focus goes to the password, as an address is already there.
                ScreenSnapshot state = loggedOut();
                state.authFailure = AuthFailure::invalidCredentials;
                return state;
            },
            ViewKind::loginForm,
            {
                "Heading: Log in",
                emailField.arg(" error"),
                passwordField.arg(" error", " focus", "submit"),
                "Note(error): That email and password don't match.",
                "MainButton: Log in -> submit",
                "PromptLink: New here? | Create an account -> toggleRegistering",
            }},
        // A failure about one field marks that field alone and gives it the
        // focus; with no address typed yet, the address field has it.
        ViewCase{"WeakPasswordMarksThePasswordOnly",
            [] {
                // The error note takes over from the quiet hint about ten characters, so the rule
                // isn't stated twice.
                ScreenSnapshot state = loggedOut();
                state.registering = true;
                state.authFailure = AuthFailure::weakPassword;
                return state;
            },
            ViewKind::loginForm,
            {
                "Heading: Create account",
                emailField.arg(""),
                passwordField.arg(" error", " focus", "submit"),
                "Note(error): Use a password of at least 10 characters.",
                "MainButton: Create account -> submit",
                "PromptLink: Have an account? | Log in -> toggleRegistering",
            }},
        ViewCase{"BadAddressMarksTheAddressOnly",
            [] {
                // The address field carries both the mark and the focus, and the password field
                // neither, although it comes with the same form.
                ScreenSnapshot state = loggedOut();
                state.authFailure = AuthFailure::invalidEmail;
                return state;
            },
            ViewKind::loginForm,
            {
                "Heading: Log in",
                emailField.arg(" error focus"),
                passwordField.arg("", "", "submit"),
                "Note(error): That doesn't look like an email address.",
                "MainButton: Log in -> submit",
                "PromptLink: New here? | Create an account -> toggleRegistering",
            }},
        ViewCase{"FailureBeforeAnAddressWasTyped",
            [] {
                // An expired session marks both fields. With the address empty the focus goes
                // there and not to the password.
                ScreenSnapshot state = loggedOut();
                state.email.clear();
                state.authFailure = AuthFailure::sessionExpired;
                return state;
            },
            ViewKind::loginForm,
            {
                "Heading: Log in",
                R"(Field email "Email" = "" error focus keyboard=email enter=(disabled))",
                passwordField.arg(" error", "", "submit"),
                "Note(error): Please log in again.",
                "MainButton: Log in -> submit",
                "PromptLink: New here? | Create an account -> toggleRegistering",
            }},
        ViewCase{"SessionExpiredShownInForm",
            [] {
                // Busy takes away the submit action, the mode link and the focus, but the marks
                // and the message of the last failure stay. The password field's Enter is disabled
                // together with the button, or the form could be sent twice.
                ScreenSnapshot state = loggedOut();
                state.authFailure = AuthFailure::sessionExpired;
                state.busy = true;
                return state;
            },
            ViewKind::loginForm,
            {
                "Heading: Log in",
                emailField.arg(" error"),
                passwordField.arg(" error", "", "(disabled)"),
                "Note(error): Please log in again.",
                "MainButton: Log in -> (disabled)",
                "PromptLink: New here? | Create an account -> (disabled)",
            }},
        ViewCase{"DownloadSizeNotKnownYet", [] { return downloading(0, 0); }, ViewKind::game,
            downloadingView("Note(secondary): Downloading 0 of 0 MB", "Progress: indeterminate |  | ", pauseLink)},
        ViewCase{"DownloadingHalvesAwayFromZero", [] { return downloading(1'500'000, 3'500'000); }, ViewKind::game,
            downloadingView("Note(secondary): Downloading 2 of 4 MB", "Progress: 0.429 | File 2 of 5 | Measuring speed",
                pauseLink)},
        ViewCase{"Paused",
            [] {
                // The note rounds to whole megabytes, 2 of 4, but the bar uses the exact bytes:
                // 1.5 / 3.5 is 0.429 and not 0.500. While paused the caption for the speed is
                // empty, Resume takes the pause link's place, and Settings and Log out can be
                // pressed.
                ScreenSnapshot state = downloading(1'500'000, 3'500'000);
                state.paused = true;
                return state;
            },
            ViewKind::game,
            {
                "Heading: Download paused",
                "Note(secondary): Paused at 2 of 4 MB",
                "Progress: 0.429 | File 2 of 5 | ",
                "SecondaryButton: Resume -> resumeDownload",
                "MainButton: Play -> (disabled)",
                "QuietLink: Settings -> openSettings",
                "QuietLink: Log out -> logOut",
            }},
        ViewCase{"DownloadStalledWhileChecking",
            [] {
                // A speed of zero with no time left is a stall. It is reported even though files
                // are being checked, because 2,000,000 bytes are still to come.
                ScreenSnapshot state = downloading(1'000'000, 3'000'000);
                state.checkingFiles = true;
                state.estimate = SpeedEstimate{.bytesPerSecond = 0.0, .timeLeft = std::nullopt};
                return state;
            },
            ViewKind::game,
            downloadingView("Note(secondary): Downloading 1 of 3 MB",
                "Progress: 0.333 | File 2 of 5 | Waiting for data", pauseLink)},
        ViewCase{"LastBytesBeingChecked",
            [] {
                // The bar follows the drawn count, 2,900,000 / 3,000,000 = 0.967, while the newest
                // count has reached the total. The caption then speaks of checking, since there is
                // nothing left to wait for from the server.
                ScreenSnapshot state = downloading(2'900'000, 3'000'000);
                state.latestBytes = 3'000'000; // not repainted yet
                state.checkingFiles = true;
                return state;
            },
            ViewKind::game,
            downloadingView(
                "Note(secondary): Downloading 3 of 3 MB", "Progress: 0.967 | File 2 of 5 | Checking files", pauseLink)},
        ViewCase{"FinishingUp",
            [] {
                // Finishing wins over checking when both flags are set, and the pause link is
                // disabled at this point. With a file count of 0 the left caption is empty and
                // doesn't read "File 2 of 0".
                ScreenSnapshot state = downloading(3'000'000, 3'000'000);
                state.checkingFiles = true;
                state.finishing = true;
                state.fileCount = 0;
                return state;
            },
            ViewKind::game,
            downloadingView("Note(secondary): Downloading 3 of 3 MB", "Progress: 1.000 |  | Finishing up",
                "QuietLink: Pause -> (disabled)")},
        ViewCase{"ShownCountAheadOfANewTotal", [] { return downloading(4'000'000, 3'600'000); }, ViewKind::game,
            downloadingView("Note(secondary): Downloading 4 of 4 MB", "Progress: 1.000 | File 2 of 5 | Measuring speed",
                pauseLink)},
        ViewCase{"Ready",
            [] {
                // A code with no uses left is still shown and can be copied; the line below it
                // says "0 left". Rows without an invite leave out all three of its lines.
                ScreenSnapshot state = signedIn(Stage::ready);
                state.myInvite = MyInvite{.code = QStringLiteral("MARA-3F9Q"), .usesLeft = 0};
                return state;
            },
            ViewKind::game,
            {
                "Heading: Ready to play",
                "Note(goodNews): Up to date, version 0.9.2",
                "MainButton: Play -> play",
                "Text(secondary 14): Your invite code:",
                "CopyLine: MARA-3F9Q (Copy invite code / Copied)",
                "Text(secondary 14): 0 left",
                "Text(secondary 14): Logged in as mara@example.com",
                "QuietLink: Settings -> openSettings",
                "QuietLink: Log out -> logOut",
            }},
        ViewCase{"PlayRunning",
            [] {
                // Without an account address the "Logged in as" line is dropped altogether. Busy
                // disables Play here but not Settings or Log out.
                ScreenSnapshot state = signedIn(Stage::ready);
                state.accountEmail.reset();
                state.busy = true;
                return state;
            },
            ViewKind::game,
            {
                "Heading: Ready to play",
                "Note(goodNews): Up to date, version 0.9.2",
                "MainButton: Play -> (disabled)",
                "QuietLink: Settings -> openSettings",
                "QuietLink: Log out -> logOut",
            }},
        ViewCase{"SettingsWithDefaultFolderNothingInstalled",
            [] {
                // With no installed version there is nothing to verify, so that link is disabled,
                // while the folder itself can still be opened. The folder in use is the default
                // one, so no link offers to go back to it. The download options show their
                // defaults: parallel on, limit off at 5.
                ScreenSnapshot state = signedIn(Stage::settings);
                state.manifestVersion.reset();
                return state;
            },
            ViewKind::settings,
            {
                "Heading: Settings",
                "Text(secondary 14): Game folder",
                R"(Text(primary 15 selectable): C:\Users\Mara\AppData\Local\Quenrith\Game)",
                "SecondaryButton: Change folder -> changeFolder",
                "QuietLink: Open the game folder -> openGameFolder",
                "QuietLink: Verify game files -> (disabled)",
                parallelDownloadsRow("on", "setParallelDownloads"),
                downloadLimitRow("off", "5", "setDownloadLimit"),
                "SecondaryButton: Check for updates -> checkForUpdates",
                "Text(secondary 14): Launcher 1.11.3 | Game not installed",
                "Pinned MainButton: Back -> back",
            }},
        ViewCase{"SettingsDefaultFolderWrittenOtherwise",
            [] {
                // The same folder as the default, written with other case, forward slashes and a
                // trailing slash. It must count as the default, so the link to go back to it is
                // missing, but the path is shown just as it was written.
                ScreenSnapshot state = signedIn(Stage::settings);
                state.settings = LauncherSettings("c:/users/mara/appdata/local/quenrith/game/", true, 2.5);
                // Without the error flag the note appears in the good-news colour.
                state.settingsNote = QStringLiteral("That's already the game folder.");
                return state;
            },
            ViewKind::settings,
            {
                "Heading: Settings",
                "Text(secondary 14): Game folder",
                "Text(primary 15 selectable): c:/users/mara/appdata/local/quenrith/game/",
                "SecondaryButton: Change folder -> changeFolder",
                "QuietLink: Open the game folder -> openGameFolder",
                "QuietLink: Verify game files -> verifyGameFiles",
                parallelDownloadsRow("on", "setParallelDownloads"),
                downloadLimitRow("on", "2.5", "setDownloadLimit"),
                "Note(goodNews): That's already the game folder.",
                "SecondaryButton: Check for updates -> checkForUpdates",
                "Text(secondary 14): Launcher 1.11.3 | Game 0.9.2",
                "Pinned MainButton: Back -> back",
            }},
        ViewCase{"SettingsOverAPausedDownload",
            [] {
                // Settings opened over a download: the version line reports the pause although a
                // version is known, and verifying is disabled because the files are still being
                // changed.
                ScreenSnapshot state = signedIn(Stage::settings);
                state.stageBeforeSettings = Stage::downloading;
                return state;
            },
            ViewKind::settings,
            {
                "Heading: Settings",
                "Text(secondary 14): Game folder",
                R"(Text(primary 15 selectable): C:\Users\Mara\AppData\Local\Quenrith\Game)",
                "SecondaryButton: Change folder -> changeFolder",
                "QuietLink: Open the game folder -> openGameFolder",
                "QuietLink: Verify game files -> (disabled)",
                parallelDownloadsRow("on", "setParallelDownloads"),
                downloadLimitRow("off", "5", "setDownloadLimit"),
                "SecondaryButton: Check for updates -> checkForUpdates",
                "Text(secondary 14): Launcher 1.11.3 | Game download paused",
                "Pinned MainButton: Back -> back",
            }},
        ViewCase{"SettingsOwnFolderWithErrorWhileBusy",
            [] {
                // A folder other than the default brings in the extra link "Use the default
                // folder". Leaving out the limit means none is set, so its box is off.
                ScreenSnapshot state = signedIn(Stage::settings);
                state.settings = LauncherSettings("D:\\Games\\Korvessan", false);
                state.settingsNote = QStringLiteral("The game folder can't be opened. Choose another folder.");
                state.settingsNoteIsError = true;
                // Busy disables each control of the view, Back included, so the player can't leave
                // in the middle of a folder change.
                state.busy = true;
                return state;
            },
            ViewKind::settings,
            {
                "Heading: Settings",
                "Text(secondary 14): Game folder",
                R"(Text(primary 15 selectable): D:\Games\Korvessan)",
                "SecondaryButton: Change folder -> (disabled)",
                "QuietLink: Use the default folder -> (disabled)",
                "QuietLink: Open the game folder -> (disabled)",
                "QuietLink: Verify game files -> (disabled)",
                parallelDownloadsRow("off", "(disabled)"),
                downloadLimitRow("off", "5", "(disabled)"),
                "Note(error): The game folder can't be opened. Choose another folder.",
                "SecondaryButton: Check for updates -> (disabled)",
                "Text(secondary 14): Launcher 1.11.3 | Game 0.9.2",
                "Pinned MainButton: Back -> (disabled)",
            }},
        ViewCase{"FailedBeforeStartUpMadeTheClient",
            [] {
                // hasClient stays false, and with no client there is no Settings link. Trying
                // again is the one thing on offer.
                ScreenSnapshot state;
                state.stage = Stage::failed;
                state.hasConfig = true;
                return state;
            },
            ViewKind::failed,
            {
                "Heading: Can't connect",
                "Note(error): The server can't be reached.",
                "SecondaryButton: Try again -> resume",
            }},
        ViewCase{"FailedUpdateOffersSettings",
            [] {
                // With a client present, Settings joins the retry button. The heading stays the
                // general one even though the note is about a signature.
                ScreenSnapshot state = signedIn(Stage::failed);
                state.patchFailure = PatchFailure::unsigned_;
                return state;
            },
            ViewKind::failed,
            {
                "Heading: Can't connect",
                "Note(error): This update isn't signed by the developer, so it wasn't installed. Try again later.",
                "SecondaryButton: Try again -> resume",
                "QuietLink: Settings -> openSettings",
            }},
        ViewCase{"TryAgainShowsItIsWorking",
            [] {
                // Retrying alone changes the label and disables the button, without the busy flag.
                // A later row covers busy without retrying, where the label keeps its usual words.
                ScreenSnapshot state = signedIn(Stage::failed);
                state.authFailure = AuthFailure::unavailable;
                state.retrying = true;
                return state;
            },
            ViewKind::failed,
            {
                "Heading: Can't connect",
                "Note(error): The server can't be reached.",
                "SecondaryButton: Trying again -> (disabled)",
                "QuietLink: Settings -> openSettings",
            }},
        // An older release on the server is refused without blaming the
        // connection; with the installed game at hand it stays playable.
        ViewCase{"OlderReleaseOnTheServer",
            [] {
                // Has a heading of its own, because "Can't connect" would be untrue: the server
                // did answer.
                ScreenSnapshot state = signedIn(Stage::failed);
                state.patchFailure = PatchFailure::olderRelease;
                return state;
            },
            ViewKind::failed,
            {
                "Heading: Update server behind",
                "Note(error): The update server offers an older version than the one installed, so it wasn't "
                "installed. Try again later.",
                "SecondaryButton: Try again -> resume",
                "QuietLink: Settings -> openSettings",
            }},
        ViewCase{"NewerReleaseOfferedInsteadOfPlay",
            [] {
                // The offer replaces heading, note and main button together. Play is gone, not
                // merely disabled, and the note names the offered version, not the installed one.
                ScreenSnapshot state = signedIn(Stage::ready);
                state.offeredVersion = QStringLiteral("0.9.3");
                return state;
            },
            ViewKind::game,
            {
                "Heading: Update available",
                "Note(goodNews): Version 0.9.3 is out.",
                "MainButton: Update -> updateGame",
                "Text(secondary 14): Logged in as mara@example.com",
                "QuietLink: Settings -> openSettings",
                "QuietLink: Log out -> logOut",
            }},
        ViewCase{"ReadyWhileTheServerIsBehind",
            [] {
                // The notice comes in addition to the usual ready view: the installed version
                // still counts as up to date and Play can be pressed.
                ScreenSnapshot state = signedIn(Stage::ready);
                state.serverBehind = true;
                return state;
            },
            ViewKind::game,
            {
                "Heading: Ready to play",
                "Note(goodNews): Up to date, version 0.9.2",
                "Note(secondary): The update server offers an older version, so yours stays.",
                "MainButton: Play -> play",
                "Text(secondary 14): Logged in as mara@example.com",
                "QuietLink: Settings -> openSettings",
                "QuietLink: Log out -> logOut",
            }},
        ViewCase{"FailedOnAFullDiskPointsAtTheDisk",
            [] {
                // The heading speaks of installing, not connecting, so the player looks at the
                // disk. The missing 2.5 MB is told as 3 MB, which is enough to free.
                ScreenSnapshot state = signedIn(Stage::failed);
                state.patchFailure = PatchFailure::noSpace;
                state.patchMissingBytes = 2'500'000;
                return state;
            },
            ViewKind::failed,
            {
                "Heading: Can't install the game",
                "Note(error): There isn't enough free space for the game. Free up 3 MB and try again.",
                "SecondaryButton: Try again -> resume",
                "QuietLink: Settings -> openSettings",
            }},
        ViewCase{"FailedOnAFolderThatCannotBeWritten",
            [] {
                // The message sends the player to Settings, so the link to it has to be in this
                // view.
                ScreenSnapshot state = signedIn(Stage::failed);
                state.patchFailure = PatchFailure::notWritable;
                return state;
            },
            ViewKind::failed,
            {
                "Heading: Can't install the game",
                "Note(error): The game folder can't be written to. Choose another folder in Settings.",
                "SecondaryButton: Try again -> resume",
                "QuietLink: Settings -> openSettings",
            }},
        ViewCase{"FailedOnReleaseKeysThatCannotBeConfirmed",
            [] {
                // A clock that is wrong can make current keys look out of date, which is why the
                // message mentions date and time. The heading is the one used for the other
                // install failures.
                ScreenSnapshot state = signedIn(Stage::failed);
                state.patchFailure = PatchFailure::keysUnconfirmed;
                return state;
            },
            ViewKind::failed,
            {
                "Heading: Can't install the game",
                "Note(error): The developer's release keys couldn't be confirmed as current, so nothing was "
                "installed. Check that your computer's date and time are right, then try again.",
                "SecondaryButton: Try again -> resume",
                "QuietLink: Settings -> openSettings",
            }},
        ViewCase{"RetryRunning",
            [] {
                // Something is running, but it isn't a retry the player asked for: the button is
                // disabled and still reads "Try again".
                ScreenSnapshot state = signedIn(Stage::failed);
                state.authFailure = AuthFailure::unavailable;
                state.busy = true;
                return state;
            },
            ViewKind::failed,
            {
                "Heading: Can't connect",
                "Note(error): The server can't be reached.",
                "SecondaryButton: Try again -> (disabled)",
                "QuietLink: Settings -> openSettings",
            }},
        ViewCase{"LauncherTooOldCannotReplace",
            [] {
                // No button is shown, since the launcher couldn't carry out the update; the note
                // is all the view has to offer.
                ScreenSnapshot state;
                state.stage = Stage::launcherTooOld;
                state.cannotReplace = true;
                return state;
            },
            ViewKind::launcherTooOld,
            {
                "Heading: Update needed",
                cannotReplaceNote,
            }},
        ViewCase{"LauncherTooOld",
            [] {
                // The same stage without the flag offers the update. No configuration or client is
                // set, so the view must manage without them.
                ScreenSnapshot state;
                state.stage = Stage::launcherTooOld;
                return state;
            },
            ViewKind::launcherTooOld,
            {
                "Heading: Update needed",
                "Note(secondary): This launcher is too old to play with. Update it to carry on.",
                "MainButton: Update now -> updateNow",
            }},
        ViewCase{"UpdatingLauncher",
            [] {
                // Borrowed from the download builder, then moved to the launcher's own stage.
                // 7,499,999 bytes round down to 7 MB and 12,500,000 up to 13, while the bar shows
                // 0.600. There is no pause link and no Play button.
                ScreenSnapshot state = downloading(7'499'999, 12'500'000);
                state.stage = Stage::updatingLauncher;
                state.fileNumber = 1;
                state.fileCount = 1;
                return state;
            },
            ViewKind::launcherUpdate,
            {
                "Heading: Updating the launcher",
                "Note(secondary): Downloading 7 of 13 MB",
                "Progress: 0.600 | File 1 of 1 | Measuring speed",
                "Note(secondary): The launcher restarts by itself when it's done.",
            }},
        ViewCase{"NotYetHere", [] { return signedIn(Stage::notYetHere); }, ViewKind::notYetHere,
            {
                "Heading: Not ready on this system yet",
                notYetHereNote,
                "Text(secondary 14): Logged in as mara@example.com",
                "QuietLink: Settings -> openSettings",
                "QuietLink: Log out -> logOut",
            }}),
    [](const ::testing::TestParamInfo<ViewCase>& info) { return info.param.name; });

} // namespace
} // namespace quenrith::view
