#pragma once

#include <QString>

#include <cstdint>

// What the account server tells about the player and the game world. All are
// immutable values.
namespace quenrith {

struct AccountCharacter {
    QString name;
    bool isOnline = false; // the character is in the game now
    QString professionId; // empty while the character has no profession
    std::int64_t professionXp = 0;

    bool operator==(const AccountCharacter&) const = default;
};

struct Friend {
    QString name;
    bool isOnline = false;
    QString professionId; // may be empty

    bool operator==(const Friend&) const = default;
};

// The player's own invite code to hand out.
struct MyInvite {
    QString code;
    std::int64_t usesLeft = 0;

    bool operator==(const MyInvite&) const = default;
};

struct WorldStatus {
    QString name;
    std::int64_t online = 0; // players online now
    std::int64_t capacity = 0; // players the world holds

    bool operator==(const WorldStatus&) const = default;
};

} // namespace quenrith
