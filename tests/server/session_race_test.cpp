// A request that starts a sign-in's tokens (a renewal, a sign-in, a game
// session) racing one that ends them (sign-out, end-sessions, disable,
// reset-password), each on its own connection as two server threads or
// processes would be: one is held inside its transaction while the other
// runs, in both orders. Whichever commits last, once both are done no token
// of that sign-in is live.

#include "server/accounts.h"
#include "server/admin.h"
#include "server/sql_store.h"
#include "server_fixture.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <semaphore>
#include <thread>

namespace quenrith::testing {
namespace {

using namespace std::chrono_literals;
using server::Accounts;
using server::ApiError;
using server::SqlStore;

const QString rightPassword = QStringLiteral("correct horse");

// Where a request stops once, until the test lets it go on.
enum class HoldAt {
    nowhere,
    firstNewToken, // a request that makes tokens: its checks (and a renewal's update) done, nothing inserted
    afterEnding, // a request that ends sign-ins: its tokens deleted, not committed
};

// One stop: the held side says so and waits to be let go.
struct Gate {
    std::binary_semaphore held{0};
    std::binary_semaphore release{0};
};

class HoldingStore : public SqlStore {
public:
    using SqlStore::SqlStore;
    HoldAt at = HoldAt::nowhere;
    Gate* gate = nullptr;

    void addToken(const server::TokenRecord& token) override
    {
        if (at == HoldAt::firstNewToken) {
            hold();
        }
        SqlStore::addToken(token);
    }
    // Held inside the transaction that ends them, whether the caller opened
    // one or not.
    void endSessions(qint64 accountId) override
    {
        atomically([&] {
            SqlStore::endSessions(accountId);
            if (at == HoldAt::afterEnding) {
                hold();
            }
        });
    }
    void endFamily(const QString& family) override
    {
        atomically([&] {
            SqlStore::endFamily(family);
            if (at == HoldAt::afterEnding) {
                hold();
            }
        });
    }

private:
    void hold()
    {
        at = HoldAt::nowhere;
        gate->held.release();
        gate->release.acquire();
    }
};

enum class Starter { renewal, signIn, gameSession };
enum class Ender { logOut, endSessions, disable, resetPassword };

struct Race {
    const char* name;
    Starter starter;
    Ender ender;
    bool starterFirst; // the starter is held inside its transaction; else the ender is
};

// What the starter got: tokens that must not work once the sign-ins ended.
struct Started {
    server::TokenReply reply;
    QString gameSession;
};

class SessionRaces : public ::testing::TestWithParam<StoreKind> {
protected:
    QTemporaryDir folder;
    server::StoreAddress address;
    qint64 now = 1'800'000'000;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        address = freshStore(GetParam(), folder);
    }

    std::unique_ptr<HoldingStore> open() const
    {
        return address.postgres ? std::make_unique<HoldingStore>(*address.postgres)
                                : std::make_unique<HoldingStore>(address.sqliteFile);
    }

    server::ServerOptions options()
    {
        server::ServerOptions options;
        options.passwordCost = server::PasswordCost::minimum();
        options.clock = [this] { return now; };
        return options;
    }

    // Waits until the other side waits for a lock the held side has (or
    // is done, when it needs none). PostgreSQL shows its waiting sessions;
    // SQLite's busy wait is seen only as time passing without an end.
    void waitForTheOther(const std::atomic<bool>& done)
    {
        if (!address.postgres) {
            std::this_thread::sleep_for(300ms);
            return;
        }
        const QString name = QStringLiteral("race-watch");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(address.postgres->host);
            db.setPort(address.postgres->port);
            db.setUserName(address.postgres->user);
            db.setDatabaseName(address.postgres->database);
            ASSERT_TRUE(db.open());
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            bool waiting = false;
            while (!done && !waiting && std::chrono::steady_clock::now() < deadline) {
                QSqlQuery query(db);
                waiting = query.exec(QStringLiteral("SELECT 1 FROM pg_stat_activity WHERE datname = "
                                                    "current_database() AND wait_event_type = 'Lock'"))
                    && query.next();
                std::this_thread::sleep_for(10ms);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    void run(const Race& race, int n)
    {
        const QString email = QStringLiteral("player%1@example.org").arg(n);
        server::TokenReply signedIn;
        qint64 accountId = 0;
        {
            const auto store = open();
            QString printed;
            QTextStream out(&printed);
            server::runAdmin(*store, {"set-invite-required", "no"}, out, server::PasswordCost::minimum());
            signedIn = Accounts(*store, options()).registerAccount(email, rightPassword, QString());
            accountId = store->accountByEmail(email)->id;
        }

        Gate gate;
        std::atomic<bool> starterDone = false;
        std::atomic<bool> enderDone = false;
        Started started;
        std::thread starter([&] {
            const auto store = open();
            store->gate = &gate;
            store->at = race.starterFirst ? HoldAt::firstNewToken : HoldAt::nowhere;
            Accounts accounts(*store, options());
            try {
                switch (race.starter) {
                case Starter::renewal:
                    started.reply = accounts.refresh(signedIn.refreshToken);
                    break;
                case Starter::signIn:
                    started.reply = accounts.logIn(email, rightPassword, QStringLiteral("198.51.100.7"));
                    break;
                case Starter::gameSession:
                    started.gameSession = accounts.gameSession(signedIn.accessToken);
                    break;
                }
            } catch (const ApiError&) {
                // Refused: it came after the end, which is as good.
            }
            if (store->at != HoldAt::nowhere) {
                gate.held.release(); // never reached its stop: the test must not wait for it
            }
            starterDone = true;
        });
        const auto runEnder = [&] {
            const auto store = open();
            store->gate = &gate;
            store->at = race.starterFirst ? HoldAt::nowhere : HoldAt::afterEnding;
            QString printed;
            QTextStream out(&printed);
            switch (race.ender) {
            case Ender::logOut:
                Accounts(*store, options()).logOut(signedIn.refreshToken);
                break;
            case Ender::endSessions:
                server::runAdmin(*store, {"end-sessions", email}, out, server::PasswordCost::minimum());
                break;
            case Ender::disable:
                server::runAdmin(*store, {"disable", email}, out, server::PasswordCost::minimum());
                break;
            case Ender::resetPassword:
                server::runAdmin(*store, {"reset-password", email}, out, server::PasswordCost::minimum());
                break;
            }
            if (store->at != HoldAt::nowhere) {
                gate.held.release();
            }
            enderDone = true;
        };

        if (race.starterFirst) {
            gate.held.acquire();
            std::thread ender(runEnder);
            waitForTheOther(enderDone);
            gate.release.release();
            ender.join();
            starter.join();
        } else {
            std::thread ender(runEnder);
            gate.held.acquire();
            // The starter cannot be held now: it waits for the ender.
            waitForTheOther(starterDone);
            gate.release.release();
            ender.join();
            starter.join();
        }

        const auto store = open();
        Accounts accounts(*store, options());
        EXPECT_EQ(store->liveFamilies(accountId, now), 0) << race.name;
        const auto refused = [&](const std::function<void()>& use) {
            try {
                use();
                return false;
            } catch (const ApiError& refusal) {
                return refusal.status == 401;
            }
        };
        if (!started.reply.refreshToken.isEmpty()) {
            EXPECT_TRUE(refused([&] { accounts.authorise(started.reply.accessToken); })) << race.name;
            EXPECT_TRUE(refused([&] { accounts.refresh(started.reply.refreshToken); })) << race.name;
        }
        if (!started.gameSession.isEmpty()) {
            EXPECT_FALSE(accounts.checkGameSession(started.gameSession).has_value()) << race.name;
        }
    }
};

TEST_P(SessionRaces, NoTokenOutlivesTheEndOfItsSignIn)
{
    const Race races[] = {
        {"renewal, then sign-out", Starter::renewal, Ender::logOut, true},
        {"sign-out, then renewal", Starter::renewal, Ender::logOut, false},
        {"renewal, then end-sessions", Starter::renewal, Ender::endSessions, true},
        {"end-sessions, then renewal", Starter::renewal, Ender::endSessions, false},
        {"renewal, then disable", Starter::renewal, Ender::disable, true},
        {"disable, then renewal", Starter::renewal, Ender::disable, false},
        {"renewal, then reset-password", Starter::renewal, Ender::resetPassword, true},
        {"reset-password, then renewal", Starter::renewal, Ender::resetPassword, false},
        {"sign-in with the old password, then reset-password", Starter::signIn, Ender::resetPassword, true},
        {"reset-password, then sign-in with the old password", Starter::signIn, Ender::resetPassword, false},
        {"sign-in, then disable", Starter::signIn, Ender::disable, true},
        {"disable, then sign-in", Starter::signIn, Ender::disable, false},
        {"game session, then end-sessions", Starter::gameSession, Ender::endSessions, true},
        {"end-sessions, then game session", Starter::gameSession, Ender::endSessions, false},
        {"game session, then disable", Starter::gameSession, Ender::disable, true},
        {"disable, then game session", Starter::gameSession, Ender::disable, false},
    };
    int n = 0;
    for (const Race& race : races) {
        run(race, ++n);
    }
}

INSTANTIATE_TEST_SUITE_P(, SessionRaces, bothStores, storeName);

} // namespace
} // namespace quenrith::testing
