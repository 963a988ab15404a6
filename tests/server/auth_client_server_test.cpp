// The launcher's own account client against the real server: the two must
// agree on every shape and code, not only on what a scripted server says.

#include "server_fixture.h"

#include "account/auth_client.h"
#include "account/fake_token_storage.h"
#include "account/qt_printers.h"

namespace quenrith::testing {
namespace {

using server::ServerOptions;

// Runs the launcher's AuthClient over HTTP against the fixture's server. The storage belongs to
// the fixture and not to a client, so replacing the client acts like restarting the launcher:
// whatever it still knows must come from the stored refresh token.
class ClientAgainstServer : public ServerFixture {
protected:
    std::shared_ptr<FakeTokenStorage> storage = std::make_shared<FakeTokenStorage>();
    std::shared_ptr<HttpClient> clientHttp = std::make_shared<HttpClient>();

    std::unique_ptr<AuthClient> makeClient()
    {
        // The server's address is asked for at each call, so a client made after start() talks to
        // the new server. A client made earlier keeps the address it was given.
        return std::make_unique<AuthClient>(base(), std::make_unique<SecureTokens>(storage), clientHttp);
    }

    // Reads the storage directly, without going through the client, so a test sees what was really
    // kept. Nothing is returned when there is no entry.
    std::optional<QString> stored() const
    {
        const auto found = storage->entries.find(QStringLiteral("refresh_token"));
        return found == storage->entries.end() ? std::nullopt : std::optional(*found);
    }

    // The client's calls are coroutines, so their exceptions come out when runTask runs the task.
    // An exception of another type is not caught and fails the test.
    static AuthFailure failureOf(QCoro::Task<void> task)
    {
        try {
            runTask(std::move(task));
        } catch (const AuthException& e) {
            return e.failure;
        }
        ADD_FAILURE() << "no AuthException";
        // Reached only when the call succeeded. The failure is already recorded, and no test here
        // expects this value, so the comparison fails too.
        return AuthFailure::unavailable;
    }
};

TEST_P(ClientAgainstServer, SignUpRenewSignOut)
{
    std::unique_ptr<AuthClient> client = makeClient();
    EXPECT_TRUE(runTask(client->inviteRequired()));
    // The spaces around the address are deliberate: email() must give it back without them.
    runTask(client->register_(QStringLiteral(" ada@example.org "), QStringLiteral("correct horse"), invite()));
    const std::optional<QString> first = stored();
    // Fatal, because the token is dereferenced further down.
    ASSERT_TRUE(first);
    EXPECT_EQ(runTask(client->email()), QStringLiteral("ada@example.org"));
    EXPECT_EQ(runTask(client->myInvite())->usesLeft, 3);

    // A new run of the launcher renews the stored sign-in; the server rotates it.
    client = makeClient();
    EXPECT_TRUE(runTask(client->resume()));
    ASSERT_TRUE(stored());
    // A different stored value shows that the client saved the token the renewal returned and did
    // not keep the one it had sent.
    EXPECT_NE(*stored(), *first);
    EXPECT_FALSE(runTask(client->currentToken()).isEmpty());

    runTask(client->logOut());
    EXPECT_FALSE(stored());
    // The revoked token is refused on the server too, so a copy of it is worthless.
    storage->entries.insert(QStringLiteral("refresh_token"), *first);
    // A refused token makes resume() answer false instead of throwing, and the client also removes
    // it from the storage.
    EXPECT_FALSE(runTask(makeClient()->resume()));
    EXPECT_FALSE(stored());
}

TEST_P(ClientAgainstServer, SignInRefusalsReachThePlayerAsTheirFailures)
{
    signUp(QStringLiteral("ada@example.org"));
    std::unique_ptr<AuthClient> client = makeClient();
    EXPECT_EQ(failureOf(client->logIn(QStringLiteral("ada@example.org"), QStringLiteral("wrong password"))),
        AuthFailure::invalidCredentials);
    EXPECT_EQ(failureOf(client->register_(QStringLiteral("ada@example.org"), QStringLiteral("0123456789"), invite())),
        AuthFailure::emailTaken);
    EXPECT_EQ(failureOf(client->register_(
                  QStringLiteral("bo@example.org"), QStringLiteral("0123456789"), QStringLiteral("WRONG"))),
        AuthFailure::invalidInvite);
    // With the wrong password above, these four make five, which uses up the address's tries.
    // Failures are swallowed because the last of them is of a different kind from the others.
    for (int i = 0; i < 4; ++i) {
        // The client is passed as a parameter because a coroutine keeps its parameters in its own
        // frame, while captures stay in the lambda object.
        runTask([](AuthClient* c) -> QCoro::Task<void> {
            try {
                co_await c->logIn(QStringLiteral("ada@example.org"), QStringLiteral("wrong password"));
            } catch (const AuthException&) {
            }
        }(client.get()));
    }
    // The password is right, so the refusal can come only from the tries used up before it.
    EXPECT_EQ(failureOf(client->logIn(QStringLiteral("ada@example.org"), QStringLiteral("correct horse"))),
        AuthFailure::tooManyAttempts);

    ServerOptions options;
    // A rate of zero refuses the very first sign-in. No account exists for this address, so
    // slowDown instead of invalidCredentials also shows that the rate is checked before the
    // password.
    options.signInRate = {0, 0};
    start(options);
    EXPECT_EQ(failureOf(makeClient()->logIn(QStringLiteral("bo@example.org"), QStringLiteral("correct horse"))),
        AuthFailure::slowDown);
}

TEST_P(ClientAgainstServer, GameSessionAndAccountData)
{
    signUp(QStringLiteral("bo@example.org"));
    // Ondra has to exist before add-friend can name her, and ada must be registered before she can
    // be given a character.
    admin({"add-character", "bo@example.org", "Ondra", "--profession", "herbalist", "--online"});
    std::unique_ptr<AuthClient> client = makeClient();
    runTask(client->register_(QStringLiteral("ada@example.org"), QStringLiteral("correct horse"), invite()));
    admin({"add-character", "ada@example.org", "Brannoc", "--profession", "smith", "--xp", "450"});
    admin({"add-friend", "ada@example.org", "Ondra"});
    admin({"set-world", "Vael", "412", "2000"});

    const QList<AccountCharacter> characters = *runTask(client->characters());
    ASSERT_EQ(characters.size(), 1);
    // Brannoc was added without --online and must be reported offline, while Ondra, added with it,
    // must be online in the friend list.
    EXPECT_EQ(characters[0], (AccountCharacter{QStringLiteral("Brannoc"), false, QStringLiteral("smith"), 450}));
    EXPECT_EQ(*runTask(client->friends()),
        QList<Friend>({Friend{QStringLiteral("Ondra"), true, QStringLiteral("herbalist")}}));
    EXPECT_EQ(runTask(client->world()), (WorldStatus{QStringLiteral("Vael"), 412, 2000}));

    const QString session = runTask(client->gameSession());
    // The session goes back to the server through the check endpoint, which must name the account
    // it was issued to.
    const HttpResponse checked
        = post(QStringLiteral("api/game-session/check"), Json{{"session", session.toStdString()}});
    EXPECT_EQ(json(checked)["email"], "ada@example.org");

    // With the access token aged out the client renews once and still gets a session.
    now += 16 * 60;
    const QString later = runTask(client->gameSession());
    // The renewal must lead to a newly issued session, not to the earlier one handed out again.
    EXPECT_NE(later, session);
    EXPECT_EQ(post(QStringLiteral("api/game-session/check"), Json{{"session", later.toStdString()}}).status, 200);
}

INSTANTIATE_TEST_SUITE_P(, ClientAgainstServer, bothStores, storeName);

} // namespace
} // namespace quenrith::testing
