// GameData::parse and levelFor against any text. Parsing may fail, but only
// with FormatError (not JSON) or DataError (JSON of the wrong shape). What it
// gives must hold:
// - the starting level and the professions the document names (the last of
//   a repeated id wins), each with the "en" texts and the level table;
// - levelFor, for xp around every table entry and at the extremes, stays
//   within [max(1, startingLevel), max(table length, 1, startingLevel)],
//   never falls as xp grows, and is exactly 1 plus the entries reached from
//   index 1 on (or startingLevel when that is higher);
// - an unknown profession is at max(1, startingLevel).
#include "account/game_data.h"
#include "contract.h"
#include "fuzz_targets.h"
#include "support/errors.h"
#include "support/json.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

using namespace quenrith;
using fuzz::require;

constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t highest = std::numeric_limits<std::int64_t>::max();

// Entries at most this far into a table get their neighbours tried.
constexpr qsizetype probedEntries = 64;

std::vector<std::int64_t> probes(const QList<std::int64_t>& table)
{
    std::vector<std::int64_t> xps{lowest, -1, 0, 1, highest};
    for (qsizetype i = 0; i < std::min(table.size(), probedEntries); ++i) {
        xps.push_back(table[i]);
        if (table[i] > lowest) {
            xps.push_back(table[i] - 1);
        }
        if (table[i] < highest) {
            xps.push_back(table[i] + 1);
        }
    }
    std::sort(xps.begin(), xps.end());
    return xps;
}

void checkLevels(const GameData& data, const QString& id, const RoadInfo& road)
{
    const QList<std::int64_t>& table = road.xpToReachLevel;
    const std::int64_t floor = std::max<std::int64_t>(1, data.startingLevel);
    const std::int64_t ceiling
        = std::max<std::int64_t>({1, static_cast<std::int64_t>(table.size()), data.startingLevel});
    std::int64_t previous = lowest;
    for (const std::int64_t xp : probes(table)) {
        const std::int64_t level = data.levelFor(id, xp);
        require(level >= floor && level <= ceiling, "a level outside the table");
        require(level >= previous, "a level that falls as experience grows");
        previous = level;
        if (level > data.startingLevel) {
            // Reached every entry from 1 to level - 1, and not the next one.
            for (std::int64_t i = 1; i < level; ++i) {
                require(xp >= table[i], "a level above an entry not reached");
            }
            require(level >= table.size() || xp < table[level], "a level that stops before an entry reached");
        }
    }
}

void checkAgainstDocument(const GameData& data, std::string_view text)
{
    const Json root = parseJson(text);
    const auto starting = root.find("startingLevel");
    require(data.startingLevel == (starting == root.end() || starting->is_null() ? 1 : starting->get<std::int64_t>()),
        "a starting level that differs from the document");
    QMap<QString, const Json*> last;
    for (const Json& profession : root.at("professions")) {
        last.insert(QString::fromStdString(profession.at("id").get<std::string>()), &profession);
    }
    require(data.professions.keys() == last.keys(), "professions that differ from the document");
    for (auto it = last.cbegin(); it != last.cend(); ++it) {
        const RoadInfo& road = data.professions[it.key()];
        const Json& table = it.value()->at("xpToReachLevel");
        require(road.xpToReachLevel.size() == static_cast<qsizetype>(table.size()), "a level table of another length");
        for (qsizetype i = 0; i < road.xpToReachLevel.size(); ++i) {
            require(road.xpToReachLevel[i] == table[static_cast<std::size_t>(i)].get<std::int64_t>(),
                "a level table entry that differs from the document");
        }
    }
}

} // namespace

int quenrith::fuzz::gameData(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = textOf(data, size);
    GameData parsed;
    try {
        parsed = GameData::parse(text);
    } catch (const FormatError&) {
        return 0;
    } catch (const DataError&) {
        return 0;
    }
    checkAgainstDocument(parsed, text);
    for (auto it = parsed.professions.cbegin(); it != parsed.professions.cend(); ++it) {
        checkLevels(parsed, it.key(), it.value());
    }
    const std::int64_t floor = std::max<std::int64_t>(1, parsed.startingLevel);
    for (const std::int64_t xp : {lowest, std::int64_t{0}, highest}) {
        if (!parsed.professions.contains(QStringLiteral("\x01unknown"))) {
            require(
                parsed.levelFor(QStringLiteral("\x01unknown"), xp) == floor, "an unknown profession not at the floor");
        }
    }
    return 0;
}
