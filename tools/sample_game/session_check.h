#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

// What the sample game found out about the session it was started with.
namespace quenrith::sample_game {

struct SessionReport {
    bool valid = false;
    QStringList lines; // for the player: never the token itself
};

// Reads QUENRITH_SESSION and QUENRITH_API_URL from the environment and asks
// the account server whether the session is real.
QCoro::Task<SessionReport> checkSession();

} // namespace quenrith::sample_game
