/*
 * Puts the launcher's messages into English by overriding the text methods of AppLocalizations.
 * Most methods return a fixed literal; the rest join the caller's names, counts and finished
 * strings into a phrase. Whole numbers mostly come out as plain digits, while patchNoSpace,
 * allFilesIntact and filesRepaired group thousands with commas. downloadSpeed runs its fraction
 * through formatOneDecimal, which takes the shortest decimal text, rounds it digit by digit,
 * groups the whole part and puts the sign back. Nothing here reads the system locale or keeps
 * state, so calls can come in any order.
 */
#include "l10n/app_localizations_en.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace quenrith {

namespace {

// Plain digits without separators, so 1234 gives "1234" and -5 gives "-5". Texts that should read
// "1,234" use groupThousands instead.
QString number(std::int64_t value)
{
    return QString::number(value);
}

// Rounds the decimal digits of a non-negative number, written in fixed
// notation, to one place after the point, halves away from zero. Working
// on the shortest text that reads back as the same double rounds 0.15 to
// 0.2 as a person would, although the double itself lies just below 0.15.
std::string roundToOneDecimal(const std::string& fixed)
{
    // A whole number arrives without a point: "5" has no fraction, so tenth is 0 and the result is
    // "5.0".
    const std::size_t point = fixed.find('.');
    std::string whole = point == std::string::npos ? fixed : fixed.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string() : fixed.substr(point + 1);
    int tenth = fraction.empty() ? 0 : fraction[0] - '0';
    // The second decimal alone decides, since what follows it can't move the value across the
    // half: 0.149 has a 4 there and stays 0.1, 0.15 has a 5 and goes to 0.2.
    const bool roundUp = fraction.size() > 1 && fraction[1] >= '5';
    // The increment runs only when rounding up, because && stops before it otherwise. A tenth of 9
    // becomes 10 and has to carry into the whole part.
    if (roundUp && ++tenth == 10) {
        tenth = 0;
        // The index is signed so that it can reach -1 when the whole part is all nines. With
        // 1299.95 the loop turns "1299" into "1200" and stops on the 2, which becomes 3, giving
        // "1300.0".
        int i = static_cast<int>(whole.size()) - 1;
        for (; i >= 0 && whole[static_cast<std::size_t>(i)] == '9'; --i) {
            whole[static_cast<std::size_t>(i)] = '0';
        }
        // Nothing but nines: 99.95 has left "00" here and needs a new leading digit, giving
        // "100.0".
        if (i < 0) {
            whole.insert(whole.begin(), '1');
        } else {
            ++whole[static_cast<std::size_t>(i)];
        }
    }
    // The point is written even for whole numbers; formatOneDecimal relies on finding it.
    return whole + '.' + static_cast<char>('0' + tenth);
}

// Puts commas between groups of three, counted from the right: "1234567" becomes "1,234,567". It
// counts characters without looking at them, so callers must pass bare digits, with no sign or
// point. Empty input gives empty output.
std::string groupThousands(const std::string& digits)
{
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come, this one included, are a multiple of
        // three. The test on i keeps "123" from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return grouped;
}

// English decimal pattern with exactly one decimal: 1234.56 -> "1,234.6".
QString formatOneDecimal(double value)
{
    // Infinity and NaN have no digits to round: to_chars would write letters, which the digit
    // arithmetic in roundToOneDecimal can't handle. They come back as Qt's own text, such as
    // "inf".
    if (!std::isfinite(value)) {
        return QString::number(value);
    }
    // Fixed notation gets long at both ends of the range: the largest double has 309 digits before
    // the point, and the tiniest need more than 320 characters. Both fit.
    char buffer[400];
    // Without a precision, to_chars writes the fewest digits that read back as the same double,
    // which is the form roundToOneDecimal expects. The sign comes off first because that function
    // handles only digits and a point.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::fixed);
    // If the text didn't fit, Qt does the rounding; this path also gives one decimal, but no
    // commas.
    if (error != std::errc()) {
        return QString::number(value, 'f', 1);
    }
    const std::string rounded = roundToOneDecimal(std::string(buffer, end));
    const std::size_t point = rounded.find('.');
    // Tested after rounding, so -0.04, which rounds to "0.0", loses its minus sign, while -0.05
    // becomes "-0.1".
    const bool zero = rounded.find_first_not_of("0.") == std::string::npos;
    const std::string sign = std::signbit(value) && !zero ? "-" : "";
    // Only the digits before the point are grouped; the last piece starts with the point itself.
    // -1234.56 gives "-1,234.6".
    return QString::fromStdString(sign + groupThousands(rounded.substr(0, point)) + rounded.substr(point));
}

} // namespace

// The name is moved on to the base class. The texts below don't depend on it, so another name
// doesn't change the wording.
AppLocalizationsEn::AppLocalizationsEn(QString localeName)
    : AppLocalizations(std::move(localeName))
{
}

// Page frame and panels.
QString AppLocalizationsEn::appTitle() const
{
    return QStringLiteral("KORVESSAN");
}
QString AppLocalizationsEn::tagline() const
{
    return QStringLiteral("Your job is your class");
}
QString AppLocalizationsEn::launcherVersionLine(QString version) const
{
    return QStringLiteral("Launcher ") + version;
}
QString AppLocalizationsEn::charactersTitle() const
{
    return QStringLiteral("Your characters");
}
QString AppLocalizationsEn::noCharacters() const
{
    return QStringLiteral("No characters yet. You make them in the game.");
}
QString AppLocalizationsEn::characterOnline() const
{
    return QStringLiteral("Online");
}
QString AppLocalizationsEn::characterNotMade() const
{
    return QStringLiteral("Still to be made");
}
QString AppLocalizationsEn::friendsTitle() const
{
    return QStringLiteral("Friends");
}
QString AppLocalizationsEn::noFriends() const
{
    return QStringLiteral("No friends yet. You add them in the game.");
}
QString AppLocalizationsEn::newsTitle() const
{
    return QStringLiteral("From the devlog");
}
QString AppLocalizationsEn::newerPosts() const
{
    return QStringLiteral("Newer posts");
}
QString AppLocalizationsEn::olderPosts() const
{
    return QStringLiteral("Older posts");
}
QString AppLocalizationsEn::copyInviteCode() const
{
    return QStringLiteral("Copy invite code");
}
QString AppLocalizationsEn::copied() const
{
    return QStringLiteral("Copied");
}

// Login form.
QString AppLocalizationsEn::logIn() const
{
    return QStringLiteral("Log in");
}
QString AppLocalizationsEn::createAccount() const
{
    return QStringLiteral("Create account");
}
QString AppLocalizationsEn::emailLabel() const
{
    return QStringLiteral("Email");
}
QString AppLocalizationsEn::passwordLabel() const
{
    return QStringLiteral("Password");
}
QString AppLocalizationsEn::inviteCodeLabel() const
{
    return QStringLiteral("Invite code");
}
QString AppLocalizationsEn::newHere() const
{
    return QStringLiteral("New here?");
}
QString AppLocalizationsEn::createAnAccount() const
{
    return QStringLiteral("Create an account");
}
QString AppLocalizationsEn::haveAnAccount() const
{
    return QStringLiteral("Have an account?");
}

// Game view and progress line.
QString AppLocalizationsEn::readyToPlay() const
{
    return QStringLiteral("Ready to play");
}
QString AppLocalizationsEn::gettingTheGameReady() const
{
    return QStringLiteral("Getting the game ready");
}
QString AppLocalizationsEn::checkingForUpdates() const
{
    return QStringLiteral("Checking for updates");
}
QString AppLocalizationsEn::play() const
{
    return QStringLiteral("Play");
}
QString AppLocalizationsEn::yourInviteCode() const
{
    return QStringLiteral("Your invite code:");
}
QString AppLocalizationsEn::logOut() const
{
    return QStringLiteral("Log out");
}
QString AppLocalizationsEn::measuringSpeed() const
{
    return QStringLiteral("Measuring speed");
}
QString AppLocalizationsEn::waitingForData() const
{
    return QStringLiteral("Waiting for data");
}
QString AppLocalizationsEn::checkingFiles() const
{
    return QStringLiteral("Checking files");
}
QString AppLocalizationsEn::finishingUp() const
{
    return QStringLiteral("Finishing up");
}
QString AppLocalizationsEn::pauseDownload() const
{
    return QStringLiteral("Pause");
}
QString AppLocalizationsEn::resumeDownload() const
{
    return QStringLiteral("Resume");
}
QString AppLocalizationsEn::paused() const
{
    return QStringLiteral("Paused");
}
QString AppLocalizationsEn::downloadPausedTitle() const
{
    return QStringLiteral("Download paused");
}
// States the same minimum as errorWeakPassword. The 10 is written out in both texts, so a new
// minimum means changing both.
QString AppLocalizationsEn::passwordRule() const
{
    return QStringLiteral("At least 10 characters.");
}
QString AppLocalizationsEn::downloadPaused() const
{
    return QStringLiteral("download paused");
}
// "The path above" ties this text to the layout: it makes sense only where the folder's path is
// shown above it.
QString AppLocalizationsEn::fileManagerMissing() const
{
    return QStringLiteral("No file manager could show the game folder. It's the path above.");
}
QString AppLocalizationsEn::pausedAt(std::int64_t megabytesDone, std::int64_t megabytesTotal) const
{
    // Each arg call fills the lowest-numbered marker left, so the order of the calls matters: 120
    // and 900 give "Paused at 120 of 900 MB".
    return QStringLiteral("Paused at %1 of %2 MB").arg(megabytesDone).arg(megabytesTotal);
}
QString AppLocalizationsEn::checkedAt(QString time) const
{
    return QStringLiteral("Checked at %1.").arg(time);
}
QString AppLocalizationsEn::patchOlderRelease() const
{
    // Adjacent literals are joined at compile time, so the space at the end of the first piece is
    // what keeps "wasn't" and "installed" apart.
    return QStringLiteral("The update server offers an older version than the one installed, so it wasn't "
                          "installed. Try again later.");
}
QString AppLocalizationsEn::serverBehindTitle() const
{
    return QStringLiteral("Update server behind");
}
QString AppLocalizationsEn::serverBehindNote() const
{
    return QStringLiteral("The update server offers an older version, so yours stays.");
}
QString AppLocalizationsEn::offlineRetrying() const
{
    return QStringLiteral("Offline \u2014 retrying");
}
QString AppLocalizationsEn::tryingAgain() const
{
    return QStringLiteral("Trying again");
}
QString AppLocalizationsEn::updateAvailableTitle() const
{
    return QStringLiteral("Update available");
}
QString AppLocalizationsEn::updateGame() const
{
    return QStringLiteral("Update");
}
QString AppLocalizationsEn::updateOffered(QString version) const
{
    return QStringLiteral("Version %1 is out.").arg(version);
}
QString AppLocalizationsEn::pickFolderTitle() const
{
    return QStringLiteral("Choose the game folder");
}
QString AppLocalizationsEn::pickFolderPath() const
{
    return QStringLiteral("Folder");
}
QString AppLocalizationsEn::newFolder() const
{
    return QStringLiteral("New folder");
}
QString AppLocalizationsEn::upOneFolder() const
{
    return QStringLiteral("Up one folder");
}
QString AppLocalizationsEn::cancel() const
{
    return QStringLiteral("Cancel");
}

// Settings view and its notes.
QString AppLocalizationsEn::settings() const
{
    return QStringLiteral("Settings");
}
QString AppLocalizationsEn::gameFolder() const
{
    return QStringLiteral("Game folder");
}
QString AppLocalizationsEn::changeFolder() const
{
    return QStringLiteral("Change folder");
}
QString AppLocalizationsEn::useDefaultFolder() const
{
    return QStringLiteral("Use the default folder");
}
QString AppLocalizationsEn::openGameFolder() const
{
    return QStringLiteral("Open the game folder");
}
QString AppLocalizationsEn::parallelDownloadsTitle() const
{
    return QStringLiteral("Download several files at once");
}
QString AppLocalizationsEn::downloadLimitTitle() const
{
    return QStringLiteral("Limit download speed");
}
QString AppLocalizationsEn::downloadLimitExplanation() const
{
    return QStringLiteral("Shared by all downloads.");
}
// downloadSpeed has the same unit written into its own text, so a change here must be made there
// too.
QString AppLocalizationsEn::downloadLimitUnit() const
{
    return QStringLiteral("MB/s");
}
QString AppLocalizationsEn::downloadLimitInvalid() const
{
    // The limits are part of the text and not passed in, so they have to be kept in step with the
    // range the speed field accepts.
    return QStringLiteral("Enter a speed from 0.1 to 10,000 MB/s.");
}
QString AppLocalizationsEn::verifyGameFiles() const
{
    return QStringLiteral("Verify game files");
}
QString AppLocalizationsEn::verifyingGameFiles() const
{
    // The ellipsis is a single non-ASCII character in the source, so the file must be saved and
    // compiled as UTF-8.
    return QStringLiteral("Checking every game file…");
}
QString AppLocalizationsEn::parallelDownloadsExplanation() const
{
    return QStringLiteral(
        "Faster on most connections. Turn it off if updates keep failing or slow your connection down.");
}
QString AppLocalizationsEn::checkForUpdates() const
{
    return QStringLiteral("Check for updates");
}
QString AppLocalizationsEn::notInstalled() const
{
    return QStringLiteral("not installed");
}
QString AppLocalizationsEn::back() const
{
    return QStringLiteral("Back");
}
QString AppLocalizationsEn::folderAlreadyCurrent() const
{
    return QStringLiteral("That's already the game folder.");
}
QString AppLocalizationsEn::folderNotEmpty() const
{
    return QStringLiteral("That folder already has files in it. Choose an empty folder or make a new one.");
}
QString AppLocalizationsEn::folderInsideLauncher() const
{
    return QStringLiteral("The game can't go in the launcher's own folders. Choose another folder.");
}
QString AppLocalizationsEn::folderNotWritable() const
{
    return QStringLiteral("The launcher can't use that folder. Choose a folder on a drive of this computer.");
}
QString AppLocalizationsEn::folderUnsupported() const
{
    return QStringLiteral(
        "That folder can't be used. Choose a folder on a drive of this computer, without a comma in its name.");
}
QString AppLocalizationsEn::folderOpenFailed() const
{
    return QStringLiteral("The game folder can't be opened. Choose another folder.");
}
QString AppLocalizationsEn::settingSaveFailed() const
{
    return QStringLiteral("The launcher couldn't save that setting. Try again.");
}

// Other stages.
QString AppLocalizationsEn::notYetHereTitle() const
{
    return QStringLiteral("Not ready on this system yet");
}
QString AppLocalizationsEn::notYetHereNote() const
{
    // Points to the Settings view by the title that settings() returns; renaming it there means
    // changing this text and patchNotWritable too.
    return QStringLiteral("You're logged in, but installing the game doesn't work on this system yet. When it does, "
                          "download the new launcher. For now you can choose where the game will go in Settings.");
}
QString AppLocalizationsEn::updateNeededTitle() const
{
    return QStringLiteral("Update needed");
}
QString AppLocalizationsEn::launcherTooOldNote() const
{
    return QStringLiteral("This launcher is too old to play with. Update it to carry on.");
}
QString AppLocalizationsEn::launcherTooOldCannotUpdateNote() const
{
    return QStringLiteral("This launcher is too old to play with, and it can't update itself where it is. Move "
                          "Quenrith Launcher to your Applications folder, then open it from there.");
}
QString AppLocalizationsEn::updateNow() const
{
    return QStringLiteral("Update now");
}
QString AppLocalizationsEn::updatingLauncherTitle() const
{
    return QStringLiteral("Updating the launcher");
}
QString AppLocalizationsEn::updatingLauncherNote() const
{
    return QStringLiteral("The launcher restarts by itself when it's done.");
}
QString AppLocalizationsEn::cannotConnectTitle() const
{
    return QStringLiteral("Can't connect");
}
QString AppLocalizationsEn::cannotInstallTitle() const
{
    return QStringLiteral("Can't install the game");
}
QString AppLocalizationsEn::tryAgain() const
{
    return QStringLiteral("Try again");
}

// Failure messages.
QString AppLocalizationsEn::errorInvalidCredentials() const
{
    return QStringLiteral("That email and password don't match.");
}
QString AppLocalizationsEn::errorInvalidEmail() const
{
    return QStringLiteral("That doesn't look like an email address.");
}
QString AppLocalizationsEn::errorWeakPassword() const
{
    return QStringLiteral("Use a password of at least 10 characters.");
}
QString AppLocalizationsEn::errorEmailTaken() const
{
    return QStringLiteral("That email already has an account.");
}
QString AppLocalizationsEn::errorInvalidInvite() const
{
    return QStringLiteral("That invite code isn't valid, or it's been used up.");
}
QString AppLocalizationsEn::errorTooManyAttempts() const
{
    // The wait is written into the text, so it must match the one in force; errorSlowDown names no
    // time.
    return QStringLiteral("Too many tries. Wait 15 minutes and try again.");
}
QString AppLocalizationsEn::errorSlowDown() const
{
    return QStringLiteral("Too many tries from this connection. Wait a while and try again.");
}
QString AppLocalizationsEn::errorSessionExpired() const
{
    return QStringLiteral("Please log in again.");
}
QString AppLocalizationsEn::errorUnavailable() const
{
    return QStringLiteral("The server can't be reached.");
}
QString AppLocalizationsEn::patchUnauthorised() const
{
    return QStringLiteral("Your login wasn't accepted. Log in again.");
}
QString AppLocalizationsEn::patchCorrupt() const
{
    return QStringLiteral("A download kept coming through damaged.");
}
QString AppLocalizationsEn::patchUnsigned() const
{
    return QStringLiteral("This update isn't signed by the developer, so it wasn't installed. Try again later.");
}
QString AppLocalizationsEn::patchNotWritable() const
{
    return QStringLiteral("The game folder can't be written to. Choose another folder in Settings.");
}
QString AppLocalizationsEn::patchKeysUnconfirmed() const
{
    return QStringLiteral("The developer's release keys couldn't be confirmed as current, so nothing was installed. "
                          "Check that your computer's date and time are right, then try again.");
}

// Parameterised texts.
QString AppLocalizationsEn::loggedInAs(QString email) const
{
    return QStringLiteral("Logged in as ") + email;
}
QString AppLocalizationsEn::invitesLeft(std::int64_t usesLeft) const
{
    return number(usesLeft) + QStringLiteral(" left");
}
QString AppLocalizationsEn::downloadFiles(std::int64_t fileNumber, std::int64_t fileCount) const
{
    return QStringLiteral("File ") + number(fileNumber) + QStringLiteral(" of ") + number(fileCount);
}
QString AppLocalizationsEn::downloadRate(QString speed, QString timeLeft) const
{
    // Both parts arrive finished, for example from downloadSpeed and timeLeftMinutes: "3.5 MB/s |
    // 4 min left". The separator is written even if one of them is empty.
    return speed + QStringLiteral(" | ") + timeLeft;
}
QString AppLocalizationsEn::timeLeftHours(std::int64_t hours, std::int64_t minutes) const
{
    // The caller splits the time and nothing is carried over: 1 and 90 would read "1 h 90 min
    // left". For 2 and 0 this gives "2 h 0 min left", where timeLeftHoursOnly gives "2 h left".
    return number(hours) + QStringLiteral(" h ") + number(minutes) + QStringLiteral(" min left");
}
QString AppLocalizationsEn::timeLeftHoursOnly(std::int64_t hours) const
{
    return number(hours) + QStringLiteral(" h left");
}
QString AppLocalizationsEn::timeLeftMinutes(std::int64_t minutes) const
{
    return number(minutes) + QStringLiteral(" min left");
}
QString AppLocalizationsEn::timeLeftSeconds(std::int64_t seconds) const
{
    return number(seconds) + QStringLiteral(" s left");
}
QString AppLocalizationsEn::downloadSpeedKilobytes(std::int64_t kilobytesPerSecond) const
{
    return number(kilobytesPerSecond) + QStringLiteral(" KB/s");
}
QString AppLocalizationsEn::downloadSpeed(double megabytesPerSecond) const
{
    // A finite rate gets exactly one decimal: 12 gives "12.0 MB/s" and 0.04 gives "0.0 MB/s", so
    // very slow rates need downloadSpeedKilobytes to show a figure.
    return formatOneDecimal(megabytesPerSecond) + QStringLiteral(" MB/s");
}
QString AppLocalizationsEn::downloading(std::int64_t megabytesDone, std::int64_t megabytesTotal) const
{
    return QStringLiteral("Downloading ") + number(megabytesDone) + QStringLiteral(" of ") + number(megabytesTotal)
        + QStringLiteral(" MB");
}
QString AppLocalizationsEn::patchNoSpace(std::int64_t megabytesMissing) const
{
    // The number is grouped before it goes into the text, so 12345 reads "Free up 12,345 MB". It
    // must not be negative, since groupThousands would count the sign as a digit.
    return QStringLiteral("There isn't enough free space for the game. Free up %1 MB and try again.")
        .arg(QString::fromStdString(groupThousands(std::to_string(megabytesMissing))));
}
QString AppLocalizationsEn::ready(QString gameVersion) const
{
    return QStringLiteral("Up to date, version ") + gameVersion;
}
QString AppLocalizationsEn::settingsVersions(QString launcherVersion, QString gameVersion) const
{
    return QStringLiteral("Launcher ") + launcherVersion + QStringLiteral(" | Game ") + gameVersion;
}
QString AppLocalizationsEn::friendsOnline(std::int64_t count) const
{
    return number(count) + QStringLiteral(" online");
}
QString AppLocalizationsEn::characterLine(QString baseClass, QString professionName, std::int64_t level) const
{
    // Joined with + so that a marker such as "%2" inside a name stays as it is; chained arg calls
    // could replace it.
    return baseClass + QStringLiteral(" | ") + professionName + QStringLiteral(" | Level ") + number(level);
}
QString AppLocalizationsEn::worldStatus(QString worldName, std::int64_t online, std::int64_t capacity) const
{
    return worldName + QStringLiteral(" | ") + number(online) + QStringLiteral("/") + number(capacity)
        + QStringLiteral(" players online");
}
QString AppLocalizationsEn::newsPage(std::int64_t first, std::int64_t last, std::int64_t total) const
{
    // The positions are shown as given: 11, 20 and 42 give "11-20 of 42", and an empty list would
    // read "0-0 of 0".
    return number(first) + QStringLiteral("-") + number(last) + QStringLiteral(" of ") + number(total);
}
QString AppLocalizationsEn::allFilesIntact(std::int64_t fileCount) const
{
    const QString count = QString::fromStdString(groupThousands(std::to_string(fileCount)));
    // Exactly 1 takes the singular sentence, which has no marker for a count. 0 takes the plural
    // and reads "All 0 files are intact."
    return fileCount == 1 ? QStringLiteral("The game's one file is intact.")
                          : QStringLiteral("All %1 files are intact.").arg(count);
}
QString AppLocalizationsEn::filesRepaired(std::int64_t fileCount) const
{
    const QString count = QString::fromStdString(groupThousands(std::to_string(fileCount)));
    // 1 has its own wording here too; 0 gives "Repaired 0 files." and 1234 gives "Repaired 1,234
    // files."
    return fileCount == 1 ? QStringLiteral("Repaired 1 file.") : QStringLiteral("Repaired %1 files.").arg(count);
}

} // namespace quenrith
