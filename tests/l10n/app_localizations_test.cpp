/*
 * Pins down the English texts and the way they are chosen. Two tables run texts with arguments
 * through AppLocalizationsEn and compare whole strings, one for wording and number formats, the
 * other for the rounding of speeds. A plain loop checks the texts without arguments for characters
 * outside printable ASCII. The last two tests go through the delegate: an English locale of any
 * listed region gets the English catalogue, and another language gets a DataError naming the
 * locale.
 */
#include "l10n/app_localizations.h"
#include "l10n/app_localizations_en.h"
#include "support/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using quenrith::AppLocalizations;
using quenrith::AppLocalizationsDelegate;
using quenrith::AppLocalizationsEn;

namespace {

// One call and the exact string it must give. The call is a function because the texts take
// different numbers and types of arguments.
struct TextCase {
    const char* name;
    std::function<QString(const AppLocalizations&)> text;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextCase. Without it, a failure would print the raw bytes of the struct.
void PrintTo(const TextCase& row, std::ostream* out)
{
    *out << row.name;
}

class EnglishText : public ::testing::TestWithParam<TextCase> { };

TEST_P(EnglishText, ReadsAsGiven)
{
    const AppLocalizationsEn texts;
    // Compared as std::string, so a failure prints both texts in readable form and the comparison
    // goes by content, not by pointer.
    EXPECT_EQ(GetParam().text(texts).toStdString(), GetParam().expected);
}

using T = const AppLocalizations&;

// Row names become part of the test names, so they must be unique and made of letters, digits and
// underscores. The rows also fix which texts group digits: 1234 stays "1234" in the download line
// but becomes "1,234" in the note about free space. 9876543210 does not fit in 32 bits, so
// megabyte counts must stay 64-bit all the way into the text.
INSTANTIATE_TEST_SUITE_P(Parameterised, EnglishText,
    ::testing::Values(TextCase{"InvitesLeftZero", [](T t) { return t.invitesLeft(0); }, "0 left"},
        TextCase{"InvitesLeftOneHasNoPluralForm", [](T t) { return t.invitesLeft(1); }, "1 left"},
        TextCase{"HoursAndMinutesNotWidened", [](T t) { return t.timeLeftHours(2, 5); }, "2 h 5 min left"},
        TextCase{"HoursOnly", [](T t) { return t.timeLeftHoursOnly(3); }, "3 h left"},
        TextCase{"Minutes", [](T t) { return t.timeLeftMinutes(1); }, "1 min left"},
        TextCase{"Seconds", [](T t) { return t.timeLeftSeconds(55); }, "55 s left"},
        TextCase{"NewsPage", [](T t) { return t.newsPage(4, 6, 7); }, "4-6 of 7"},
        TextCase{"DownloadingHasNoGrouping", [](T t) { return t.downloading(0, 1234); }, "Downloading 0 of 1234 MB"},
        TextCase{"DownloadFiles", [](T t) { return t.downloadFiles(12, 3456); }, "File 12 of 3456"},
        TextCase{"DownloadRate", [](T t) { return t.downloadRate("1.0 MB/s", "10 s left"); }, "1.0 MB/s | 10 s left"},
        TextCase{"Kilobytes", [](T t) { return t.downloadSpeedKilobytes(1999); }, "1999 KB/s"},
        TextCase{"SettingsVersions", [](T t) { return t.settingsVersions("1.11.3", t.notInstalled()); },
            "Launcher 1.11.3 | Game not installed"},
        TextCase{"WorldStatus", [](T t) { return t.worldStatus("Aster", 12, 500); }, "Aster | 12/500 players online"},
        TextCase{
            "CharacterLine", [](T t) { return t.characterLine("Smith", "Armourer", 7); }, "Smith | Armourer | Level 7"},
        TextCase{"LoggedInAs", [](T t) { return t.loggedInAs("a@b.example"); }, "Logged in as a@b.example"},
        TextCase{"Ready", [](T t) { return t.ready("0.4.2"); }, "Up to date, version 0.4.2"},
        TextCase{"FriendsOnline", [](T t) { return t.friendsOnline(0); }, "0 online"},
        TextCase{"VersionLine", [](T t) { return t.launcherVersionLine("1.11.3"); }, "Launcher 1.11.3"},
        TextCase{"NoSpaceGrouped", [](T t) { return t.patchNoSpace(1234); },
            "There isn't enough free space for the game. Free up 1,234 MB and try again."},
        TextCase{"NoSpaceSmall", [](T t) { return t.patchNoSpace(1); },
            "There isn't enough free space for the game. Free up 1 MB and try again."},
        TextCase{"NoSpaceMillions", [](T t) { return t.patchNoSpace(1234567); },
            "There isn't enough free space for the game. Free up 1,234,567 MB and try again."},
        TextCase{"LargeIntegerPlain", [](T t) { return t.downloading(1234567, 9876543210LL); },
            "Downloading 1234567 of 9876543210 MB"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// A speed and its expected number; the unit is left out here and added by the test.
struct SpeedCase {
    const char* name;
    double megabytesPerSecond;
    const char* expected;
};

// Needed separately for this type, for the same reason as the overload for TextCase.
void PrintTo(const SpeedCase& row, std::ostream* out)
{
    *out << row.name;
}

class EnglishSpeed : public ::testing::TestWithParam<SpeedCase> { };

// Rounds by the decimal digits a person would write, not by the stored binary value: 0.15 is held
// slightly below the half and must still give 0.2, while 0.1499 gives 0.1. Negative halves move
// away from zero too, so -0.15 gives -0.2. Digits can only be grouped after rounding, because
// 999.95 carries into a new group and becomes "1,000.0".
TEST_P(EnglishSpeed, OneDecimalHalvesAwayFromZeroGrouped)
{
    const AppLocalizationsEn texts;
    EXPECT_EQ(
        texts.downloadSpeed(GetParam().megabytesPerSecond).toStdString(), std::string(GetParam().expected) + " MB/s");
}

// Several halves (0.15, 2.65, 1.45 ...) are stored just below the half as
// doubles; they must still round up.
INSTANTIATE_TEST_SUITE_P(Table, EnglishSpeed,
    ::testing::Values(SpeedCase{"Grouped", 1234.56, "1,234.6"}, SpeedCase{"WholeGetsDecimal", 3, "3.0"},
        SpeedCase{"RoundsDown", 12.34, "12.3"}, SpeedCase{"Zero", 0, "0.0"}, SpeedCase{"TinyRoundsToZero", 0.04, "0.0"},
        SpeedCase{"HalfStoredAbove", 0.05, "0.1"}, SpeedCase{"HalfStoredBelow015", 0.15, "0.2"},
        SpeedCase{"HalfStoredBelow265", 2.65, "2.7"}, SpeedCase{"HalfStoredBelow115", 1.15, "1.2"},
        SpeedCase{"HalfExact", 0.25, "0.3"}, SpeedCase{"HalfStoredBelow145", 1.45, "1.5"},
        SpeedCase{"JustBelowHalf", 0.1499, "0.1"}, SpeedCase{"NearOne", 0.9995, "1.0"},
        SpeedCase{"CarryIntoNewGroup", 999.95, "1,000.0"}, SpeedCase{"CarryIntoWhole", 9.96, "10.0"},
        SpeedCase{"Millions", 1234567.25, "1,234,567.3"}, SpeedCase{"ExactThousand", 1000, "1,000.0"},
        SpeedCase{"Negative", -0.15, "-0.2"}),
    [](const ::testing::TestParamInfo<SpeedCase>& info) { return std::string(info.param.name); });

// Covers the texts without arguments. The list is kept by hand, so a new text is checked only once
// it is added here; one with arguments does not fit the Getter type and belongs in the table
// above.
TEST(EnglishTexts, FixedTextsArePlainAscii)
{
    const AppLocalizationsEn texts;
    using Getter = QString (AppLocalizations::*)() const;
    // The pointers are to members of the base class but are called on the English object, so what
    // is checked is what code holding an AppLocalizations reference would get.
    const Getter getters[] = {&AppLocalizations::appTitle, &AppLocalizations::tagline,
        &AppLocalizations::charactersTitle, &AppLocalizations::noCharacters, &AppLocalizations::characterOnline,
        &AppLocalizations::characterNotMade, &AppLocalizations::friendsTitle, &AppLocalizations::noFriends,
        &AppLocalizations::newsTitle, &AppLocalizations::newerPosts, &AppLocalizations::olderPosts,
        &AppLocalizations::copyInviteCode, &AppLocalizations::copied, &AppLocalizations::logIn,
        &AppLocalizations::createAccount, &AppLocalizations::emailLabel, &AppLocalizations::passwordLabel,
        &AppLocalizations::inviteCodeLabel, &AppLocalizations::newHere, &AppLocalizations::createAnAccount,
        &AppLocalizations::haveAnAccount, &AppLocalizations::readyToPlay, &AppLocalizations::gettingTheGameReady,
        &AppLocalizations::checkingForUpdates, &AppLocalizations::play, &AppLocalizations::yourInviteCode,
        &AppLocalizations::logOut, &AppLocalizations::measuringSpeed, &AppLocalizations::waitingForData,
        &AppLocalizations::checkingFiles, &AppLocalizations::finishingUp, &AppLocalizations::settings,
        &AppLocalizations::gameFolder, &AppLocalizations::changeFolder, &AppLocalizations::useDefaultFolder,
        &AppLocalizations::openGameFolder, &AppLocalizations::parallelDownloadsTitle,
        &AppLocalizations::parallelDownloadsExplanation, &AppLocalizations::checkForUpdates,
        &AppLocalizations::notInstalled, &AppLocalizations::back, &AppLocalizations::folderAlreadyCurrent,
        &AppLocalizations::folderNotEmpty, &AppLocalizations::folderInsideLauncher,
        &AppLocalizations::folderNotWritable, &AppLocalizations::folderUnsupported, &AppLocalizations::folderOpenFailed,
        &AppLocalizations::settingSaveFailed, &AppLocalizations::notYetHereTitle, &AppLocalizations::notYetHereNote,
        &AppLocalizations::updateNeededTitle, &AppLocalizations::launcherTooOldNote,
        &AppLocalizations::launcherTooOldCannotUpdateNote, &AppLocalizations::updateNow,
        &AppLocalizations::updatingLauncherTitle, &AppLocalizations::updatingLauncherNote,
        &AppLocalizations::cannotConnectTitle, &AppLocalizations::cannotInstallTitle, &AppLocalizations::tryAgain,
        &AppLocalizations::errorInvalidCredentials, &AppLocalizations::errorInvalidEmail,
        &AppLocalizations::errorWeakPassword, &AppLocalizations::errorEmailTaken, &AppLocalizations::errorInvalidInvite,
        &AppLocalizations::errorTooManyAttempts, &AppLocalizations::errorSlowDown,
        &AppLocalizations::errorSessionExpired, &AppLocalizations::errorUnavailable,
        &AppLocalizations::patchUnauthorised, &AppLocalizations::patchCorrupt, &AppLocalizations::patchUnsigned,
        &AppLocalizations::patchNotWritable, &AppLocalizations::patchKeysUnconfirmed};
    for (const Getter getter : getters) {
        const QString text = (texts.*getter)();
        // Checked separately, because the loop over the characters would pass an empty text
        // without looking at anything.
        EXPECT_FALSE(text.isEmpty());
        for (const QChar c : text) {
            // Allows the space (0x20) up to the tilde (0x7e). That leaves out line breaks and tabs
            // as well as typographic quotes and dashes, which are easily pasted in unnoticed.
            EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() < 0x7f) << text.toStdString();
        }
    }
    // One text with an apostrophe is spelled out in full, to show that it is the straight one.
    EXPECT_EQ(texts.folderAlreadyCurrent().toStdString(), "That's already the game folder.");
}

TEST(AppLocalizationsLoader, EnglishInEveryRegionLoadsTheEnglishCatalogue)
{
    const AppLocalizationsDelegate delegate;
    // The region must make no difference: each of these ends in the same catalogue, whose
    // localeName() is plain "en" even for en_GB.
    for (const char* name : {"en", "en_GB", "en_US", "en_IN"}) {
        const QLocale locale(QString::fromLatin1(name));
        EXPECT_TRUE(delegate.isSupported(locale)) << name;
        const auto texts = delegate.load(locale);
        ASSERT_NE(texts, nullptr);
        EXPECT_EQ(texts->localeName(), "en");
        // The locale name is only a string the catalogue reports; the cast shows that the object
        // really is of the English type.
        EXPECT_NE(dynamic_cast<const AppLocalizationsEn*>(texts.get()), nullptr);
        // The free function is a second way to the catalogue, without the delegate, and has to
        // agree with it.
        EXPECT_EQ(quenrith::lookupAppLocalizations(locale)->play(), "Play");
    }
    // A delegate of the same kind brings no new texts, so replacing one with another must not
    // cause a reload.
    EXPECT_FALSE(delegate.shouldReload(AppLocalizationsDelegate()));
}

TEST(AppLocalizationsLoader, OtherLanguagesAreRefusedNamingTheLocale)
{
    const AppLocalizationsDelegate delegate;
    // "C" is Qt's locale without a language; it must be refused like a foreign one and not fall
    // back to English.
    for (const char* name : {"de_DE", "fr", "nl_BE", "C"}) {
        const QLocale locale(QString::fromLatin1(name));
        EXPECT_FALSE(delegate.isSupported(locale)) << name;
        try {
            delegate.load(locale);
            // Reached only when load() returns instead of throwing. An exception of another type
            // is not caught below and fails the test as well.
            ADD_FAILURE() << "loaded " << name;
        } catch (const quenrith::DataError& error) {
            // Uses locale.name() and not the string from the list, since QLocale fills in a
            // region: "fr" is reported as "fr_FR".
            const std::string expectedStart = "AppLocalizations.delegate failed to load unsupported locale \""
                + locale.name().toStdString() + "\". This is likely an issue with the localizations generation tool. ";
            const std::string message = error.what();
            // Only the start is fixed. substr() cuts a message that is too short without throwing,
            // so that case shows up as a plain mismatch.
            EXPECT_EQ(message.substr(0, expectedStart.size()), expectedStart);
            // Something must follow the fixed start, but its wording is left open.
            EXPECT_GT(message.size(), expectedStart.size());
        }
    }
}

} // namespace
