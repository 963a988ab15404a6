/*
 * Pins the English message shown for each tested PatchFailure, and the names toString gives.
 * patchFailureText is called in two ways: with a bare failure, or with a whole PatchException when
 * the message needs the number of bytes it carries.
 */
#include "l10n/app_localizations_en.h"
#include "patch/patch_failure_text.h"

#include <gtest/gtest.h>

TEST(PatchFailureText, EachFailureHasItsMessage)
{
    const quenrith::AppLocalizationsEn texts;
    using quenrith::PatchFailure;
    EXPECT_EQ(patchFailureText(texts, PatchFailure::unauthorised), "Your login wasn't accepted. Log in again.");
    EXPECT_EQ(patchFailureText(texts, PatchFailure::corrupt), "A download kept coming through damaged.");
    EXPECT_EQ(patchFailureText(texts, PatchFailure::unsigned_),
        "This update isn't signed by the developer, so it wasn't installed. Try again later.");
    EXPECT_EQ(patchFailureText(texts, PatchFailure::unavailable), "The server can't be reached.");
    // An unsafe path shares its message with an unreachable server, so the user isn't told the two
    // apart.
    EXPECT_EQ(patchFailureText(texts, PatchFailure::unsafePath), "The server can't be reached.");
    EXPECT_EQ(patchFailureText(texts, PatchFailure::notWritable),
        "The game folder can't be written to. Choose another folder in Settings.");
    EXPECT_EQ(patchFailureText(texts, PatchFailure::keysUnconfirmed),
        "The developer's release keys couldn't be confirmed as current, so nothing was installed. Check that your "
        "computer's date and time are right, then try again.");
    EXPECT_EQ(toString(PatchFailure::keysUnconfirmed), "PatchFailure.keysUnconfirmed");
}

TEST(PatchFailureText, NoSpaceTellsTheMegabytesToFreeRoundedUp)
{
    const quenrith::AppLocalizationsEn texts;
    using quenrith::PatchException;
    using quenrith::PatchFailure;
    // A megabyte is 1,000,000 bytes here and the result is rounded up: 1,233,400,000 bytes are
    // 1,233.4 MB and become 1,234, with a comma between the thousands. Rounding down would ask for
    // too little space, and for 1 byte it would ask for 0 MB.
    EXPECT_EQ(patchFailureText(texts, PatchException(PatchFailure::noSpace, 1'233'400'000, "detail")),
        "There isn't enough free space for the game. Free up 1,234 MB and try again.");
    EXPECT_EQ(patchFailureText(texts, PatchException(PatchFailure::noSpace, 1, "detail")),
        "There isn't enough free space for the game. Free up 1 MB and try again.");
    EXPECT_EQ(toString(PatchFailure::noSpace), "PatchFailure.noSpace");
    EXPECT_EQ(toString(PatchFailure::notWritable), "PatchFailure.notWritable");
}
