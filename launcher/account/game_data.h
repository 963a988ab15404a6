#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

// The game data that turns a character's experience into a level, read from
// "launcher/game-data.json" on the account server.
namespace quenrith {

class HttpClient;

// One profession.
struct RoadInfo {
    QString name; // English name
    QString baseClass; // English name of its class
    // Entry i is the experience needed for level i + 1; entry 0 stands for
    // level 1 and is never consulted.
    QList<std::int64_t> xpToReachLevel;

    bool operator==(const RoadInfo&) const = default;
};

struct GameData {
    std::int64_t startingLevel = 1; // the lowest level shown
    QMap<QString, RoadInfo> professions; // by profession id

    // GET "launcher/game-data.json" resolved against base. Nothing for an
    // error status or an ordinary failure (no connection, not JSON); valid
    // JSON of the wrong shape is a DataError.
    static QCoro::Task<std::optional<GameData>> fetch(QUrl base, std::shared_ptr<HttpClient> client);

    // FormatError for text that is not JSON; DataError for the wrong shape
    // (no "professions", a profession without "id" or "xpToReachLevel", ...).
    static GameData parse(std::string_view text);

    // 1 plus the number of leading entries, from index 1 on, that xp has
    // reached; 1 for an unknown profession; never below startingLevel.
    std::int64_t levelFor(const QString& professionId, std::int64_t xp) const;

    bool operator==(const GameData&) const = default;
};

} // namespace quenrith
