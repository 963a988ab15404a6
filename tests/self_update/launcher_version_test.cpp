/*
 * Checks how launcher versions are parsed and compared, and how a published release turns into a
 * decision about updating. A release is read from JSON with its versions still as text; updateNeed
 * parses them and compares them with the launcher's own version. Wrong JSON shapes therefore fail
 * early as DataError, while malformed version texts fail later as FormatError. A release without a
 * minimum uses its own version as the minimum, which makes a newer one required.
 */
#include "self_update/launcher_version.h"
#include "support/build_config.h"
#include "support/errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using quenrith::DataError;
using quenrith::FormatError;
using quenrith::Json;
using quenrith::LauncherRelease;
using quenrith::LauncherVersion;
using quenrith::UpdateNeed;

namespace quenrith {

// Has to be in the enum's own namespace, where GoogleTest finds it by argument-dependent lookup;
// failures then show the value's name.
void PrintTo(UpdateNeed need, std::ostream* out)
{
    *out << toString(need).toStdString();
}

} // namespace quenrith

namespace {

struct ParseCase {
    const char* name;
    const char* text;
    std::optional<LauncherVersion> expected; // nothing: FormatError
};

void PrintTo(const ParseCase& row, std::ostream* out)
{
    *out << row.name;
}

class VersionParse : public ::testing::TestWithParam<ParseCase> { };

TEST_P(VersionParse, ReadsThreeDecimalPieces)
{
    const ParseCase& row = GetParam();
    if (row.expected) {
        const LauncherVersion version = LauncherVersion::parse(QString::fromUtf8(row.text));
        EXPECT_EQ(version, *row.expected);
        return;
    }
    try {
        LauncherVersion::parse(QString::fromUtf8(row.text));
        // Reached only if parse did not throw; it ends the test without entering the handler
        // below.
        FAIL() << "parsed " << row.text;
    } catch (const FormatError& error) {
        // The message quotes the text exactly as given, including spaces and line breaks.
        EXPECT_EQ(std::string(error.what()), std::string("Not a launcher version: ") + row.text);
    }
}

// Each of the three pieces must consist of ASCII digits alone, so signs, spaces, hex and other
// scripts' digits are refused. Leading zeros are allowed and dropped: 01.002.3 is read as 1, 2, 3.
// The largest int is accepted, and the number after it is an error instead of wrapping round.
INSTANTIATE_TEST_SUITE_P(Table, VersionParse,
    ::testing::Values(ParseCase{"Own", "1.11.3", LauncherVersion{1, 11, 3}},
        ParseCase{"Zeros", "0.0.0", LauncherVersion{0, 0, 0}},
        ParseCase{"LeadingZeros", "01.002.3", LauncherVersion{1, 2, 3}},
        ParseCase{"LargestInt", "2147483647.0.1", LauncherVersion{2147483647, 0, 1}},
        ParseCase{"TwoPieces", "1.11", std::nullopt}, ParseCase{"FourPieces", "1.11.3.0", std::nullopt},
        ParseCase{"LetterPiece", "1.x.3", std::nullopt}, ParseCase{"LetterPieceOfTwo", "1.x", std::nullopt},
        ParseCase{"Empty", "", std::nullopt}, ParseCase{"EmptyPiece", "1..3", std::nullopt},
        ParseCase{"TrailingDot", "1.11.3.", std::nullopt}, ParseCase{"Plus", "+1.11.3", std::nullopt},
        ParseCase{"Minus", "1.-11.3", std::nullopt}, ParseCase{"LeadingSpace", " 1.11.3", std::nullopt},
        ParseCase{"SpaceInPiece", "1. 11.3", std::nullopt}, ParseCase{"TrailingNewline", "1.11.3\n", std::nullopt},
        ParseCase{"Hex", "0x1.0.0", std::nullopt}, ParseCase{"BeyondInt", "2147483648.0.0", std::nullopt},
        ParseCase{"NonAsciiDigit", "1.\xd9\xa1.3", std::nullopt}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(LauncherVersion, ComparesPiecesNumerically)
{
    const auto v = [](const char* text) { return LauncherVersion::parse(text); };
    // As text, "1.10.0" would sort before "1.9.0"; as numbers, 10 is greater than 9.
    EXPECT_GT(v("1.10.0").compareTo(v("1.9.0")), 0);
    // The first differing piece decides: 11 against 9 settles it, and the patch numbers 3 and 12
    // no longer count.
    EXPECT_GT(v("1.11.3").compareTo(v("1.9.12")), 0);
    EXPECT_LT(v("1.11.3").compareTo(v("2.0.0")), 0);
    EXPECT_LT(v("1.11.3").compareTo(v("1.11.4")), 0);
    EXPECT_EQ(v("1.11.3").compareTo(v("01.11.03")), 0);
    EXPECT_EQ(v("1.11.3").toString(), "1.11.3");
    // The text is rebuilt from the numbers, so it may differ from the text that was parsed.
    EXPECT_EQ(v("01.002.3").toString(), "1.2.3");
}

struct NeedCase {
    const char* name;
    const char* json;
    UpdateNeed expected;
};

void PrintTo(const NeedCase& row, std::ostream* out)
{
    *out << row.name;
}

// The own version is fixed at 1.11.3 here, so the rows do not depend on the version of the build.
class UpdateNeedFor1_11_3 : public ::testing::TestWithParam<NeedCase> { };

TEST_P(UpdateNeedFor1_11_3, Decides)
{
    const LauncherRelease release = LauncherRelease::fromJson(quenrith::parseJson(std::string(GetParam().json)));
    EXPECT_EQ(quenrith::updateNeed(release, LauncherVersion{1, 11, 3}), GetParam().expected);
}

// A release that is not newer gives "none". For a newer one the minimum decides: with 1.11.4 the
// own version 1.11.3 lies below it and the update is required; with 1.11.3 it is just met and the
// update is only wanted. A null minimum acts like a missing one.
INSTANTIATE_TEST_SUITE_P(Table, UpdateNeedFor1_11_3,
    ::testing::Values(NeedCase{"SameVersion", R"({"version":"1.11.3"})", UpdateNeed::none},
        NeedCase{"NewerWithoutMinimumIsRequired", R"({"version":"1.12.0"})", UpdateNeed::required},
        NeedCase{"NewerAboveMinimumIsWanted", R"({"version":"1.12.0","minimum":"1.0.0"})", UpdateNeed::wanted},
        NeedCase{"BelowMinimumIsRequired", R"({"version":"2.0.0","minimum":"1.11.4"})", UpdateNeed::required},
        NeedCase{"MinimumIsOwnVersion", R"({"version":"2.0.0","minimum":"1.11.3"})", UpdateNeed::wanted},
        NeedCase{"OlderReleaseIsNone", R"({"version":"1.11.2"})", UpdateNeed::none},
        NeedCase{"NullMinimumCountsAsAbsent", R"({"version":"1.12.0","minimum":null})", UpdateNeed::required},
        NeedCase{"OtherKeysIgnored", R"({"version":"1.11.3","notes":[1,2]})", UpdateNeed::none}),
    [](const ::testing::TestParamInfo<NeedCase>& info) { return std::string(info.param.name); });

TEST(LauncherRelease, WrongShapesAreDataErrors)
{
    // The outer value must be an object with a text version. A minimum may be missing or null, but
    // any other value that is not text is an error.
    for (const char* json :
        {R"([{"version":"1.11.3"}])", R"("1.11.3")", R"({})", R"({"version":1})", R"({"version":null})",
            R"({"version":"1.11.3","minimum":1})", R"({"version":"1.11.3","minimum":["1.0.0"]})"}) {
        EXPECT_THROW(LauncherRelease::fromJson(quenrith::parseJson(std::string(json))), DataError) << json;
    }
    const LauncherRelease release
        = LauncherRelease::fromJson(quenrith::parseJson(std::string(R"({"version":"3.0.0"})")));
    EXPECT_EQ(release.version, "3.0.0");
    // The missing minimum is filled in while reading, so updateNeed needs no special case for it.
    EXPECT_EQ(release.minimum, "3.0.0");
}

TEST(UpdateNeed, VersionTextsThatDoNotParseAreFormatErrors)
{
    const LauncherVersion own{1, 11, 3};
    // Built directly and not from JSON, since the texts are parsed only inside updateNeed. Each
    // call has one malformed field and one valid one, so both fields are shown to be checked.
    EXPECT_THROW(quenrith::updateNeed(LauncherRelease{"1.12", "1.0.0"}, own), FormatError);
    EXPECT_THROW(quenrith::updateNeed(LauncherRelease{"1.12.0", "one"}, own), FormatError);
}

TEST(UpdateNeed, TextFormAndOwnVersion)
{
    EXPECT_EQ(quenrith::toString(UpdateNeed::none), "UpdateNeed.none");
    EXPECT_EQ(quenrith::toString(UpdateNeed::wanted), "UpdateNeed.wanted");
    EXPECT_EQ(quenrith::toString(UpdateNeed::required), "UpdateNeed.required");

    // The one-argument form compares with the build's own version.
    const QString own = QString::fromUtf8(quenrith::build::launcherVersion);
    // A release equal to the build's version needs no update, even though its minimum is that same
    // version.
    EXPECT_EQ(quenrith::updateNeed(LauncherRelease{own, own}), UpdateNeed::none);
    const LauncherVersion parsed = LauncherVersion::parse(own);
    // Derived from the build's version so the test still holds when that changes: an own version
    // of 1.11.3 would give 1.11.4.
    const QString next = LauncherVersion{parsed.major, parsed.minor, parsed.patch + 1}.toString();
    EXPECT_EQ(quenrith::updateNeed(LauncherRelease{next, own}), UpdateNeed::wanted);
    // The same newer release as above; only the minimum has risen past the own version, and that
    // turns "wanted" into "required".
    EXPECT_EQ(quenrith::updateNeed(LauncherRelease{next, next}), UpdateNeed::required);
}

} // namespace
