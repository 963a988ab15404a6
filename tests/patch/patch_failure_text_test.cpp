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
    EXPECT_EQ(patchFailureText(texts, PatchFailure::unsafePath), "The server can't be reached.");
}
