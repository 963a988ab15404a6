/*
 * Offers the wording through the AppLocalizations base: a caller asks for a text by method and
 * gets a finished QString back. Methods without parameters return fixed wording. Those with
 * parameters take values the caller has already worked out, such as a time split into hours and
 * minutes or a size in megabytes, and only put them into words. The class adds no fields and its
 * text methods are const, so one object can serve repeated calls in any order.
 */
#pragma once

#include "l10n/app_localizations.h"

// The English texts of the launcher.
namespace quenrith {

// The class is final, so no subclass can replace single texts. The override marks make the
// compiler reject a method whose name, parameters or constness no longer match the base class, so
// a changed signature has to be changed in both places.
class AppLocalizationsEn final : public AppLocalizations {
public:
    // explicit keeps a plain QString from turning into a set of texts by itself. The name is
    // handed to the base class and picks no wording here.
    explicit AppLocalizationsEn(QString localeName = QStringLiteral("en"));

    QString appTitle() const override;
    QString tagline() const override;
    // Here and below, text parameters are put in as they are, without trimming or a check for
    // empty ones.
    QString launcherVersionLine(QString version) const override;
    QString charactersTitle() const override;
    QString noCharacters() const override;
    QString characterOnline() const override;
    QString characterNotMade() const override;
    QString friendsTitle() const override;
    QString noFriends() const override;
    QString newsTitle() const override;
    QString newerPosts() const override;
    QString olderPosts() const override;
    QString copyInviteCode() const override;
    QString copied() const override;
    QString logIn() const override;
    QString createAccount() const override;
    QString emailLabel() const override;
    QString passwordLabel() const override;
    QString inviteCodeLabel() const override;
    QString newHere() const override;
    QString createAnAccount() const override;
    QString haveAnAccount() const override;
    QString readyToPlay() const override;
    QString gettingTheGameReady() const override;
    QString checkingForUpdates() const override;
    QString play() const override;
    // Ends in a colon and doesn't take the code itself, which the caller has to show after it.
    QString yourInviteCode() const override;
    QString logOut() const override;
    QString measuringSpeed() const override;
    QString waitingForData() const override;
    QString checkingFiles() const override;
    QString finishingUp() const override;
    QString pauseDownload() const override;
    QString resumeDownload() const override;
    QString paused() const override;
    QString settings() const override;
    QString gameFolder() const override;
    QString changeFolder() const override;
    QString useDefaultFolder() const override;
    QString openGameFolder() const override;
    QString parallelDownloadsTitle() const override;
    QString parallelDownloadsExplanation() const override;
    QString downloadLimitTitle() const override;
    QString downloadLimitExplanation() const override;
    QString downloadLimitUnit() const override;
    QString downloadLimitInvalid() const override;
    QString verifyGameFiles() const override;
    QString verifyingGameFiles() const override;
    QString checkForUpdates() const override;
    QString notInstalled() const override;
    QString back() const override;
    QString folderAlreadyCurrent() const override;
    QString folderNotEmpty() const override;
    QString folderInsideLauncher() const override;
    QString folderNotWritable() const override;
    QString folderUnsupported() const override;
    QString folderOpenFailed() const override;
    QString settingSaveFailed() const override;
    QString notYetHereTitle() const override;
    QString notYetHereNote() const override;
    QString updateNeededTitle() const override;
    QString launcherTooOldNote() const override;
    QString launcherTooOldCannotUpdateNote() const override;
    QString updateNow() const override;
    QString updatingLauncherTitle() const override;
    QString updatingLauncherNote() const override;
    QString cannotConnectTitle() const override;
    QString cannotInstallTitle() const override;
    QString tryAgain() const override;
    QString errorInvalidCredentials() const override;
    QString errorInvalidEmail() const override;
    QString errorWeakPassword() const override;
    QString errorEmailTaken() const override;
    QString errorInvalidInvite() const override;
    QString errorTooManyAttempts() const override;
    QString errorSlowDown() const override;
    QString errorSessionExpired() const override;
    QString errorUnavailable() const override;
    QString patchUnauthorised() const override;
    QString patchCorrupt() const override;
    QString patchUnsigned() const override;
    QString patchNotWritable() const override;
    QString patchKeysUnconfirmed() const override;
    QString loggedInAs(QString email) const override;
    QString invitesLeft(std::int64_t usesLeft) const override;
    QString downloadFiles(std::int64_t fileNumber, std::int64_t fileCount) const override;
    QString downloadRate(QString speed, QString timeLeft) const override;
    // hours and minutes are two parts of one time, not two ways to give it: 95 minutes is passed
    // as 1 and 35.
    QString timeLeftHours(std::int64_t hours, std::int64_t minutes) const override;
    QString timeLeftHoursOnly(std::int64_t hours) const override;
    QString timeLeftMinutes(std::int64_t minutes) const override;
    QString timeLeftSeconds(std::int64_t seconds) const override;
    QString downloadSpeedKilobytes(std::int64_t kilobytesPerSecond) const override;
    // Takes megabytes, not bytes, and rounds halves up to one decimal, so 2.25 reads "2.3 MB/s".
    QString downloadSpeed(double megabytesPerSecond) const override;
    // Both sizes are whole megabytes, so any rounding happens in the caller.
    QString downloading(std::int64_t megabytesDone, std::int64_t megabytesTotal) const override;
    // megabytesMissing is the extra space still to be freed, not the size of the whole game, since
    // the text tells the player to free up that much.
    QString patchNoSpace(std::int64_t megabytesMissing) const override;
    QString ready(QString gameVersion) const override;
    QString settingsVersions(QString launcherVersion, QString gameVersion) const override;
    QString friendsOnline(std::int64_t count) const override;
    QString characterLine(QString baseClass, QString professionName, std::int64_t level) const override;
    QString worldStatus(QString worldName, std::int64_t online, std::int64_t capacity) const override;
    QString newsPage(std::int64_t first, std::int64_t last, std::int64_t total) const override;
    QString allFilesIntact(std::int64_t fileCount) const override;
    QString filesRepaired(std::int64_t fileCount) const override;
};

} // namespace quenrith
