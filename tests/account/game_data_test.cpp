/*
 * Checks how GameData turns experience points into a level and how it parses its JSON. Each
 * LevelFor row builds a GameData through withRoad and compares the answer of levelFor, and each
 * BadGameData row expects parse to throw. Two plain tests cover what a good document yields,
 * including the defaults and a repeated id.
 */
#include "account/game_data.h"

#include "qt_printers.h"
#include "support/errors.h"

#include <gtest/gtest.h>

using quenrith::DataError;
using quenrith::FormatError;
using quenrith::GameData;
using quenrith::RoadInfo;

namespace {

// The only profession is "smith", so a row that names another id takes the unknown-profession
// path.
GameData withRoad(QList<std::int64_t> table, std::int64_t startingLevel = 1)
{
    GameData data;
    data.startingLevel = startingLevel;
    data.professions.insert(
        "smith", RoadInfo{.name = "Smith", .baseClass = "Crafter", .xpToReachLevel = std::move(table)});
    return data;
}

// The table and startingLevel build the data, profession and xp go to levelFor, and level is the
// expected answer.
struct LevelCase {
    const char* name;
    QList<std::int64_t> table;
    std::int64_t startingLevel;
    const char* profession;
    std::int64_t xp;
    std::int64_t level;
};

class LevelFor : public ::testing::TestWithParam<LevelCase> { };

} // namespace

TEST_P(LevelFor, CountsTheLeadingEntriesReached)
{
    const LevelCase& row = GetParam();
    EXPECT_EQ(withRoad(row.table, row.startingLevel).levelFor(row.profession, row.xp), row.level);
}

const QList<std::int64_t> ascending{0, 100, 300, 600};

// With {0, 100, 300, 600}, 450 points reach 100 and 300 but not 600, which gives level 3: the
// count starts at 1 and each later entry reached adds one. The starting level is a floor, not an
// offset, so the same 450 points with floor 5 give 5. Counting ends at the first entry not
// reached: in {0, 300, 50}, 200 points stay at level 1, although 50 would be reached.
INSTANTIATE_TEST_SUITE_P(Cases, LevelFor,
    ::testing::Values(LevelCase{"xp0", ascending, 1, "smith", 0, 1}, LevelCase{"xp99", ascending, 1, "smith", 99, 1},
        LevelCase{"xp100", ascending, 1, "smith", 100, 2}, LevelCase{"xp450", ascending, 1, "smith", 450, 3},
        LevelCase{"xp600", ascending, 1, "smith", 600, 4}, LevelCase{"xp10000", ascending, 1, "smith", 10000, 4},
        LevelCase{"entryZeroNeverConsulted", {50, 100}, 1, "smith", 0, 1},
        LevelCase{"negativeXp", ascending, 1, "smith", -5, 1},
        LevelCase{"startingLevelIsTheFloor", ascending, 5, "smith", 450, 5},
        LevelCase{"aboveTheFloor", {0, 1, 2, 3, 4, 5, 6}, 3, "smith", 6, 7},
        LevelCase{"unknownProfession", ascending, 1, "tailor", 10000, 1},
        LevelCase{"unknownProfessionWithFloor", ascending, 5, "tailor", 0, 5},
        LevelCase{"emptyProfessionId", ascending, 1, "", 10000, 1},
        LevelCase{"notAscending", {0, 100, 50, 400}, 1, "smith", 200, 3},
        LevelCase{"stopsAtFirstUnreached", {0, 300, 50}, 1, "smith", 200, 1},
        LevelCase{"emptyTable", {}, 1, "smith", 10000, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GameDataParse, ReadsProfessionsWithTheirEnglishNames)
{
    // The "icon" key is not part of GameData and must be passed over without an error.
    const GameData data = GameData::parse(R"({
        "startingLevel": 2,
        "professions": [
            {"id": "smith", "name": {"de": "Schmied", "en": "Smith"}, "baseClass": {"en": "Crafter"},
             "xpToReachLevel": [0, 100, 300], "icon": "ignored"},
            {"id": "scout", "name": {"de": "Späher"}, "xpToReachLevel": []},
            {"id": "smith", "name": {"en": "Blacksmith"}, "baseClass": null, "xpToReachLevel": [0, 10]}
        ]})");
    EXPECT_EQ(data.startingLevel, 2);
    ASSERT_EQ(data.professions.size(), 2);
    // A later profession with the same id replaces the earlier one.
    EXPECT_EQ(
        data.professions.value("smith"), (RoadInfo{.name = "Blacksmith", .baseClass = "", .xpToReachLevel = {0, 10}}));
    // A name without an "en" text and a missing baseClass both read as empty, and an empty table
    // is accepted.
    EXPECT_EQ(data.professions.value("scout"), (RoadInfo{.name = "", .baseClass = "", .xpToReachLevel = {}}));
}

TEST(GameDataParse, StartingLevelDefaultsToOne)
{
    EXPECT_EQ(GameData::parse(R"({"professions": []})").startingLevel, 1);
}

struct BadGameDataCase {
    const char* name;
    const char* text;
    bool formatError; // otherwise a DataError
};

class BadGameData : public ::testing::TestWithParam<BadGameDataCase> { };

TEST_P(BadGameData, IsRefused)
{
    const BadGameDataCase& row = GetParam();
    if (row.formatError) {
        EXPECT_THROW(GameData::parse(row.text), FormatError);
    } else {
        EXPECT_THROW(GameData::parse(row.text), DataError);
    }
}

// Only text that is not JSON at all counts as a format error. Well-formed JSON with a missing or
// wrongly typed value is a DataError, even when the top level is an array.
INSTANTIATE_TEST_SUITE_P(Cases, BadGameData,
    ::testing::Values(BadGameDataCase{"notJson", "{professions", true}, BadGameDataCase{"topLevelArray", "[]", false},
        BadGameDataCase{"noProfessions", "{}", false},
        BadGameDataCase{"professionsNotArray", R"({"professions": {}})", false},
        BadGameDataCase{"startingLevelFraction", R"({"startingLevel": 1.5, "professions": []})", false},
        BadGameDataCase{"professionNotObject", R"({"professions": ["smith"]})", false},
        BadGameDataCase{"noId", R"({"professions": [{"xpToReachLevel": []}]})", false},
        BadGameDataCase{"noXpTable", R"({"professions": [{"id": "smith"}]})", false},
        BadGameDataCase{"xpNotInteger", R"({"professions": [{"id": "s", "xpToReachLevel": [0, 5.5]}]})", false},
        BadGameDataCase{
            "englishNameNotText", R"({"professions": [{"id": "s", "name": {"en": 1}, "xpToReachLevel": []}]})", false},
        BadGameDataCase{
            "nameNotObject", R"({"professions": [{"id": "s", "name": "Smith", "xpToReachLevel": []}]})", false}),
    [](const auto& info) { return std::string(info.param.name); });
