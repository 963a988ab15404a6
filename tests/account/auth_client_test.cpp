/*
 * Drives an AuthClient through log-in, registration, token renewal, log-out and game sessions
 * against a scripted HTTP server, and compares the outcome, the refresh token left in storage and
 * the requests that arrived. A test scripts its replies, runs the client's coroutine to its end,
 * and checks how many requests came in before it indexes into them. The parameterised suites take
 * their rows from tables, and a row's name becomes part of the test's name. Tests that begin with
 * signIn start from an empty request log, so their counts cover what follows it.
 */
#include "account/auth_client.h"

#include "auth_fixture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <limits>
#include <variant>

using namespace std::chrono_literals;
using namespace quenrith;
using quenrith::testing::AuthFixture;
using quenrith::testing::bodyOf;
using quenrith::testing::jsonReply;
using quenrith::testing::runTask;
using quenrith::testing::ScriptedReply;
using quenrith::testing::tokenReply;

namespace {

// Runs task and gives the failure it raised, or nothing.
template <typename T> std::optional<AuthFailure> failureOf(QCoro::Task<T> task)
{
    // An exception of another type, such as DataError, is not caught here: it leaves the helper
    // and fails the test. The task's result is dropped, so nullopt says no more than that the task
    // ended without throwing.
    try {
        runTask(std::move(task));
    } catch (const AuthException& error) {
        return error.failure;
    }
    return std::nullopt;
}

// GoogleTest takes ASCII letters, digits and underscores in these names and needs them unique
// within a suite, so new rows must keep to that.
const auto rowName = [](const auto& info) { return std::string(info.param.name); };

} // namespace

TEST(AuthFailureText, NamesTypeAndValue)
{
    EXPECT_EQ(toString(AuthFailure::sessionExpired), "AuthFailure.sessionExpired");
    EXPECT_EQ(toString(AuthFailure::tooManyAttempts), "AuthFailure.tooManyAttempts");
    const AuthException error(AuthFailure::slowDown);
    EXPECT_STREQ(error.what(), "AuthException(AuthFailure.slowDown)");
    // The pointer form of dynamic_cast gives null instead of throwing, so this checks that code
    // catching RecoverableError also catches an AuthException.
    EXPECT_NE(dynamic_cast<const RecoverableError*>(&error), nullptr);
}

using AuthClientTest = AuthFixture;

TEST_F(AuthClientTest, LogInSendsTheCredentialsAndKeepsBothTokens)
{
    server.reply("/v1/auth/login", tokenReply("access-1", "refresh-1"));
    // The spaces around the password and its non-ASCII letter must arrive unchanged: trimming
    // belongs to the email alone.
    runTask(client->logIn("a@b.cd", " pass word\u00e9 "));

    const auto requests = server.requestsTo("/v1/auth/login");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
    EXPECT_EQ(bodyOf(requests[0]), (Json{{"email", "a@b.cd"}, {"password", " pass word\u00e9 "}}));
    EXPECT_EQ(stored(), "refresh-1");
    EXPECT_EQ(runTask(client->currentToken()), "access-1");
    // Counts requests on every path. Still one after currentToken means the token came from
    // memory, without a refresh.
    EXPECT_EQ(server.requests().size(), 1);
}

struct ErrorReplyCase {
    const char* name;
    int status;
    QByteArray body;
    AuthFailure expected;
};

class ErrorReply : public AuthFixture, public ::testing::WithParamInterface<ErrorReplyCase> { };

// The failure depends on the code in the body first and on the status second. A known code decides
// by itself; without one, status 429 gives slowDown and the other statuses here give unavailable.
// So 429 with "too_many_attempts" is tooManyAttempts, while 429 with "rate_limited" is slowDown.
TEST_P(ErrorReply, MapsToItsFailureAndStoresNothing)
{
    const ErrorReplyCase& row = GetParam();
    server.reply("/v1/auth/login", jsonReply(row.status, row.body));
    EXPECT_EQ(failureOf(client->logIn("a@b.cd", "password-1")), row.expected);
    EXPECT_EQ(stored(), std::nullopt);
}

// The rows from status429NotJson on have no usable code: the body is not JSON, is not an object,
// is empty, or holds a code that is unknown or not text. The byte 0xff cannot occur in UTF-8, so
// notUtf8 must not be read as invalid_email. The last row shows that 201 does not count as
// success, even with a token in the body.
INSTANTIATE_TEST_SUITE_P(Cases, ErrorReply,
    ::testing::Values(
        ErrorReplyCase{"invalidCredentials", 401, R"({"code":"invalid_credentials"})", AuthFailure::invalidCredentials},
        ErrorReplyCase{"invalidEmail", 400, R"({"code":"invalid_email"})", AuthFailure::invalidEmail},
        ErrorReplyCase{"weakPassword", 400, R"({"code":"weak_password"})", AuthFailure::weakPassword},
        ErrorReplyCase{"emailTaken", 409, R"({"code":"email_taken"})", AuthFailure::emailTaken},
        ErrorReplyCase{"invalidInvite", 400, R"({"code":"invalid_invite"})", AuthFailure::invalidInvite},
        ErrorReplyCase{"knownCodeWinsOver429", 429, R"({"code":"too_many_attempts"})", AuthFailure::tooManyAttempts},
        ErrorReplyCase{"invalidToken", 401, R"({"code":"invalid_token","detail":1})", AuthFailure::sessionExpired},
        ErrorReplyCase{"status429NotJson", 429, "slow down!", AuthFailure::slowDown},
        ErrorReplyCase{"status429UnknownCode", 429, R"({"code":"rate_limited"})", AuthFailure::slowDown},
        ErrorReplyCase{"status429CodeNotText", 429, R"({"code":7})", AuthFailure::slowDown},
        ErrorReplyCase{"codeIsANumber", 500, R"({"code":5})", AuthFailure::unavailable},
        ErrorReplyCase{"bodyIsAnArray", 400, R"(["invalid_email"])", AuthFailure::unavailable},
        ErrorReplyCase{"emptyBody", 503, "", AuthFailure::unavailable},
        ErrorReplyCase{"notUtf8", 400, "{\"code\":\"invalid_email\xff\"}", AuthFailure::unavailable},
        ErrorReplyCase{"successStatusOtherThan200", 201, R"({"accessToken":"a"})", AuthFailure::unavailable}),
    rowName);

TEST_F(AuthClientTest, ServerOutOfReachIsUnavailable)
{
    // The token has to be in storage, since resume would otherwise return false without trying the
    // server. Storage is shared with the client that serverDown creates, so that client finds it
    // too.
    store("refresh-0");
    serverDown();
    EXPECT_EQ(failureOf(client->logIn("a@b.cd", "password-1")), AuthFailure::unavailable);
    // The email and the ten-character password pass the local checks; otherwise the failure would
    // come from those and not from the connection.
    EXPECT_EQ(failureOf(client->register_("a@b.cd", "password-1", "")), AuthFailure::unavailable);
    EXPECT_EQ(failureOf(client->resume()), AuthFailure::unavailable);
    EXPECT_EQ(failureOf(client->gameSession()), AuthFailure::unavailable);
    // A server that cannot be reached says nothing about the token, so it must stay for a later
    // attempt.
    EXPECT_EQ(stored(), "refresh-0");
}

// A malformed success reply is not an AuthException, and the steps that came
// before the fault have taken effect.
TEST_F(AuthClientTest, MalformedTokenReplyFailsAtItsStep)
{
    // The first reply lacks the refresh token, the second has its lifetime as text, and the third
    // is an array. Each is valid JSON with the wrong shape, which gives DataError.
    server.replies("/v1/auth/login",
        {jsonReply(200, R"({"accessToken":"access-9","expiresInSeconds":3600})"),
            jsonReply(200, R"({"accessToken":"access-8","expiresInSeconds":"3600","refreshToken":"r"})"),
            jsonReply(200, R"(["access-7"])")});
    EXPECT_THROW(runTask(client->logIn("a@b.cd", "password-1")), DataError);
    EXPECT_EQ(stored(), std::nullopt);
    // The access token and its lifetime were taken before the missing refresh token was noticed,
    // so the client can use "access-9" although nothing was stored.
    EXPECT_EQ(runTask(client->currentToken()), "access-9");

    EXPECT_THROW(runTask(client->logIn("a@b.cd", "password-1")), DataError);
    EXPECT_THROW(runTask(client->logIn("a@b.cd", "password-1")), DataError);
    EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(AuthClientTest, TokenReplyThatIsNotJsonKeepsItsTokensOutOfTheMessage)
{
    // The body breaks off inside the token's string, so a parser message that quotes the text it
    // had read would carry the token into logs.
    server.reply("/v1/auth/login", jsonReply(200, R"({"accessToken":"secret-access-token)"));
    try {
        runTask(client->logIn("a@b.cd", "password-1"));
        FAIL() << "a reply that is not JSON was accepted";
    } catch (const FormatError& error) {
        EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
    }
}

struct RegisterCase {
    const char* name;
    QString email;
    QString password;
    std::optional<AuthFailure> expected; // nothing: the request is sent
};

class Register : public AuthFixture, public ::testing::WithParamInterface<RegisterCase> { };

TEST_P(Register, ChecksLocallyBeforeSending)
{
    // The reply is scripted for the refused rows as well, so it is the empty request log that
    // proves they were stopped before sending. For accepted rows the email is compared trimmed,
    // but the password and the invite code exactly as given.
    const RegisterCase& row = GetParam();
    server.reply("/v1/auth/register", tokenReply("access-1", "refresh-1"));
    EXPECT_EQ(failureOf(client->register_(row.email, row.password, " Invite ")), row.expected);
    const auto requests = server.requestsTo("/v1/auth/register");
    if (row.expected) {
        EXPECT_TRUE(server.requests().isEmpty());
        return;
    }
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(bodyOf(requests[0]),
        (Json{{"email", row.email.trimmed().toStdString()}, {"password", row.password.toStdString()},
            {"inviteCode", " Invite "}}));
    EXPECT_EQ(stored(), "refresh-1");
}

const QString smiley = QString::fromUtf8("\U0001F600"); // two UTF-16 code units

// An email needs one @ with text before it, then a dot with text after it, and no space inside
// once trimmed. A password needs 10 to 200 UTF-16 units, spaces included: "  pass     " has 11 and
// passes, though trimmed it would have 4. Five smileys make 5 * 2 = 10 units and pass; four and an
// "x" make 4 * 2 + 1 = 9 and fail.
INSTANTIATE_TEST_SUITE_P(Cases, Register,
    ::testing::Values(RegisterCase{"valid", "a@b.cd", "0123456789", std::nullopt},
        RegisterCase{"trimmedEmail", " \ta@b.cd  ", "0123456789", std::nullopt},
        RegisterCase{"emptyEmail", "", "0123456789", AuthFailure::invalidEmail},
        RegisterCase{"blankEmail", "   ", "0123456789", AuthFailure::invalidEmail},
        RegisterCase{"spaceInside", "a b@c.de", "0123456789", AuthFailure::invalidEmail},
        RegisterCase{"nothingBeforeAt", "@c.de", "0123456789", AuthFailure::invalidEmail},
        RegisterCase{"noDotAfterAt", "a@cde", "0123456789", AuthFailure::invalidEmail},
        RegisterCase{"endsInTheDot", "a@cde.", "0123456789", AuthFailure::invalidEmail},
        RegisterCase{"secondAt", "a@b@c.de", "0123456789", AuthFailure::invalidEmail},
        RegisterCase{"emailCheckedFirst", "nope", "short", AuthFailure::invalidEmail},
        RegisterCase{"password9", "a@b.cd", "012345678", AuthFailure::weakPassword},
        RegisterCase{"password200", "a@b.cd", QString(200, u'x'), std::nullopt},
        RegisterCase{"password201", "a@b.cd", QString(201, u'x'), AuthFailure::weakPassword},
        RegisterCase{"passwordNotTrimmed", "a@b.cd", "  pass     ", std::nullopt},
        RegisterCase{"fiveSmileysAreTenUnits", "a@b.cd", smiley.repeated(5), std::nullopt},
        RegisterCase{"fourSmileysAndOneAreNine", "a@b.cd", smiley.repeated(4) + "x", AuthFailure::weakPassword}),
    rowName);

struct LifetimeCase {
    const char* name;
    std::int64_t expiresInSeconds;
    std::chrono::seconds later;
    bool renews;
};

class TokenLifetime : public AuthFixture, public ::testing::WithParamInterface<LifetimeCase> { };

// A token counts as expired 60 seconds before its stated end. With 3600 seconds it is still used
// after 3539 and renewed from 3540 on; with 60 it is due at once, since 60 - 60 = 0.
TEST_P(TokenLifetime, CurrentTokenRenewsOnlyOnceExpired)
{
    const LifetimeCase& row = GetParam();
    signIn(row.expiresInSeconds);
    server.reply("/v1/auth/refresh", tokenReply("access-2", "refresh-2"));
    // Moves the fixture's clock and not real time, so even the row that lets a year pass takes no
    // time.
    now += row.later;
    EXPECT_EQ(runTask(client->currentToken()), row.renews ? "access-2" : "access-1");
    ASSERT_EQ(sent("auth/refresh"), row.renews ? 1 : 0);
    if (row.renews) {
        // The renewal sends the stored refresh token and then replaces it with the new one, which
        // the next renewal will need.
        EXPECT_EQ(bodyOf(server.requestsTo("/v1/auth/refresh")[0]), (Json{{"refreshToken", "refresh-1"}}));
        EXPECT_EQ(stored(), "refresh-2");
    }
}

// The two extreme rows guard the arithmetic. The largest value would overflow when converted to a
// finer clock unit, and the smallest when the margin is taken off, so a wrapped result could turn
// a long-lived token into an expired one or the reverse.
INSTANTIATE_TEST_SUITE_P(Cases, TokenLifetime,
    ::testing::Values(LifetimeCase{"hourAfter59MinutesLess1s", 3600, 3539s, false},
        LifetimeCase{"hourAfter59Minutes", 3600, 3540s, true}, LifetimeCase{"minuteAtOnce", 60, 0s, true},
        LifetimeCase{"shorterThanTheMargin", 30, 0s, true}, LifetimeCase{"negative", -5, 0s, true},
        LifetimeCase{"hugeDoesNotOverflow", std::numeric_limits<std::int64_t>::max(), 3600s * 24 * 365, false},
        LifetimeCase{"mostNegativeDoesNotOverflow", std::numeric_limits<std::int64_t>::min(), 0s, true}),
    rowName);

// With neither an access token nor a stored refresh token there is nothing to send, so the failure
// comes without a request. In the same state resume returns false instead of failing.
TEST_F(AuthClientTest, CurrentTokenWithoutASignInIsSessionExpired)
{
    EXPECT_EQ(failureOf(client->currentToken()), AuthFailure::sessionExpired);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AuthClientTest, ResumeWithoutAStoredTokenSendsNothing)
{
    EXPECT_FALSE(runTask(client->resume()));
    EXPECT_TRUE(server.requests().isEmpty());
}

struct ResumeCase {
    const char* name;
    ScriptedReply reply;
    bool storageFails;
    std::optional<bool> resumed; // nothing: fails with `failure`
    std::optional<AuthFailure> failure;
    std::optional<QString> storedAfter;
};

class Resume : public AuthFixture, public ::testing::WithParamInterface<ResumeCase> { };

// Three outcomes are told apart: true after a renewal, false when the server rejects the token,
// and an exception for other failures. Only the rejection removes the stored token, because the
// other failures leave open whether it still works.
TEST_P(Resume, RenewsOrClearsOrPassesTheFailure)
{
    const ResumeCase& row = GetParam();
    store("refresh-0");
    // Makes removals from the storage fail. With a rejected token resume must still answer false,
    // and "refresh-0" is then left behind.
    storage->failRemoves = row.storageFails;
    server.reply("/v1/auth/refresh", row.reply);
    if (row.resumed) {
        EXPECT_EQ(runTask(client->resume()), *row.resumed);
    } else {
        EXPECT_EQ(failureOf(client->resume()), row.failure);
    }
    ASSERT_EQ(sent("auth/refresh"), 1);
    EXPECT_EQ(bodyOf(server.requestsTo("/v1/auth/refresh")[0]), (Json{{"refreshToken", "refresh-0"}}));
    EXPECT_EQ(stored(), row.storedAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, Resume,
    ::testing::Values(ResumeCase{"renewed", tokenReply("access-1", "refresh-1"), false, true, {}, "refresh-1"},
        ResumeCase{"invalidTokenClears", jsonReply(401, R"({"code":"invalid_token"})"), false, false, {}, {}},
        ResumeCase{
            "invalidTokenAndFailingClear", jsonReply(401, R"({"code":"invalid_token"})"), true, false, {}, "refresh-0"},
        ResumeCase{"slowDownKeeps", jsonReply(429, ""), false, {}, AuthFailure::slowDown, "refresh-0"},
        ResumeCase{"otherCodeKeeps", jsonReply(403, R"({"code":"invalid_credentials"})"), false, {},
            AuthFailure::invalidCredentials, "refresh-0"},
        ResumeCase{"serverErrorKeeps", jsonReply(500, "oops"), false, {}, AuthFailure::unavailable, "refresh-0"}),
    rowName);

// The server rotates refresh tokens: a second refresh with the same token
// would be refused and sign the player out. Overlapping renewals share one.
TEST_F(AuthClientTest, OverlappingRenewalsShareOneRefresh)
{
    // A lifetime of 60 seconds is used up by the expiry margin at once, so both currentToken calls
    // below need a renewal.
    signIn(60);
    ScriptedReply slow = tokenReply("access-2", "refresh-2");
    // The delay keeps the first refresh open while the other two operations start. If one of them
    // sent its own, it would get the 401 scripted second.
    slow.headerDelay = 100ms;
    server.replies("/v1/auth/refresh", {slow, jsonReply(401, R"({"code":"invalid_token"})")});

    // The client is a parameter and not a capture because parameters are copied into the
    // coroutine's frame, while captures stay in the lambda object. QCoro tasks start when called,
    // so all three are under way before the first co_await.
    auto both = [](AuthClient* client) -> QCoro::Task<QStringList> {
        QCoro::Task<QString> first = client->currentToken();
        QCoro::Task<QString> second = client->currentToken();
        QCoro::Task<bool> third = client->resume();
        const QString firstToken = co_await std::move(first);
        const QString secondToken = co_await std::move(second);
        const bool resumed = co_await std::move(third);
        QStringList answers{firstToken, secondToken};
        answers.append(resumed ? QStringLiteral("resumed") : QStringLiteral("not resumed"));
        co_return answers;
    };
    EXPECT_EQ(runTask(both(client.get())), (QStringList{"access-2", "access-2", "resumed"}));
    EXPECT_EQ(sent("auth/refresh"), 1);
    EXPECT_EQ(stored(), "refresh-2");

    // A renewal after the first has ended asks the server again.
    EXPECT_FALSE(runTask(client->resume()));
    EXPECT_EQ(sent("auth/refresh"), 2);
}

struct LogOutCase {
    const char* name;
    bool tokenStored;
    bool serverUp;
    bool storageFails;
    std::optional<AuthFailure> expected;
};

class LogOut : public AuthFixture, public ::testing::WithParamInterface<LogOutCase> { };

// Log-out succeeds if either side forgets the token: the server has answered, or the stored copy
// is gone. It fails when a stored token could be neither reported nor removed. With nothing stored
// there is nothing to forget, so even a dead server and a failing store give success.
TEST_P(LogOut, FailsOnlyWhenNeitherServerNorStoreForgets)
{
    const LogOutCase& row = GetParam();
    if (row.tokenStored) {
        signIn();
    }
    // Has to come after signIn, which needs a working server. The new client knows the stored
    // refresh token but has no access token.
    if (!row.serverUp) {
        serverDown();
    }
    // The status is 500 on purpose: an answer of any kind is enough, as the row serverUpStoreFails
    // expects success with it.
    server.reply("/v1/auth/logout", jsonReply(500, "not read"));
    storage->failRemoves = row.storageFails;

    EXPECT_EQ(failureOf(client->logOut()), row.expected);
    const auto requests = server.requestsTo("/v1/auth/logout");
    ASSERT_EQ(requests.size(), row.tokenStored && row.serverUp ? 1 : 0);
    if (!requests.isEmpty()) {
        EXPECT_EQ(bodyOf(requests[0]), (Json{{"refreshToken", "refresh-1"}}));
        EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    }
    if (!row.storageFails) {
        EXPECT_EQ(stored(), std::nullopt);
    }
    // Signed out: the access token is forgotten, and nothing is left to renew
    // unless the store kept it.
    storage->entries.clear();
    EXPECT_EQ(failureOf(client->currentToken()), AuthFailure::sessionExpired);
}

INSTANTIATE_TEST_SUITE_P(Cases, LogOut,
    ::testing::Values(LogOutCase{"serverAndStoreWork", true, true, false, std::nullopt},
        LogOutCase{"serverDownStoreWorks", true, false, false, std::nullopt},
        LogOutCase{"serverUpStoreFails", true, true, true, std::nullopt},
        LogOutCase{"serverDownStoreFails", true, false, true, AuthFailure::unavailable},
        LogOutCase{"nothingStoredSendsNothing", false, true, false, std::nullopt},
        LogOutCase{"nothingStoredServerDownStoreFails", false, false, true, std::nullopt}),
    rowName);

struct InviteCase {
    const char* name;
    std::optional<ScriptedReply> reply; // nothing: server out of reach
    std::optional<bool> expected; // nothing: a DataError
};

class InviteRequired : public AuthFixture, public ::testing::WithParamInterface<InviteCase> { };

// No answer, or one that is not JSON, gives true, the stricter setting. JSON without a boolean
// under the expected key is a DataError. The status is ignored, so a 503 carrying false still
// gives false.
TEST_P(InviteRequired, AnswersTheSettingOrTrueWhenInDoubt)
{
    const InviteCase& row = GetParam();
    // Gives the client an access token, without which the missing Authorization header below would
    // prove nothing.
    signIn();
    if (row.reply) {
        server.reply("/v1/auth/settings", *row.reply);
    } else {
        serverDown();
    }
    if (row.expected) {
        EXPECT_EQ(runTask(client->inviteRequired()), *row.expected);
    } else {
        EXPECT_THROW(runTask(client->inviteRequired()), DataError);
    }
    // The loop runs zero times in the serverDown row, where no request reaches this server.
    for (const auto& request : server.requestsTo("/v1/auth/settings")) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Authorization"), std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InviteRequired,
    ::testing::Values(InviteCase{"serverDown", std::nullopt, true},
        InviteCase{"false", jsonReply(200, R"({"inviteRequired":false})"), false},
        InviteCase{"true", jsonReply(200, R"({"inviteRequired":true})"), true},
        InviteCase{"errorStatusStillCounts", jsonReply(503, R"({"inviteRequired":false})"), false},
        InviteCase{"notJson", ScriptedReply(200, "<html>"), true},
        InviteCase{"notAnObject", jsonReply(200, "[false]"), std::nullopt},
        InviteCase{"keyMissing", jsonReply(404, "{}"), std::nullopt},
        InviteCase{"notABoolean", jsonReply(200, R"({"inviteRequired":"no"})"), std::nullopt}),
    rowName);

// The expected value is a QString for a returned session token or an AuthFailure for an exception.
// The two counts tell whether a refresh and a second attempt took place.
struct GameSessionCase {
    const char* name;
    QList<ScriptedReply> sessionReplies;
    std::optional<ScriptedReply> refreshReply;
    std::variant<QString, AuthFailure> expected;
    qsizetype sessionRequests;
    qsizetype refreshRequests;
};

class GameSession : public AuthFixture, public ::testing::WithParamInterface<GameSessionCase> { };

// A 401 leads to one refresh and one more attempt with the new tokens; a second 401 ends in
// sessionExpired without another round. If the refresh itself fails, its failure is passed on and
// the session request is not repeated.
TEST_P(GameSession, RetriesOnceAfter401)
{
    const GameSessionCase& row = GetParam();
    signIn();
    server.replies("/v1/auth/game-session", row.sessionReplies);
    if (row.refreshReply) {
        server.reply("/v1/auth/refresh", *row.refreshReply);
    }
    if (const QString* token = std::get_if<QString>(&row.expected)) {
        EXPECT_EQ(runTask(client->gameSession()), *token);
    } else {
        EXPECT_EQ(failureOf(client->gameSession()), std::get<AuthFailure>(row.expected));
    }
    const auto requests = server.requestsTo("/v1/auth/game-session");
    ASSERT_EQ(requests.size(), row.sessionRequests);
    EXPECT_EQ(sent("auth/refresh"), row.refreshRequests);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer access-1");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(bodyOf(requests[0]), (Json{{"refreshToken", "refresh-1"}}));
    // The second attempt must carry both new tokens. Repeating the old refresh token would present
    // one that the refresh has just replaced.
    if (requests.size() == 2) {
        EXPECT_EQ(requests[1].header("Authorization"), "Bearer access-2");
        EXPECT_EQ(bodyOf(requests[1]), (Json{{"refreshToken", "refresh-2"}}));
    }
}

const ScriptedReply session200 = jsonReply(200, R"({"refreshToken":"game-session-1"})");
const ScriptedReply session401 = jsonReply(401, R"({"code":"invalid_token"})");

// Statuses 403 and 429 give sessionExpired without a refresh. The code in the body does not matter
// here: "too_many_attempts" would be tooManyAttempts at log-in. In refreshRefused the 401 reply
// also answers the refresh, giving one request of each kind.
INSTANTIATE_TEST_SUITE_P(Cases, GameSession,
    ::testing::Values(GameSessionCase{"firstTime", {session200}, {}, QString("game-session-1"), 1, 0},
        GameSessionCase{"after401AndRefresh", {session401, jsonReply(200, R"({"refreshToken":"game-session-2"})")},
            tokenReply("access-2", "refresh-2"), QString("game-session-2"), 2, 1},
        GameSessionCase{"status403WithoutRefresh", {jsonReply(403, "{}")}, {}, AuthFailure::sessionExpired, 1, 0},
        GameSessionCase{"status429IsExpiredToo", {jsonReply(429, R"({"code":"too_many_attempts"})")}, {},
            AuthFailure::sessionExpired, 1, 0},
        GameSessionCase{
            "twice401", {session401}, tokenReply("access-2", "refresh-2"), AuthFailure::sessionExpired, 2, 1},
        GameSessionCase{"refreshRefused", {session401}, session401, AuthFailure::sessionExpired, 1, 1},
        GameSessionCase{"refreshFailurePasses", {session401}, jsonReply(429, ""), AuthFailure::slowDown, 1, 1}),
    rowName);

// Unlike currentToken, gameSession does not stop when there is no token: it sends the request with
// an empty refresh token and leaves the Authorization header out.
TEST_F(AuthClientTest, GameSessionWithoutASignInSendsAnEmptyToken)
{
    server.reply("/v1/auth/game-session", session200);
    EXPECT_EQ(runTask(client->gameSession()), "game-session-1");
    const auto requests = server.requestsTo("/v1/auth/game-session");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(bodyOf(requests[0]), (Json{{"refreshToken", ""}}));
    EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
}

TEST_F(AuthClientTest, MalformedGameSessionReplyIsNotAnAuthException)
{
    signIn();
    // The first body breaks off inside the session token and must give a FormatError whose message
    // does not show that text. The second is sound JSON but lacks the key, which is a DataError.
    server.replies("/v1/auth/game-session",
        {jsonReply(200, R"({"refreshToken":"game-)"), jsonReply(200, R"({"token":"game-session"})")});
    try {
        runTask(client->gameSession());
        FAIL() << "a reply that is not JSON was accepted";
    } catch (const FormatError& error) {
        EXPECT_EQ(std::string(error.what()).find("game-"), std::string::npos) << error.what();
    }
    EXPECT_THROW(runTask(client->gameSession()), DataError);
}

// The client destroyed while a request waits (the HTTP client lives on in
// other hands): each operation ends when its reply arrives, without touching
// the freed client. Matters most under the asan preset.
TEST_F(AuthClientTest, DestroyedWhileARequestWaitsEndsItsOperations)
{
    // Gives friends a token to renew with. No access token exists yet, so it waits on the refresh
    // before it can send its own request.
    store("refresh-0");
    ScriptedReply slowLogIn = tokenReply("access-1", "refresh-1");
    slowLogIn.headerDelay = 400ms;
    server.reply("/v1/auth/login", slowLogIn);
    ScriptedReply slowRefresh = tokenReply("access-2", "refresh-2");
    slowRefresh.headerDelay = 400ms;
    server.reply("/v1/auth/refresh", slowRefresh);
    ScriptedReply slowSession = jsonReply(401, "{}");
    slowSession.headerDelay = 400ms;
    server.reply("/v1/auth/game-session", slowSession);

    auto logIn = client->logIn("a@b.cd", "password-1");
    auto friends = client->friends();
    auto session = client->gameSession();
    // The tasks above have started by now, and their replies take 400 ms. Destroying the client at
    // 200 ms therefore falls while they wait, and the timer fires from the event loop that runs
    // the first task.
    QTimer::singleShot(200ms, [this] { client.reset(); });
    EXPECT_EQ(failureOf(std::move(logIn)), AuthFailure::unavailable);
    EXPECT_EQ(runTask(std::move(friends)), std::nullopt);
    EXPECT_EQ(failureOf(std::move(session)), AuthFailure::unavailable);
    EXPECT_EQ(client, nullptr);
    // The log-in and refresh replies both carried new tokens, but they arrived too late to be
    // stored. The zero below shows that friends did not go on after its renewal.
    EXPECT_EQ(stored(), "refresh-0");
    EXPECT_EQ(sent("api/friends"), 0);
}

// The account server's replies are capped at 64 KiB, and no request waits on
// a silent server longer than the inactivity limit.
TEST_F(AuthClientTest, OverlongOrSilentRepliesFailLikeUnreadableOnes)
{
    // Exactly 64 KiB of spaces, so with the JSON in front the body is over the cap. Spaces after a
    // JSON value are allowed, which leaves the length as the one reason to refuse it.
    const QByteArray padding(64 << 10, ' ');
    const Json token{{"accessToken", "access-1"}, {"expiresInSeconds", 3600}, {"refreshToken", "refresh-1"}};
    server.reply("/v1/auth/login", jsonReply(200, QByteArray::fromStdString(token.dump()) + padding));
    EXPECT_EQ(failureOf(client->logIn("a@b.cd", "password-1")), AuthFailure::unavailable);
    EXPECT_EQ(stored(), std::nullopt);

    signIn();
    server.reply("/v1/auth/me", jsonReply(200, R"({"email":"a@b.cd"})" + padding));
    // For email an unreadable reply means no value, while the same kind of reply makes logIn fail.
    EXPECT_EQ(runTask(client->email()), std::nullopt);

    ScriptedReply silent;
    silent.neverAnswer = true;
    server.reply("/v1/auth/register", silent);
    AuthClientOptions options;
    options.inactivity = 200ms;
    // A separate client, since the fixture's make does not set the inactivity limit. The password
    // is long enough to pass the local check, so the request is really sent.
    AuthClient quick(server.url("/v1/"), std::make_unique<SecureTokens>(storage, storageTimeout), http, options);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(failureOf(quick.register_("a@b.cd", "password-12", "")), AuthFailure::unavailable);
    // The bound is far above the 200 ms limit to allow for slow machines, yet still catches a
    // request that hangs.
    EXPECT_LT(clock.elapsed(), 3000);
}
