#pragma once

#include "secrets.h"

#include <QDateTime>

#include <functional>

// The account server's limits and lifetimes. The defaults are those a
// studio would run; tests shorten them (and must use PasswordCost::minimum,
// since the interactive Argon2 limits take a good part of a second each).
namespace quenrith::server {

struct ServerOptions {
    PasswordCost passwordCost = PasswordCost::interactive();
    qint64 accessTokenSeconds = 15 * 60;
    qint64 refreshTokenSeconds = 30 * 24 * 60 * 60;
    qint64 gameSessionSeconds = 5 * 60;
    int maxFailedLogins = 5;
    qint64 lockSeconds = 15 * 60;
    int ownInviteUses = 3; // invites every new player can hand out

    // Requests one address may make: a burst, refilled at a steady rate.
    double rateBurst = 60;
    double ratePerSecond = 2;
    // A larger request body is refused before it is read as JSON.
    qsizetype maxBodyBytes = 16 * 1024;
    // What one connection may send in all, over every request on it.
    qint64 maxConnectionBytes = 4 * 1024 * 1024;
    // Behind the local proxy every request comes from the loopback address:
    // then the address the proxy names in X-Real-IP counts instead.
    bool trustProxy = false;

    // Seconds since the epoch.
    std::function<qint64()> clock = [] { return QDateTime::currentSecsSinceEpoch(); };

    // Sign-in attempts count per e-mail and address for lockSeconds after an
    // address's first one; maxFailedLogins is one address's share. Once all
    // addresses together made maxFailedLoginsPerAccount, each address
    // (a new one too) gets only failedLoginsUnderAttack: guessing from many
    // addresses slows down, and the owner's first try from theirs still counts.
    int maxFailedLoginsPerAccount = 20;
    int failedLoginsUnderAttack = 2;
    // A refresh token renewed this recently may be renewed again while
    // nothing that renewal made was used: its reply may have been lost.
    qint64 refreshGraceSeconds = 30;
};

} // namespace quenrith::server
