// The account server's HTTP API, endpoint by endpoint, over real HTTP.

#include "server_fixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <algorithm>
#include <utility>
#include <vector>

namespace quenrith::testing {
namespace {

using server::ServerOptions;

// Sends real HTTP requests to an account server and checks the status, the JSON body and the error
// code that come back. The fixture's signUp, invite and admin prepare accounts and game data, and
// get, post and postRaw talk to the endpoints under test. The member now is the server's clock in
// seconds, so a test reaches an expiry or the end of a block by adding to it instead of waiting.
// Limits and costs are fixed when a server starts, so a test that needs others starts one with its
// own ServerOptions before the requests that depend on them. The suite is instantiated at the end
// over bothStores, so an expectation here has to hold for every store in that list.
class AccountApi : public ServerFixture { };

TEST_P(AccountApi, SignUpSignInAndTheAccountData)
{
    const Json tokens = signUp(QStringLiteral("  Ada@Example.org "));
    // The lifetime is told to the client in seconds. TokensExpire walks the same number: the token
    // works at 899 and is refused at 900.
    EXPECT_EQ(tokens["expiresInSeconds"], 900);
    EXPECT_TRUE(tokens["accessToken"].is_string());
    EXPECT_NE(tokens["accessToken"], tokens["refreshToken"]);

    const HttpResponse login
        = post(QStringLiteral("auth/login"), Json{{"email", "ada@example.org"}, {"password", "correct horse"}});
    ASSERT_EQ(login.status, 200);
    const QString access = QString::fromStdString(json(login)["accessToken"].get<std::string>());
    EXPECT_EQ(login.header("Content-Type"), QByteArray("application/json"));

    EXPECT_EQ(json(get(QStringLiteral("auth/me"), access)), Json({{"email", "ada@example.org"}}));
    const Json invite = json(get(QStringLiteral("auth/my-invite"), access));
    EXPECT_EQ(invite["usesLeft"], 3);
    // The code has the same shape in length as the made-up NOPE-NOPE-NOPE used further down: three
    // groups of four and two hyphens make 14.
    EXPECT_EQ(invite["code"].get<std::string>().size(), 14u);

    // Brannoc sets every option and Ilse none, so the expected list also fixes the defaults:
    // offline, an empty profession and 0 experience, sent as values and not left out.
    admin({"add-character", "ada@example.org", "Brannoc", "--profession", "smith", "--xp", "450", "--online"});
    admin({"add-character", "ada@example.org", "Ilse"});
    // The friend has to be a character of a second account. The friendship is then made from Ada's
    // e-mail to the character's name, and the friends list shows Ondra without experience points.
    signUp(QStringLiteral("bo@example.org"));
    admin({"add-character", "bo@example.org", "Ondra", "--profession", "herbalist"});
    admin({"add-friend", "ada@example.org", "Ondra"});
    admin({"set-world", "Vael", "412", "2000"});

    // JSON objects compare without regard to key order, but arrays compare in order, so this also
    // requires Brannoc, who was added first, to come before Ilse.
    EXPECT_EQ(json(get(QStringLiteral("api/characters"), access)),
        Json::parse(R"([{"name":"Brannoc","isOnline":true,"professionId":"smith","professionXp":450},
                        {"name":"Ilse","isOnline":false,"professionId":"","professionXp":0}])"));
    EXPECT_EQ(json(get(QStringLiteral("api/friends"), access)),
        Json::parse(R"({"friends":[{"name":"Ondra","isOnline":false,"professionId":"herbalist"}]})"));
    // No access token is passed: the world list can be read before signing in.
    EXPECT_EQ(
        json(get(QStringLiteral("auth/worlds"))), Json::parse(R"([{"name":"Vael","online":412,"capacity":2000}])"));
}

TEST_P(AccountApi, EmptyWorldListAndInviteSetting)
{
    // With no world set the answer must be an empty array, not null or an error, so a client can
    // loop over it without a special case.
    EXPECT_EQ(json(get(QStringLiteral("auth/worlds"))), Json::array());
    EXPECT_EQ(json(get(QStringLiteral("auth/settings"))), Json({{"inviteRequired", true}}));
    // The setting is changed while the server is up, and the very next request has to show it.
    admin({"set-invite-required", "no"});
    EXPECT_EQ(json(get(QStringLiteral("auth/settings"))), Json({{"inviteRequired", false}}));
    // The empty inviteCode passes only because invites are switched off. With the setting on, the
    // same empty code gets 403 invalid_invite in RegistrationRefusals.
    const HttpResponse reply = post(QStringLiteral("auth/register"),
        Json{{"email", "cy@example.org"}, {"password", "0123456789"}, {"inviteCode", ""}});
    EXPECT_EQ(reply.status, 200);
}

TEST_P(AccountApi, RegistrationRefusals)
{
    signUp(QStringLiteral("taken@example.org"));
    // This invite has a single use, and the sign-up right below spends it. The "used-up invite"
    // row depends on that sign-up having gone through.
    const QString once = invite(1);
    post(QStringLiteral("auth/register"),
        Json{{"email", "first@example.org"}, {"password", "0123456789"}, {"inviteCode", once.toStdString()}});

    struct Case {
        const char* name;
        const char* email;
        QString password;
        QString invite;
        int status;
        const char* code;
    };
    const QString good = QStringLiteral("0123456789");
    const Case cases[] = {
        {"no at sign", "nobody.example.org", good, invite(), 400, "invalid_email"},
        {"space inside", "no body@example.org", good, invite(), 400, "invalid_email"},
        {"two at signs", "a@b@example.org", good, invite(), 400, "invalid_email"},
        {"a C0 control", "a\u0001b@example.org", good, invite(), 400, "invalid_email"},
        {"DEL", "ab@exam\u007fple.org", good, invite(), 400, "invalid_email"},
        {"a C1 control", "a\u0090b@example.org", good, invite(), 400, "invalid_email"},
        {"invalid e-mail before weak password", "x", QStringLiteral("short"), invite(), 400, "invalid_email"},
        {"nine characters", "new@example.org", QStringLiteral("012345678"), invite(), 400, "weak_password"},
        {"201 characters", "new@example.org", QString(201, QLatin1Char('p')), invite(), 400, "weak_password"},
        {"unknown invite", "new@example.org", good, QStringLiteral("NOPE-NOPE-NOPE"), 403, "invalid_invite"},
        {"used-up invite", "new@example.org", good, once, 403, "invalid_invite"},
        {"no invite while one is needed", "new@example.org", good, QString(), 403, "invalid_invite"},
        {"e-mail taken, in any case", "TAKEN@example.org", good, invite(), 409, "email_taken"},
        {"e-mail taken, but a made-up invite", "taken@example.org", good, QStringLiteral("NOPE-NOPE-NOPE"), 403,
            "invalid_invite"},
        {"e-mail taken, but no invite", "taken@example.org", good, QString(), 403, "invalid_invite"},
    };
    for (const Case& c : cases) {
        // A null QString turns into an empty std::string, so the rows without an invite still send
        // the inviteCode key, with an empty value.
        const HttpResponse reply = post(QStringLiteral("auth/register"),
            Json{{"email", c.email}, {"password", c.password.toStdString()}, {"inviteCode", c.invite.toStdString()}});
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(codeOf(reply), c.code) << c.name;
    }
    // A refused sign-up does not use up the invite it came with.
    const QString spare = invite(1);
    // Address form, password and invite are valid here, so the request gets as far as the check
    // for a taken e-mail. That is the latest refusal in the table, and so the one where an invite
    // could most easily be spent too early.
    post(QStringLiteral("auth/register"),
        Json{{"email", "taken@example.org"}, {"password", good.toStdString()}, {"inviteCode", spare.toStdString()}});
    // The single-use invite must still have its use left. Sending it in lower case also shows that
    // the case of an invite code does not matter.
    EXPECT_EQ(post(QStringLiteral("auth/register"),
                  Json{{"email", "late@example.org"}, {"password", good.toStdString()},
                      {"inviteCode", spare.toLower().toStdString()}})
                  .status,
        200);
}

TEST_P(AccountApi, MalformedRequestsGetAClear4xx)
{
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        QByteArray body;
        QByteArray contentType;
        int status;
        const char* code;
    };
    // Each row is meant to fail for one reason. The oversized body is 20,480 spaces and then "{}",
    // which is valid JSON, so 413 can come only from its length. The logout row without a content
    // type has a well-formed body, so 415 comes from the header alone.
    const Case cases[] = {
        {"not JSON", "POST", "auth/login", "{\"email\":", "application/json", 400, "bad_request"},
        {"invalid UTF-8", "POST", "auth/login", "{\"email\":\"\xff\",\"password\":\"x\"}", "application/json", 400,
            "bad_request"},
        {"an array", "POST", "auth/login", "[]", "application/json", 400, "bad_request"},
        {"missing key", "POST", "auth/login", R"({"email":"a@b.cd"})", "application/json", 400, "bad_request"},
        {"number for text", "POST", "auth/refresh", R"({"refreshToken":5})", "application/json", 400, "bad_request"},
        {"null invite of the wrong type", "POST", "auth/register",
            R"({"email":"a@b.cd","password":"0123456789","inviteCode":[]})", "application/json", 400, "bad_request"},
        {"no content type", "POST", "auth/logout", R"({"refreshToken":"x"})", "", 415, "unsupported_media_type"},
        {"form content type", "POST", "auth/login", "email=a", "application/x-www-form-urlencoded", 415,
            "unsupported_media_type"},
        {"too large", "POST", "auth/login", QByteArray(20 * 1024, ' ') + "{}", "application/json", 413,
            "body_too_large"},
        {"unknown path", "GET", "auth/nothing", "", "", 404, "not_found"},
        {"wrong method", "GET", "auth/login", "", "", 405, "method_not_allowed"},
        {"data without a token", "GET", "api/characters", "", "", 401, "invalid_token"},
        {"game session without a token", "POST", "auth/game-session", "{}", "application/json", 401, "invalid_token"},
    };
    for (const Case& c : cases) {
        // The method is wrapped in a QByteArray because comparing two const char pointers with ==
        // would compare addresses, not text.
        const HttpResponse reply = QByteArray(c.method) == "GET"
            ? get(QString::fromLatin1(c.path))
            : postRaw(QString::fromLatin1(c.path), c.body, c.contentType);
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(codeOf(reply), c.code) << c.name;
    }
    // A charset parameter is fine.
    EXPECT_EQ(
        postRaw(QStringLiteral("auth/logout"), R"({"refreshToken":"x"})", "application/json; charset=utf-8").status,
        200);
    // The server still answers after all that.
    EXPECT_EQ(get(QStringLiteral("auth/settings")).status, 200);
}

TEST_P(AccountApi, AConnectionThatSendsTooMuchIsCutOff)
{
    QTcpSocket socket;
    // A bare socket is used so that the test can watch the connection itself end, which a finished
    // HTTP reply would not show.
    socket.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(socket.waitForConnected(5000));
    // 6 MiB is 6,291,456 bytes, far beyond the 20 KB body that still gets a proper 413 in the test
    // above.
    const QByteArray body(6 * 1024 * 1024, ' ');
    socket.write("POST /auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n");
    socket.write(body);
    QElapsedTimer waited;
    waited.start();
    // QTcpSocket only buffers on write and sends while events are processed, so the loop has to
    // keep pumping them. The ten-second limit turns a connection that never closes into a failed
    // check instead of a hanging test.
    while (socket.state() != QAbstractSocket::UnconnectedState && waited.elapsed() < 10'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(socket.state(), QAbstractSocket::UnconnectedState);
    // Whether an error reply arrives before the cut is left open. An empty read passes too; only a
    // success would be wrong.
    EXPECT_FALSE(socket.readAll().startsWith("HTTP/1.1 200"));
    EXPECT_EQ(get(QStringLiteral("auth/settings")).status, 200);
}

TEST_P(AccountApi, RefreshTokensRotateAndAReusedOneEndsTheSignIn)
{
    const Json first = signUp(QStringLiteral("ada@example.org"));
    // One renewal replaces both tokens. The checks below require a new refresh token and a new
    // access token, not just a later expiry.
    const HttpResponse renewed = post(QStringLiteral("auth/refresh"), Json{{"refreshToken", first["refreshToken"]}});
    ASSERT_EQ(renewed.status, 200);
    const Json second = json(renewed);
    EXPECT_NE(second["refreshToken"], first["refreshToken"]);
    EXPECT_NE(second["accessToken"], first["accessToken"]);
    EXPECT_EQ(
        get(QStringLiteral("auth/me"), QString::fromStdString(second["accessToken"].get<std::string>())).status, 200);

    // The old token again, after the grace time for a lost reply: refused,
    // and the newer tokens of that sign-in end too.
    now += 31;
    const HttpResponse reused = post(QStringLiteral("auth/refresh"), Json{{"refreshToken", first["refreshToken"]}});
    EXPECT_EQ(reused.status, 401);
    EXPECT_EQ(codeOf(reused), "invalid_token");
    // The second refresh token was never used before this line, so its refusal can come only from
    // the reuse of the first one.
    EXPECT_EQ(
        codeOf(post(QStringLiteral("auth/refresh"), Json{{"refreshToken", second["refreshToken"]}})), "invalid_token");
    // This access token is 31 seconds old out of 900, so it has not expired: 401 means that ending
    // a sign-in also ends its access tokens at once.
    EXPECT_EQ(
        get(QStringLiteral("auth/me"), QString::fromStdString(second["accessToken"].get<std::string>())).status, 401);

    // Another sign-in of the same account is not touched.
    const Json other
        = json(post(QStringLiteral("auth/login"), Json{{"email", "ada@example.org"}, {"password", "correct horse"}}));
    EXPECT_EQ(post(QStringLiteral("auth/refresh"), Json{{"refreshToken", other["refreshToken"]}}).status, 200);
    // A token the server never issued gets the same code as a reused one, so the reply does not
    // tell them apart.
    EXPECT_EQ(codeOf(post(QStringLiteral("auth/refresh"), Json{{"refreshToken", "made-up"}})), "invalid_token");
}

TEST_P(AccountApi, ARefreshTokenWhoseReplyWasLostRenewsAgainWithinTheGraceTime)
{
    struct Case {
        const char* name;
        qint64 waited; // between the lost renewal and the retry
        bool newerUsed; // the lost reply's refresh token was renewed in between
        int retry;
        bool signInLives; // the newest refresh token works afterwards
    };
    // The grace time is 30 seconds with the end excluded: a retry at 29 works and one at 30 is
    // refused. In the last row only 5 seconds have passed, but the newer token has been used,
    // which proves that its reply arrived, so the old token counts as reused and the whole sign-in
    // ends.
    const Case cases[] = {
        {"retry at once", 0, false, 200, true},
        {"retry at the end of the grace time", 29, false, 200, true},
        {"retry after it", 30, false, 401, false},
        {"retry after the newer token was used", 5, true, 401, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each row signs up its own account, player1 to player4, so a sign-in ended by one row
        // cannot affect the next.
        const Json first = signUp(QStringLiteral("player%1@example.org").arg(++n));
        const Json lost = json(post(QStringLiteral("auth/refresh"), Json{{"refreshToken", first["refreshToken"]}}));
        // newest follows the refresh token that should be the live one: first the lost one, then
        // its successor if that was renewed, then the one from a successful retry. Testing any
        // other token at the end would itself count as reuse.
        Json newest = lost;
        if (c.newerUsed) {
            newest = json(post(QStringLiteral("auth/refresh"), Json{{"refreshToken", lost["refreshToken"]}}));
        }
        now += c.waited;
        const HttpResponse retry = post(QStringLiteral("auth/refresh"), Json{{"refreshToken", first["refreshToken"]}});
        EXPECT_EQ(retry.status, c.retry) << c.name;
        if (retry.status == 200) {
            newest = json(retry);
            // The retry must hand out a fresh pair, not repeat the one that was lost.
            EXPECT_NE(newest["refreshToken"], lost["refreshToken"]) << c.name;
        }
        const int after = post(QStringLiteral("auth/refresh"), Json{{"refreshToken", newest["refreshToken"]}}).status;
        // In the refused rows the newest token had done nothing wrong, so 401 here shows that the
        // late retry ended the sign-in and was not merely turned away.
        EXPECT_EQ(after, c.signInLives ? 200 : 401) << c.name;
        now += 60;
    }
}

TEST_P(AccountApi, ARenewalInTheGraceTimeSupersedesThePairBefore)
{
    // The player renews; a thief replays the same refresh token within the
    // grace time. Only the newest pair lives, and whoever presents the
    // superseded one ends the sign-in for both.
    struct Case {
        const char* name;
        bool thiefRenewsFirst; // the thief's chain renewed once more before the player comes back
    };
    // In the second row the thief's chain is one renewal further on when the player returns. The
    // superseded token must still end it, so the server has to tie a token to its whole sign-in
    // and not only to its direct successor.
    const Case cases[] = {
        {"the player comes back at once", false},
        {"after the thief renewed his chain", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        const Json first = signUp(QStringLiteral("victim%1@example.org").arg(++n));
        const Json players = json(post(QStringLiteral("auth/refresh"), Json{{"refreshToken", first["refreshToken"]}}));
        // Five seconds is well inside the 30-second grace time, so the server cannot tell this
        // replay from an honest retry and has to answer 200.
        now += 5;
        const HttpResponse replayed
            = post(QStringLiteral("auth/refresh"), Json{{"refreshToken", first["refreshToken"]}});
        ASSERT_EQ(replayed.status, 200) << c.name;
        Json thiefs = json(replayed);
        // The superseded pair is over at once.
        EXPECT_EQ(get(QStringLiteral("auth/me"), QString::fromStdString(players["accessToken"])).status, 401) << c.name;
        if (c.thiefRenewsFirst) {
            thiefs = json(post(QStringLiteral("auth/refresh"), Json{{"refreshToken", thiefs["refreshToken"]}}));
        }
        // The order of these two renewals matters. The player's superseded token has to come
        // first, because presenting it is what ends the sign-in; the thief's newest token would
        // otherwise still renew.
        EXPECT_EQ(post(QStringLiteral("auth/refresh"), Json{{"refreshToken", players["refreshToken"]}}).status, 401)
            << c.name;
        EXPECT_EQ(post(QStringLiteral("auth/refresh"), Json{{"refreshToken", thiefs["refreshToken"]}}).status, 401)
            << c.name;
        // The thief's access token has hardly aged, so it is refused because the sign-in ended and
        // not because it expired.
        EXPECT_EQ(get(QStringLiteral("auth/me"), QString::fromStdString(thiefs["accessToken"])).status, 401) << c.name;
        now += 60;
    }
}

TEST_P(AccountApi, TokensExpire)
{
    const Json tokens = signUp(QStringLiteral("ada@example.org"));
    const QString access = QString::fromStdString(tokens["accessToken"].get<std::string>());
    // The limit is exact: at 899 seconds the token still works, and one second later, at 900, it
    // is refused.
    now += 899;
    EXPECT_EQ(get(QStringLiteral("auth/me"), access).status, 200);
    now += 1;
    const HttpResponse late = get(QStringLiteral("auth/me"), access);
    EXPECT_EQ(late.status, 401);
    EXPECT_EQ(codeOf(late), "invalid_token");
    // The refresh token outlives the access token, so a client whose access token has run out can
    // renew without asking for the password.
    EXPECT_EQ(post(QStringLiteral("auth/refresh"), Json{{"refreshToken", tokens["refreshToken"]}}).status, 200);

    const Json fresh
        = json(post(QStringLiteral("auth/login"), Json{{"email", "ada@example.org"}, {"password", "correct horse"}}));
    // 30 days are 2,592,000 seconds. The clock has not moved since the fresh sign-in, so its
    // refresh token is exactly that old when it is refused, although it was never used.
    now += 30LL * 24 * 60 * 60;
    EXPECT_EQ(
        codeOf(post(QStringLiteral("auth/refresh"), Json{{"refreshToken", fresh["refreshToken"]}})), "invalid_token");
}

TEST_P(AccountApi, SignOutEndsTheSignIn)
{
    const Json tokens = signUp(QStringLiteral("ada@example.org"));
    // Signing out takes the refresh token in the body and no bearer, so it also works for a client
    // whose access token has expired.
    EXPECT_EQ(post(QStringLiteral("auth/logout"), Json{{"refreshToken", tokens["refreshToken"]}}).status, 200);
    EXPECT_EQ(
        codeOf(post(QStringLiteral("auth/refresh"), Json{{"refreshToken", tokens["refreshToken"]}})), "invalid_token");
    // No time has passed, so the access token is refused because of the sign-out and not because
    // of its age.
    EXPECT_EQ(
        get(QStringLiteral("api/friends"), QString::fromStdString(tokens["accessToken"].get<std::string>())).status,
        401);
    // An unknown or repeated sign-out is fine.
    EXPECT_EQ(post(QStringLiteral("auth/logout"), Json{{"refreshToken", tokens["refreshToken"]}}).status, 200);
}

TEST_P(AccountApi, FiveWrongPasswordsFromAnAddressRefuseItForFifteenMinutes)
{
    signUp(QStringLiteral("ada@example.org"));
    const auto logIn = [this](const char* password) {
        return post(QStringLiteral("auth/login"), Json{{"email", "ada@example.org"}, {"password", password}});
    };
    // Four wrong passwords are answered as plain wrong credentials. The fifth is the one that
    // starts the block, and it already gets 429 itself.
    for (int i = 0; i < 4; ++i) {
        const HttpResponse wrong = logIn("wrong password");
        EXPECT_EQ(wrong.status, 401);
        EXPECT_EQ(codeOf(wrong), "invalid_credentials");
    }
    const HttpResponse fifth = logIn("wrong password");
    EXPECT_EQ(fifth.status, 429);
    EXPECT_EQ(codeOf(fifth), "too_many_attempts");
    // From that address even the right password is refused for a while.
    EXPECT_EQ(codeOf(logIn("correct horse")), "too_many_attempts");
    // The block runs 900 seconds from the fifth failure: at 899 it still holds, at 900 it is over.
    // The two refused tries in between, at 0 and at 899, must not prolong it.
    now += 15 * 60 - 1;
    EXPECT_EQ(codeOf(logIn("correct horse")), "too_many_attempts");
    now += 1;
    EXPECT_EQ(logIn("correct horse").status, 200);

    // A success starts the count again.
    for (int i = 0; i < 4; ++i) {
        logIn("wrong password");
    }
    EXPECT_EQ(logIn("correct horse").status, 200);
    // Without the restart this would be the fifth failure since the block ended, four before the
    // success and this one, and the answer would be too_many_attempts.
    EXPECT_EQ(codeOf(logIn("wrong password")), "invalid_credentials");
}

TEST_P(AccountApi, KnownAndUnknownEmailsGetTheSameAnswers)
{
    signUp(QStringLiteral("ada@example.org"));
    const auto answers = [this](const char* email, int tries) {
        std::vector<std::pair<int, QByteArray>> seen;
        for (int i = 0; i < tries; ++i) {
            const HttpResponse reply
                = post(QStringLiteral("auth/login"), Json{{"email", email}, {"password", "wrong password"}});
            seen.emplace_back(reply.status, reply.body);
        }
        // The rounds come from one address, so the block left by this one has to run out before
        // the next starts. Otherwise the next round would see 429 from its first try.
        now += 15 * 60;
        return seen;
    };
    const std::vector<std::pair<int, QByteArray>> known = answers("ada@example.org", 7);
    // These two checks make the comparison below worth something: seven tries must give four 401
    // and then three 429, so both kinds of answer are compared, status and body.
    ASSERT_EQ(known.front().first, 401);
    ASSERT_EQ(known.back().first, 429);
    EXPECT_EQ(answers("nobody@example.org", 7), known);
    // The untidy spelling must not show either, neither in the reply nor in the way the failures
    // are counted.
    EXPECT_EQ(answers("  NOBODY@example.org ", 7), known);

    // Registration tells nothing either without a valid invite.
    const auto registering = [this](const char* email, const char* inviteCode) {
        const HttpResponse reply = post(QStringLiteral("auth/register"),
            Json{{"email", email}, {"password", "0123456789"}, {"inviteCode", inviteCode}});
        return std::make_pair(reply.status, reply.body);
    };
    for (const char* madeUp : {"NOPE-NOPE-NOPE", ""}) {
        EXPECT_EQ(registering("ada@example.org", madeUp), registering("nobody@example.org", madeUp)) << madeUp;
    }
}

TEST_P(AccountApi, AddressesOfOneIpv6NetworkCountAsOne)
{
    ServerOptions options;
    // With trustProxy on, the server takes X-Real-IP as the client's address, which lets one test
    // speak for many sources.
    options.trustProxy = true;
    // The request rate is set high enough to stay out of the way, so a 429 in the table comes from
    // counting wrong passwords.
    options.signInRate = {1000, 1000};
    options.maxFailedLoginsPerAccount = 1000; // this test is about the addresses alone
    start(options);
    signUp(QStringLiteral("ada@example.org"));
    // The password is pasted into the JSON text unescaped, so callers may pass only plain text
    // without quotes or backslashes.
    const auto logIn = [this](const QByteArray& from, const char* password) {
        return runTask(http.post(url(QStringLiteral("auth/login")),
                           QByteArray(R"({"email":"ada@example.org","password":")") + password + R"("})",
                           {{"Content-Type", "application/json"}, {"X-Real-IP", from}}))
            .status;
    };
    struct Case {
        const char* name;
        QByteArray guessingFrom; // five wrong passwords from here...
        QByteArray then; // ...then the right one from here
        int status;
    };
    // An IPv6 address counts by its first four groups: 2001:db8:1:2::1 and
    // 2001:db8:1:2:ffff:ffff:ffff:fffe share 2001:db8:1:2, while 2001:db8:3:2 and 2001:db8:3:3
    // differ in the fourth. The clock stands still and blocks remain, so a new row must use
    // addresses that no earlier row has touched.
    const Case cases[] = {
        {"another host of the same /64", "2001:db8:1:2::1", "2001:db8:1:2:ffff:ffff:ffff:fffe", 429},
        {"another /64 of the same /48", "2001:db8:3:2::1", "2001:db8:3:3::1", 200},
        {"an IPv4-mapped address is its IPv4 address", "203.0.113.5", "::ffff:203.0.113.5", 429},
        {"and the other way round", "::ffff:203.0.113.6", "203.0.113.6", 429},
        {"the next IPv4 address is another source", "203.0.113.7", "203.0.113.8", 200},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 5; ++i) {
            logIn(c.guessingFrom, "wrong password");
        }
        EXPECT_EQ(logIn(c.then, "correct horse"), c.status) << c.name;
    }

    // The request rate limit counts the same way.
    options.readRate = {1, 0};
    // The new rate takes effect only with a new start. With {1, 0} one read passes and nothing
    // refills, so a second read from the same source is refused.
    start(options);
    const auto read = [this](const QByteArray& from) {
        return runTask(http.get(url(QStringLiteral("auth/worlds")), {{"X-Real-IP", from}})).status;
    };
    // The first two addresses share the network 2001:db8:9:9 and so its single read; 2001:db8:9:a
    // is another network with a read of its own.
    EXPECT_EQ(read("2001:db8:9:9::1"), 200);
    EXPECT_EQ(read("2001:db8:9:9::2"), 429);
    EXPECT_EQ(read("2001:db8:9:a::1"), 200);
}

TEST_P(AccountApi, PastTheAccountsCeilingOnlyKnownSourcesMayTry)
{
    ServerOptions options;
    options.trustProxy = true;
    options.signInRate = {1000, 1000};
    start(options);
    const Json signedUp = signUp(QStringLiteral("ada@example.org"));
    // Leaving out the last argument gives a null Json, and the refreshToken key is then not sent
    // at all, as from a client that has none.
    const auto logIn
        = [this](const char* email, const QByteArray& from, const char* password, const Json& refreshToken = nullptr) {
              Json body{{"email", email}, {"password", password}};
              if (!refreshToken.is_null()) {
                  body["refreshToken"] = refreshToken;
              }
              return runTask(http.post(url(QStringLiteral("auth/login")), QByteArray::fromStdString(body.dump()),
                  {{"Content-Type", "application/json"}, {"X-Real-IP", from}}));
          };
    // The owner signed in from home before.
    ASSERT_EQ(logIn("ada@example.org", "198.51.100.7", "correct horse").status, 200);

    // Forty addresses, one guess each, on the account and on an e-mail
    // without one: twenty are checked, the rest refused unchecked, and both
    // e-mails get the same answers.
    const auto attack = [&](const char* email) {
        std::vector<std::pair<int, QByteArray>> seen;
        for (int a = 0; a < 40; ++a) {
            const HttpResponse reply = logIn(email, "203.0.113." + QByteArray::number(a), "guess");
            seen.emplace_back(reply.status, reply.body);
        }
        return seen;
    };
    const std::vector<std::pair<int, QByteArray>> onTheAccount = attack("ada@example.org");
    // Twenty guesses are checked, but the twentieth reaches the ceiling and already answers 429,
    // just as the fifth does for an address. That leaves 19 replies with 401.
    EXPECT_EQ(
        std::count_if(onTheAccount.begin(), onTheAccount.end(), [](const auto& r) { return r.first == 401; }), 19);
    EXPECT_EQ(onTheAccount[19].first, 429); // the twentieth: the ceiling's last
    EXPECT_EQ(onTheAccount.back(), std::make_pair(429, QByteArray(R"({"code":"too_many_attempts"})")));
    // The whole lists are compared, so the e-mail without an account must reach its ceiling at the
    // same guess and with the same bodies.
    EXPECT_EQ(attack("nobody@example.org"), onTheAccount);

    struct Case {
        const char* name;
        const char* from;
        const char* password;
        Json refreshToken;
        int status;
    };
    const Json live = signedUp["refreshToken"];
    // For a stranger past the ceiling even the right password gets 429, and only a live refresh
    // token of the account opens the way; a made-up one does not. For the known address the typo
    // must give 401, which shows that its password was really checked.
    const Case cases[] = {
        {"a new address, the right password", "192.0.2.1", "correct horse", nullptr, 429},
        {"a new address with a made-up refresh token", "192.0.2.2", "correct horse", "made-up", 429},
        {"a new address with the account's live refresh token", "192.0.2.3", "correct horse", live, 200},
        {"home, a typo", "198.51.100.7", "wrong password", nullptr, 401},
        {"home, the right password", "198.51.100.7", "correct horse", nullptr, 200},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logIn("ada@example.org", c.from, c.password, c.refreshToken).status, c.status) << c.name;
    }
    // An hour later strangers are checked again.
    now += 60 * 60;
    // This address was refused with the right password above. A wrong one now gets 401 and not
    // 429, so the password is checked again.
    EXPECT_EQ(logIn("ada@example.org", "192.0.2.1", "guess").status, 401);
}

TEST_P(AccountApi, OversizeOrUnstorableInputIsRefusedBeforeTheDatabase)
{
    // A cost libsodium refuses: a request that reached a hash would be 500.
    ServerOptions options;
    options.signInRate = {1000, 1000};
    options.passwordCost = {server::PasswordCost::minimum().opsLimit, std::size_t(1) << 45};
    start(options);
    const QString access = QString::fromStdString(signUp(QStringLiteral("ada@example.org"))["accessToken"]);
    // "@example.org" has 12 characters, and 243 + 12 = 255.
    const std::string longEmail = std::string(243, 'a') + "@example.org"; // 255
    const std::string hugeEmail = std::string(4000, 'a') + "@example.org";
    // The length is passed because a std::string built from the bare literal would stop at the
    // NUL. It is 3 letters, the NUL and the 12 characters of "@example.org": 16.
    const std::string nul = std::string("ada\0@example.org", 16);
    const std::string longToken(129, 'T');
    const std::string good = "0123456789";
    struct Case {
        const char* name;
        const char* path;
        Json body; // null: a GET
        std::string bearer;
        const char* code;
    };
    // Size and form decide before any lookup, which shows in the answers: a token of 129
    // characters is 400 bad_request where a short unknown one is 401, and an invite code of 65
    // characters is 400 where an unknown one is 403. The two game-session rows break one input
    // each: first the bearer with an empty refresh token, then the refresh token with a valid
    // bearer.
    const Case cases[] = {
        {"sign-in: e-mail of 255 characters", "auth/login", {{"email", longEmail}, {"password", good}}, {},
            "invalid_email"},
        {"sign-in: e-mail of 4 KB", "auth/login", {{"email", hugeEmail}, {"password", good}}, {}, "invalid_email"},
        {"sign-in: e-mail with a NUL", "auth/login", {{"email", nul}, {"password", good}}, {}, "invalid_email"},
        {"sign-in: password of 201 characters", "auth/login",
            {{"email", "ada@example.org"}, {"password", std::string(201, 'p')}}, {}, "weak_password"},
        {"sign-in: refresh token of 129 characters", "auth/login",
            {{"email", "ada@example.org"}, {"password", good}, {"refreshToken", longToken}}, {}, "bad_request"},
        {"sign-up: e-mail of 4 KB", "auth/register", {{"email", hugeEmail}, {"password", good}, {"inviteCode", "X"}},
            {}, "invalid_email"},
        {"sign-up: password of 4 KB", "auth/register",
            {{"email", "new@example.org"}, {"password", std::string(4000, 'p')}, {"inviteCode", "X"}}, {},
            "weak_password"},
        {"sign-up: invite code of 65 characters", "auth/register",
            {{"email", "new@example.org"}, {"password", good}, {"inviteCode", std::string(65, 'I')}}, {},
            "invalid_invite"},
        {"sign-up: invite code with a NUL", "auth/register",
            {{"email", "new@example.org"}, {"password", good}, {"inviteCode", std::string("AB\0C", 4)}}, {},
            "invalid_invite"},
        {"renewal: token of 129 characters", "auth/refresh", {{"refreshToken", longToken}}, {}, "bad_request"},
        {"sign-out: token of 129 characters", "auth/logout", {{"refreshToken", longToken}}, {}, "bad_request"},
        {"game session: bearer of 129 characters", "auth/game-session", {{"refreshToken", ""}}, longToken,
            "bad_request"},
        {"game session: refresh token of 129 characters", "auth/game-session", {{"refreshToken", longToken}},
            access.toStdString(), "bad_request"},
        {"game session check: session of 129 characters", "api/game-session/check", {{"session", longToken}}, {},
            "bad_request"},
        {"account data: bearer of 129 characters", "auth/me", nullptr, longToken, "bad_request"},
        {"invite: bearer of 129 characters", "auth/my-invite", nullptr, longToken, "bad_request"},
        {"characters: bearer of 129 characters", "api/characters", nullptr, longToken, "bad_request"},
        {"friends: bearer of 129 characters", "api/friends", nullptr, longToken, "bad_request"},
    };
    for (const Case& c : cases) {
        const QString bearer = QString::fromStdString(c.bearer);
        // A null body stands for a GET, so a row for a POST endpoint must always carry a JSON
        // object.
        const HttpResponse reply = c.body.is_null() ? get(QString::fromLatin1(c.path), bearer)
                                                    : post(QString::fromLatin1(c.path), c.body, bearer);
        EXPECT_EQ(reply.status, 400) << c.name;
        EXPECT_EQ(codeOf(reply), c.code) << c.name;
    }
    // Nothing above reached the database: no request failed there.
    for (const QByteArray& line : logLines) {
        EXPECT_FALSE(line.contains(" 500 ")) << line.toStdString();
    }
}

TEST_P(AccountApi, AMadeUpInviteCostsNoPasswordHash)
{
    // This sign-up needs a password hash itself, so it has to come before the server with the
    // impossible cost takes over.
    signUp(QStringLiteral("ada@example.org"));
    // A cost libsodium refuses: any hash would fail the request with 500.
    ServerOptions options;
    // The shift needs std::size_t on its left side: 1 << 45 would overflow an int. The result is
    // 35,184,372,088,832.
    options.passwordCost = {server::PasswordCost::minimum().opsLimit, std::size_t(1) << 45};
    // The server is built here directly and not through start, so the test clock and the log have
    // to be connected by hand.
    options.clock = [this] { return now; };
    options.log = [this](const QByteArray& line) { logLines.append(line); };
    // The old server is destroyed first. With the assignment alone, the new one would be built on
    // the same store while the old one still existed.
    accountServer.reset();
    accountServer = std::make_unique<server::AccountServer>(opener(), options);
    // Port 0 lets the system choose a free port. The result goes into the fixture's port so that
    // later requests reach this server.
    port = accountServer->start(QHostAddress::LocalHost, 0);
    ASSERT_NE(port, 0);
    // This is the counter-check: a valid invite gets as far as the hash, which fails with 500.
    // Only because of that do the 403 answers below prove that no hash was tried.
    ASSERT_EQ(
        post(QStringLiteral("auth/register"),
            Json{{"email", "new@example.org"}, {"password", "0123456789"}, {"inviteCode", invite().toStdString()}})
            .status,
        500);

    // One e-mail has an account and the other has none, since its sign-up just failed. A made-up
    // invite must be refused before the hash for both.
    for (const char* email : {"ada@example.org", "new@example.org"}) {
        const HttpResponse reply = post(QStringLiteral("auth/register"),
            Json{{"email", email}, {"password", "0123456789"}, {"inviteCode", "NOPE-NOPE-NOPE"}});
        EXPECT_EQ(reply.status, 403) << email;
        EXPECT_EQ(codeOf(reply), "invalid_invite") << email;
    }
}

TEST_P(AccountApi, RateLimitAnswers429WithoutABody)
{
    ServerOptions options;
    // The first number is how many requests pass at once and the second how fast they come back:
    // with {3, 0} three reads pass and the fourth is refused for good.
    options.readRate = {3, 0};
    // With nothing to spend, even the first sign-in request is refused. The reads above still
    // pass, so the two kinds are counted apart.
    options.signInRate = {0, 0};
    start(options);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(get(QStringLiteral("auth/settings")).status, 200);
    }
    const HttpResponse limited = get(QStringLiteral("auth/settings"));
    EXPECT_EQ(limited.status, 429);
    // The empty body sets this 429 apart from the one for wrong passwords, which carries the code
    // too_many_attempts.
    EXPECT_TRUE(limited.body.isEmpty());
    EXPECT_EQ(post(QStringLiteral("auth/login"), Json{{"email", "a@b.cd"}, {"password", "x"}}).status, 429);
}

TEST_P(AccountApi, BehindTheProxyEachNamedAddressHasItsOwnLimit)
{
    ServerOptions options;
    options.readRate = {1, 0};
    options.trustProxy = true;
    start(options);
    const auto from = [this](const QByteArray& address) {
        return runTask(http.get(url(QStringLiteral("auth/settings")), {{"X-Real-IP", address}})).status;
    };
    EXPECT_EQ(from("203.0.113.5"), 200);
    EXPECT_EQ(from("203.0.113.5"), 429);
    EXPECT_EQ(from("203.0.113.6"), 200);
}

TEST_P(AccountApi, GameSessions)
{
    const Json tokens = signUp(QStringLiteral("ada@example.org"));
    admin({"add-character", "ada@example.org", "Brannoc"});
    const QString access = QString::fromStdString(tokens["accessToken"].get<std::string>());
    // A game session needs both tokens of the sign-in: the access token as bearer and the refresh
    // token in the body.
    const HttpResponse issued
        = post(QStringLiteral("auth/game-session"), Json{{"refreshToken", tokens["refreshToken"]}}, access);
    ASSERT_EQ(issued.status, 200);
    // The reply carries the game session under the key refreshToken, but it is a different token
    // from the sign-in's, as the next check requires.
    const std::string session = json(issued)["refreshToken"];
    EXPECT_NE(session, tokens["refreshToken"].get<std::string>());

    const HttpResponse checked = post(QStringLiteral("api/game-session/check"), Json{{"session", session}});
    // The check takes no bearer. The session alone is enough to learn the account's e-mail and the
    // names of its characters.
    EXPECT_EQ(json(checked), Json::parse(R"({"email":"ada@example.org","characters":["Brannoc"]})"));
    EXPECT_EQ(codeOf(post(QStringLiteral("api/game-session/check"), Json{{"session", "forged"}})), "invalid_token");
    // An access token is no game session, nor the reverse.
    EXPECT_EQ(post(QStringLiteral("api/game-session/check"), Json{{"session", access.toStdString()}}).status, 401);
    EXPECT_EQ(get(QStringLiteral("auth/me"), QString::fromStdString(session)).status, 401);

    // A game session is over after 300 seconds, well before the 900 of an access token.
    now += 5 * 60;
    EXPECT_EQ(post(QStringLiteral("api/game-session/check"), Json{{"session", session}}).status, 401);
    // An empty refresh token is not a malformed request: the forged bearer decides, and the answer
    // is 401 rather than 400.
    EXPECT_EQ(
        post(QStringLiteral("auth/game-session"), Json{{"refreshToken", ""}}, QStringLiteral("forged")).status, 401);
}

TEST_P(AccountApi, StateOutlivesTheServerProcess)
{
    const Json tokens = signUp(QStringLiteral("ada@example.org"));
    // The server is started afresh while the store stays. Both tokens were issued before that, so
    // they work below only if the sign-in is kept in the store and not in the server's memory.
    start({});
    EXPECT_EQ(
        get(QStringLiteral("auth/me"), QString::fromStdString(tokens["accessToken"].get<std::string>())).status, 200);
    EXPECT_EQ(post(QStringLiteral("auth/refresh"), Json{{"refreshToken", tokens["refreshToken"]}}).status, 200);
}

// The prefix is left empty, so test names begin with AccountApi, and storeName supplies the ending
// that tells which store a failure belongs to.
INSTANTIATE_TEST_SUITE_P(, AccountApi, bothStores, storeName);

} // namespace
} // namespace quenrith::testing
