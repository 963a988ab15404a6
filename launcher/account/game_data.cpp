/*
 * Downloads the experience tables of the professions and counts a character's level from them. A
 * 200 reply goes from fetch to parse, which fills the professions map and startingLevel; levelFor
 * then works on those two alone, without any further request.
 */
#include "account/game_data.h"

#include "support/errors.h"
#include "support/http_client.h"
#include "support/json.h"

#include <algorithm>

namespace quenrith {

namespace {

// Relative, so resolving keeps the base's path only up to its last slash: "/a/" gives
// "/a/launcher/game-data.json", but "/a" gives "/launcher/game-data.json".
constexpr const char* gameDataPath = "launcher/game-data.json";

// The "en" text of an object of texts by language code; empty when the
// object or its "en" is absent.
QString englishText(const Json& profession, std::string_view key)
{
    const auto found = profession.find(key);
    if (found == profession.end() || found->is_null()) {
        return {};
    }
    return QString::fromStdString(optionalStringAt(*found, "en").value_or(std::string()));
}

} // namespace

QCoro::Task<std::optional<GameData>> GameData::fetch(QUrl base, std::shared_ptr<HttpClient> client)
{
    const QUrl url = base.resolved(QUrl(QString::fromLatin1(gameDataPath)));
    try {
        const HttpResponse response = co_await client->get(url);
        if (response.status != 200) {
            co_return std::nullopt;
        }
        // A DataError of parse passes: the answer is JSON of the wrong shape.
        co_return parse(response.text().toStdString());
    } catch (const RecoverableError&) {
        co_return std::nullopt;
    }
}

GameData GameData::parse(std::string_view text)
{
    const Json root = parseJsonObject(text);
    GameData data;
    data.startingLevel = optionalIntegerAt(root, "startingLevel").value_or(1);
    for (const Json& profession : arrayAt(root, "professions")) {
        const QString id = QString::fromStdString(stringAt(profession, "id"));
        RoadInfo road;
        road.name = englishText(profession, "name");
        road.baseClass = englishText(profession, "baseClass");
        for (const Json& xp : arrayAt(profession, "xpToReachLevel")) {
            road.xpToReachLevel.append(asInteger(xp));
        }
        // insert replaces an existing key, so of two professions with the same id the later one
        // stays.
        data.professions.insert(id, road);
    }
    return data;
}

std::int64_t GameData::levelFor(const QString& professionId, std::int64_t xp) const
{
    std::int64_t level = 1;
    const auto found = professions.constFind(professionId);
    if (found != professions.constEnd()) {
        const QList<std::int64_t>& table = found->xpToReachLevel;
        // Stops at the first entry not reached, so the entries must ascend. With {0, 100, 300} and
        // xp 150, 100 is reached and 300 is not, which gives level 2; a table of fewer than two
        // entries gives 1.
        for (qsizetype index = 1; index < table.size() && xp >= table[index]; ++index) {
            ++level;
        }
    }
    return std::max(level, startingLevel);
}

} // namespace quenrith
