#pragma once

#include "secrets.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <functional>

// The account server's limits and lifetimes. The defaults are those a
// studio would run; tests shorten them (and must use PasswordCost::minimum,
// since the interactive Argon2 limits take a good part of a second each).
namespace quenrith::server {

// Requests one address may make in one class: a burst, refilled at a
// steady rate.
struct RateClass {
    double burst = 0;
    double perSecond = 0;
};

struct ServerOptions {
    PasswordCost passwordCost = PasswordCost::interactive();
    qint64 accessTokenSeconds = 15 * 60;
    qint64 refreshTokenSeconds = 30 * 24 * 60 * 60;
    qint64 gameSessionSeconds = 5 * 60;
    int maxFailedLogins = 5;
    qint64 lockSeconds = 15 * 60;
    int ownInviteUses = 3; // invites every new player can hand out

    // Sign-ins and registrations cost a password hash each: few per address.
    RateClass signInRate{10, 0.1};
    // Renewals, sign-outs and game sessions: a launcher makes one now and then.
    RateClass renewalRate{30, 1};
    // Everything else is a cheap read; enough for many launchers behind one
    // carrier address that poll every 30 seconds.
    RateClass readRate{120, 20};

    // Password hashes run on their own threads, with at most
    // hashQueuePerThread requests per thread waiting; beyond that a sign-in
    // is answered 503 at once.
    int hashThreads = std::max(1, QThread::idealThreadCount());
    int hashQueuePerThread = 4;
    // Threads for renewals (which write) and for reads, each apart, so a
    // locked database or a queue of hashes holds up only its own kind. One
    // for renewals: writes take SQLite's one write lock in turn, and a
    // second thread mostly sleeps in its busy wait (measured: fewer renewals
    // a second with two).
    int renewalThreads = 1;
    int readThreads = 2;

    // Open connections at most; one more is closed at once.
    int maxConnections = 512;
    // A request line and headers larger than this are refused (431).
    qsizetype maxHeaderBytes = 16 * 1024;
    // A larger request body is refused (413) as soon as its Content-Length
    // says so, before any of it is read.
    qsizetype maxBodyBytes = 16 * 1024;
    // From a request's first byte to the end of its headers; then for its
    // body; and how long a kept-alive connection may wait for its next request.
    std::chrono::milliseconds headerTimeout{10'000};
    std::chrono::milliseconds bodyTimeout{30'000};
    std::chrono::milliseconds idleTimeout{30'000};
    // On shutdown, how long requests under way may take to finish.
    std::chrono::milliseconds drainTimeout{10'000};

    // Behind a proxy on this machine every request comes from the proxy: then
    // the address it names in X-Real-IP counts instead, but only when the
    // request comes from the proxy's own address.
    bool trustProxy = false;
    QHostAddress proxy = QHostAddress(QHostAddress::LocalHost);

    // Seconds since the epoch.
    std::function<qint64()> clock = [] { return QDateTime::currentSecsSinceEpoch(); };

    // Sign-in attempts count per e-mail and address (an IPv6 address by its
    // /64) for lockSeconds after an address's first one; maxFailedLogins is
    // one address's share. Failures of an e-mail from all addresses count
    // for accountFailureWindowSeconds after the first; past
    // maxFailedLoginsPerAccount only addresses that signed the account in
    // within knownSourceSeconds (or requests that show one of its live
    // refresh tokens) may try: guessing is bounded however many addresses
    // the guesser has, and the owner's own address stays open.
    int maxFailedLoginsPerAccount = 20;
    qint64 accountFailureWindowSeconds = 60 * 60;
    qint64 knownSourceSeconds = 180LL * 24 * 60 * 60;
    // A refresh token renewed this recently may be renewed again while
    // nothing that renewal made was used: its reply may have been lost.
    qint64 refreshGraceSeconds = 30;
    // A sign-in or renewal also deletes expired tokens and ended sign-in
    // counts, at most this often per worker: expired rows are refused
    // anyway, only the tables' size waits for the purge, and doing it on
    // every renewal would double that renewal's statements.
    qint64 purgeEverySeconds = 60;
    // Called on a hash thread before each sign-in or registration; tests
    // hold the threads there.
    std::function<void()> beforeHash;
    // Takes each request's log line (without the line end).
    std::function<void(const QByteArray&)> log;
};

} // namespace quenrith::server
