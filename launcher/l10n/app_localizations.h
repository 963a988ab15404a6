#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>

// The text catalogue: every text the launcher shows. A text without
// parameters is a getter; a text with parameters is a method returning the
// finished text. Integers are written in plain decimal (no grouping, no
// plural forms); the callers round derived values before the call. A
// catalogue is immutable once made.
namespace quenrith {

class AppLocalizations {
public:
    virtual ~AppLocalizations() = default;

    // The canonical name of the locale the catalogue was made for ("en").
    QString localeName() const { return _localeName; }

    // Page frame and panels.
    virtual QString appTitle() const = 0;
    virtual QString tagline() const = 0;
    virtual QString launcherVersionLine(QString version) const = 0;
    virtual QString charactersTitle() const = 0;
    virtual QString noCharacters() const = 0;
    virtual QString characterOnline() const = 0;
    virtual QString characterNotMade() const = 0;
    virtual QString friendsTitle() const = 0;
    virtual QString noFriends() const = 0;
    virtual QString newsTitle() const = 0;
    virtual QString newerPosts() const = 0;
    virtual QString olderPosts() const = 0;
    virtual QString copyInviteCode() const = 0;
    virtual QString copied() const = 0;

    // Login form. logIn is both the log-in heading/button and the link back
    // to it from create-account mode.
    virtual QString logIn() const = 0;
    virtual QString createAccount() const = 0;
    virtual QString emailLabel() const = 0;
    virtual QString passwordLabel() const = 0;
    virtual QString inviteCodeLabel() const = 0;
    virtual QString newHere() const = 0;
    virtual QString createAnAccount() const = 0;
    virtual QString haveAnAccount() const = 0;
    // Under the password while creating an account, before any failure.
    virtual QString passwordRule() const = 0;

    // Game view and progress line.
    virtual QString readyToPlay() const = 0;
    virtual QString gettingTheGameReady() const = 0;
    virtual QString checkingForUpdates() const = 0;
    virtual QString play() const = 0;
    virtual QString yourInviteCode() const = 0;
    virtual QString logOut() const = 0;
    virtual QString measuringSpeed() const = 0;
    virtual QString waitingForData() const = 0;
    virtual QString checkingFiles() const = 0;
    virtual QString finishingUp() const = 0;
    virtual QString pauseDownload() const = 0;
    virtual QString resumeDownload() const = 0;
    virtual QString paused() const = 0;
    // Heading of the game view while the player has paused the download.
    virtual QString downloadPausedTitle() const = 0;

    // Settings view and its notes. settings is both the link and the heading.
    virtual QString settings() const = 0;
    virtual QString gameFolder() const = 0;
    virtual QString changeFolder() const = 0;
    virtual QString useDefaultFolder() const = 0;
    virtual QString openGameFolder() const = 0;
    virtual QString parallelDownloadsTitle() const = 0;
    virtual QString parallelDownloadsExplanation() const = 0;
    virtual QString downloadLimitTitle() const = 0;
    virtual QString downloadLimitExplanation() const = 0;
    virtual QString downloadLimitUnit() const = 0;
    virtual QString downloadLimitInvalid() const = 0;
    virtual QString verifyGameFiles() const = 0;
    virtual QString verifyingGameFiles() const = 0;
    virtual QString checkForUpdates() const = 0;
    virtual QString notInstalled() const = 0;
    // The game's version in the settings while its download is paused.
    virtual QString downloadPaused() const = 0;
    // The folder is fine, but nothing could show it.
    virtual QString fileManagerMissing() const = 0;
    virtual QString back() const = 0;
    virtual QString folderAlreadyCurrent() const = 0;
    virtual QString folderNotEmpty() const = 0;
    virtual QString folderInsideLauncher() const = 0;
    virtual QString folderNotWritable() const = 0;
    virtual QString folderUnsupported() const = 0;
    virtual QString folderOpenFailed() const = 0;
    virtual QString settingSaveFailed() const = 0;

    // Other stages.
    virtual QString notYetHereTitle() const = 0;
    virtual QString notYetHereNote() const = 0;
    virtual QString updateNeededTitle() const = 0;
    virtual QString launcherTooOldNote() const = 0;
    virtual QString launcherTooOldCannotUpdateNote() const = 0;
    virtual QString updateNow() const = 0;
    virtual QString updatingLauncherTitle() const = 0;
    virtual QString updatingLauncherNote() const = 0;
    virtual QString cannotConnectTitle() const = 0;
    // The failed view's heading when the game folder's disk is the cause.
    virtual QString cannotInstallTitle() const = 0;
    virtual QString tryAgain() const = 0;

    // Failure messages. errorUnavailable also stands for every patch failure
    // without a message of its own.
    virtual QString errorInvalidCredentials() const = 0;
    virtual QString errorInvalidEmail() const = 0;
    virtual QString errorWeakPassword() const = 0;
    virtual QString errorEmailTaken() const = 0;
    virtual QString errorInvalidInvite() const = 0;
    virtual QString errorTooManyAttempts() const = 0;
    virtual QString errorSlowDown() const = 0;
    virtual QString errorSessionExpired() const = 0;
    virtual QString errorUnavailable() const = 0;
    virtual QString patchUnauthorised() const = 0;
    virtual QString patchCorrupt() const = 0;
    virtual QString patchUnsigned() const = 0;
    virtual QString patchNotWritable() const = 0;
    // The release keys could not be confirmed as current (a stale key list).
    virtual QString patchKeysUnconfirmed() const = 0;
    // The server offers an older release than the installed one.
    virtual QString patchOlderRelease() const = 0;
    virtual QString serverBehindTitle() const = 0;
    // Under "Up to date" when the server's newest is older than the game's.
    virtual QString serverBehindNote() const = 0;
    // In place of the world line while the account server is silent.
    virtual QString offlineRetrying() const = 0;
    // The failed view's button while its retry runs.
    virtual QString tryingAgain() const = 0;
    // A newer game release found while the game was ready: the heading, the
    // button that installs it, and "Version 1.2 is out." under the version.
    virtual QString updateAvailableTitle() const = 0;
    virtual QString updateGame() const = 0;
    virtual QString updateOffered(QString version) const = 0;
    // The launcher's own folder picker.
    virtual QString pickFolderTitle() const = 0;
    virtual QString pickFolderPath() const = 0;
    virtual QString newFolder() const = 0;
    virtual QString upOneFolder() const = 0;
    virtual QString cancel() const = 0;

    // Parameterised texts.
    virtual QString loggedInAs(QString email) const = 0;
    virtual QString invitesLeft(std::int64_t usesLeft) const = 0;
    virtual QString downloadFiles(std::int64_t fileNumber, std::int64_t fileCount) const = 0;
    virtual QString downloadRate(QString speed, QString timeLeft) const = 0;
    virtual QString timeLeftHours(std::int64_t hours, std::int64_t minutes) const = 0;
    virtual QString timeLeftHoursOnly(std::int64_t hours) const = 0;
    virtual QString timeLeftMinutes(std::int64_t minutes) const = 0;
    virtual QString timeLeftSeconds(std::int64_t seconds) const = 0;
    virtual QString downloadSpeedKilobytes(std::int64_t kilobytesPerSecond) const = 0;
    // One decimal, halves away from zero, grouped thousands: 1234.56 gives
    // "1,234.6 MB/s".
    virtual QString downloadSpeed(double megabytesPerSecond) const = 0;
    virtual QString downloading(std::int64_t megabytesDone, std::int64_t megabytesTotal) const = 0;
    virtual QString pausedAt(std::int64_t megabytesDone, std::int64_t megabytesTotal) const = 0;
    // The megabytes to free, grouped thousands: 1234 gives "Free up 1,234 MB".
    virtual QString patchNoSpace(std::int64_t megabytesMissing) const = 0;
    virtual QString ready(QString gameVersion) const = 0;
    virtual QString settingsVersions(QString launcherVersion, QString gameVersion) const = 0;
    virtual QString friendsOnline(std::int64_t count) const = 0;
    virtual QString characterLine(QString baseClass, QString professionName, std::int64_t level) const = 0;
    virtual QString worldStatus(QString worldName, std::int64_t online, std::int64_t capacity) const = 0;
    virtual QString newsPage(std::int64_t first, std::int64_t last, std::int64_t total) const = 0;
    // Grouped thousands: "All 1,234 files are intact."
    virtual QString allFilesIntact(std::int64_t fileCount) const = 0;
    virtual QString filesRepaired(std::int64_t fileCount) const = 0;
    // After a check's outcome, so that a second check is seen to have run:
    // "Checked at 14:05:09." (time as hours, minutes and seconds).
    virtual QString checkedAt(QString time) const = 0;

protected:
    explicit AppLocalizations(QString localeName)
        : _localeName(std::move(localeName))
    {
    }

private:
    QString _localeName;
};

// The catalogue for a locale. Only English ("en") exists; any other language
// is a programming error (the application declares English as its only
// locale) and throws DataError naming the locale.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale);

// The loader the application registers with the UI: it loads the catalogue
// once and never reloads it.
class AppLocalizationsDelegate {
public:
    // True exactly when the locale's language code is "en".
    bool isSupported(const QLocale& locale) const;
    // lookupAppLocalizations of the locale; nothing to wait for.
    std::unique_ptr<AppLocalizations> load(const QLocale& locale) const;
    bool shouldReload(const AppLocalizationsDelegate& previous) const;
};

} // namespace quenrith
