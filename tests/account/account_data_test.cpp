/*
 * Tests the account client's data reads against a scripted server: email, invite, characters,
 * friends, world and game data. Most suites are tables of replies, each row giving the answer
 * expected for it. The reads share a pattern: an error status, unreadable JSON or a server out of
 * reach gives nothing, while readable JSON of the wrong shape throws a DataError. Friends is the
 * exception and answers nothing there too. Further tests cover which reads renew the access token,
 * which send it and which give up after a time-out.
 */
#include "account/auth_client.h"

#include "auth_fixture.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using namespace std::chrono_literals;
using namespace quenrith;
using quenrith::testing::AuthFixture;
using quenrith::testing::jsonReply;
using quenrith::testing::runTask;
using quenrith::testing::ScriptedReply;
using quenrith::testing::tokenReply;

namespace {

// Names each case after its row. GoogleTest wants these names unique within a suite and made of
// letters, digits and underscores, so a row can't be called "not-json".
const auto rowName = [](const auto& info) { return std::string(info.param.name); };

// An answer of a data read: a value, nothing, or a DataError.
enum class Answer { value, nothing, dataError };

// Runs the task and sorts its outcome into an Answer, leaving the result in *value for closer
// checks. When a DataError is thrown the assignment doesn't happen, so *value keeps what it held
// before. Any other exception passes through and fails the test.
template <typename T> Answer answerOf(QCoro::Task<std::optional<T>> task, std::optional<T>* value)
{
    try {
        *value = runTask(std::move(task));
    } catch (const DataError&) {
        return Answer::dataError;
    }
    // Tests whether the optional holds something, not what it holds: an empty list of characters
    // counts as a value.
    return *value ? Answer::value : Answer::nothing;
}

// A well-formed reply whose headers are held back for the given delay.
ScriptedReply slowReply(std::chrono::milliseconds delay)
{
    ScriptedReply reply = jsonReply(200, "[]");
    reply.headerDelay = delay;
    return reply;
}

} // namespace

using AccountDataTest = AuthFixture;

// email, myInvite and characters put the held access token in the request as
// it stands, even when it has expired: no renewal is made.
TEST_F(AccountDataTest, HeldTokenIsSentAsItStands)
{
    // The same signIn(30) makes friends() renew its token first in
    // FriendsRenewAnExpiredTokenFirst; here it shows that these three reads don't.
    signIn(30);
    server.reply("/v1/auth/me", jsonReply(200, R"({"email":"a@b.cd"})"));
    server.reply("/v1/auth/my-invite", jsonReply(200, R"({"code":"INV-1","usesLeft":3})"));
    server.reply("/v1/api/characters", jsonReply(200, "[]"));
    EXPECT_EQ(runTask(client->email()), "a@b.cd");
    EXPECT_EQ(runTask(client->myInvite()), (MyInvite{.code = "INV-1", .usesLeft = 3}));
    EXPECT_EQ(runTask(client->characters()), QList<AccountCharacter>());
    EXPECT_EQ(sent("auth/refresh"), 0);
    // One request for each read, so nothing was retried. The ASSERT also keeps the loop below from
    // passing over an empty list.
    ASSERT_EQ(server.requests().size(), 3);
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("Authorization"), "Bearer access-1") << request.path.toStdString();
        EXPECT_TRUE(request.body.isEmpty());
    }
}

// A row for the email, invite and characters reads. It holds no expected content: where a test
// checks the content, it compares with one fixed value, so each of its Answer::value rows must
// carry that same content in the reply.
struct ReadCase {
    const char* name;
    std::optional<ScriptedReply> reply; // nothing: server out of reach
    Answer answer;
};

class EmailRead : public AuthFixture, public ::testing::WithParamInterface<ReadCase> { };

TEST_P(EmailRead, AnswersTheAddressOrNothing)
{
    const ReadCase& row = GetParam();
    signIn();
    row.reply ? server.reply("/v1/auth/me", *row.reply) : serverDown();
    std::optional<QString> value;
    EXPECT_EQ(answerOf(client->email(), &value), row.answer);
    if (row.answer == Answer::value) {
        EXPECT_EQ(value, "a@b.cd");
    }
}

// A missing email is an ordinary absence and gives nothing, but one of the wrong type is a
// DataError. The 401 row carries a usable address on purpose: the status must decide before the
// body is looked at.
INSTANTIATE_TEST_SUITE_P(Cases, EmailRead,
    ::testing::Values(ReadCase{"found", jsonReply(200, R"({"email":"a@b.cd","id":7})"), Answer::value},
        ReadCase{"absent", jsonReply(200, "{}"), Answer::nothing},
        ReadCase{"expiredToken", jsonReply(401, R"({"email":"a@b.cd"})"), Answer::nothing},
        ReadCase{"notJson", jsonReply(200, "<html>"), Answer::nothing}, ReadCase{"serverDown", {}, Answer::nothing},
        ReadCase{"notText", jsonReply(200, R"({"email":5})"), Answer::dataError},
        ReadCase{"notAnObject", jsonReply(200, R"(["a@b.cd"])"), Answer::dataError}),
    rowName);

class InviteRead : public AuthFixture, public ::testing::WithParamInterface<ReadCase> { };

TEST_P(InviteRead, AnswersTheCodeOrNothing)
{
    const ReadCase& row = GetParam();
    signIn();
    row.reply ? server.reply("/v1/auth/my-invite", *row.reply) : serverDown();
    std::optional<MyInvite> value;
    EXPECT_EQ(answerOf(client->myInvite(), &value), row.answer);
    if (row.answer == Answer::value) {
        // No uses left is still a value: a used-up invite is answered with its code, not treated
        // as absent.
        EXPECT_EQ(value, (MyInvite{.code = "INV-1", .usesLeft = 0}));
    }
}

// A null code means there is no invite and gives nothing, even beside a valid usesLeft. Once there
// is a code, a missing usesLeft is a DataError. The 404 rows give nothing whether or not their
// body can be read.
INSTANTIATE_TEST_SUITE_P(Cases, InviteRead,
    ::testing::Values(ReadCase{"found", jsonReply(200, R"({"code":"INV-1","usesLeft":0})"), Answer::value},
        ReadCase{"nullCode", jsonReply(200, R"({"code":null,"usesLeft":2})"), Answer::nothing},
        ReadCase{"errorStatusWithCode", jsonReply(404, R"({"code":"INV-1","usesLeft":1})"), Answer::nothing},
        ReadCase{"errorStatusNotJson", ScriptedReply(404, "Not Found"), Answer::nothing},
        ReadCase{"serverDown", {}, Answer::nothing},
        ReadCase{"usesLeftMissing", jsonReply(200, R"({"code":"INV-1"})"), Answer::dataError},
        ReadCase{"codeNotText", jsonReply(200, R"({"code":12,"usesLeft":1})"), Answer::dataError}),
    rowName);

TEST_F(AccountDataTest, CharactersTakeTheirDefaults)
{
    signIn();
    // Ayla has every field, Bren only the name, and Cato explicit nulls, which must count the same
    // as missing fields. Ayla's "level" has no counterpart in the expected record and must not
    // disturb the read.
    server.reply("/v1/api/characters", jsonReply(200, R"([
        {"name":"Ayla","isOnline":true,"professionId":"smith","professionXp":450,"level":9},
        {"name":"Bren"},
        {"name":"Cato","isOnline":null,"professionId":null,"professionXp":null}])"));
    const auto list = runTask(client->characters());
    // Ends the test here if there is no list, since the next line dereferences it.
    ASSERT_TRUE(list);
    EXPECT_EQ(*list,
        (QList<AccountCharacter>{
            {.name = "Ayla", .isOnline = true, .professionId = "smith", .professionXp = 450},
            {.name = "Bren", .isOnline = false, .professionId = "", .professionXp = 0},
            {.name = "Cato", .isOnline = false, .professionId = "", .professionXp = 0},
        }));
}

class CharactersRead : public AuthFixture, public ::testing::WithParamInterface<ReadCase> { };

TEST_P(CharactersRead, GivesNothingOrFailsOnTheWrongShape)
{
    const ReadCase& row = GetParam();
    signIn();
    row.reply ? server.reply("/v1/api/characters", *row.reply) : serverDown();
    std::optional<QList<AccountCharacter>> value;
    EXPECT_EQ(answerOf(client->characters(), &value), row.answer);
}

// One bad entry fails the whole read: in withoutName the first character is fine, yet the answer
// is a DataError and not a list of one. The friends read drops such entries instead. A number
// written as text, "5", isn't accepted as experience.
INSTANTIATE_TEST_SUITE_P(Cases, CharactersRead,
    ::testing::Values(ReadCase{"empty", jsonReply(200, "[]"), Answer::value},
        ReadCase{"errorStatus", jsonReply(500, "[]"), Answer::nothing},
        ReadCase{"notJson", jsonReply(200, "[{"), Answer::nothing}, ReadCase{"serverDown", {}, Answer::nothing},
        ReadCase{"notAnArray", jsonReply(200, R"({"characters":[]})"), Answer::dataError},
        ReadCase{"withoutName", jsonReply(200, R"([{"name":"A"},{"isOnline":true}])"), Answer::dataError},
        ReadCase{"xpNotInteger", jsonReply(200, R"([{"name":"A","professionXp":"5"}])"), Answer::dataError}),
    rowName);

// Has the expected list in place of an Answer, because friends reports no DataError. The test
// calls runTask directly, so an exception would fail it. A missing optional and an empty list are
// different results here.
struct FriendsCase {
    const char* name;
    ScriptedReply reply;
    std::optional<QList<Friend>> expected;
};

class FriendsRead : public AuthFixture, public ::testing::WithParamInterface<FriendsCase> { };

TEST_P(FriendsRead, AbsorbsTheWrongShape)
{
    const FriendsCase& row = GetParam();
    signIn();
    server.reply("/v1/api/friends", row.reply);
    EXPECT_EQ(runTask(client->friends()), row.expected);
    // Exactly one request: a bad reply, the 401 included, leads to no second try.
    const auto requests = server.requestsTo("/v1/api/friends");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer access-1");
}

// Damage is handled at three depths. A bad isOnline or professionId falls back to its default and
// the friend stays. An entry without a usable name is dropped, so the four bad ones leave an empty
// list, which is still an answer. Only when the friends array itself can't be had is the result
// nothing.
INSTANTIATE_TEST_SUITE_P(Cases, FriendsRead,
    ::testing::Values(
        FriendsCase{"listed",
            jsonReply(200, R"({"friends":[{"name":"Ayla","isOnline":true,"professionId":"smith"},{"name":"Bren"}]})"),
            QList<Friend>{{.name = "Ayla", .isOnline = true, .professionId = "smith"},
                {.name = "Bren", .isOnline = false, .professionId = ""}}},
        FriendsCase{"badElementsDropped", jsonReply(200, R"({"friends":[{"name":5},{"isOnline":true},"Cato",null]})"),
            QList<Friend>{}},
        FriendsCase{"badValuesDefaulted",
            jsonReply(200, R"({"friends":[{"name":"D","isOnline":"yes","professionId":3}]})"),
            QList<Friend>{{.name = "D", .isOnline = false, .professionId = ""}}},
        FriendsCase{"status401", jsonReply(401, R"({"friends":[]})"), std::nullopt},
        FriendsCase{"notAnObject", jsonReply(200, "[]"), std::nullopt},
        FriendsCase{"friendsNotArray", jsonReply(200, R"({"friends":{}})"), std::nullopt},
        FriendsCase{"friendsMissing", jsonReply(200, "{}"), std::nullopt},
        FriendsCase{"notJson", jsonReply(200, "{"), std::nullopt}),
    rowName);

// The renewal behind friends gets a 200 reply of the wrong shape: friends
// still answers nothing instead of passing the DataError on.
TEST_F(AccountDataTest, FriendsGiveNothingWhenTheRenewalReplyIsMalformed)
{
    store("refresh-0");
    // One reply for each pass of the loop below: a lifetime given as text, a missing access token,
    // and an array where an object belongs.
    server.replies("/v1/auth/refresh",
        {jsonReply(200, R"({"accessToken":"a","expiresInSeconds":"soon","refreshToken":"r"})"),
            jsonReply(200, R"({"expiresInSeconds":60,"refreshToken":"r"})"), jsonReply(200, "[]")});
    server.reply("/v1/api/friends", jsonReply(200, R"({"friends":[]})"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(runTask(client->friends()), std::nullopt);
    }
    // A failed renewal doesn't stop the next call from trying again, and without a renewed token
    // the friends request isn't sent at all.
    EXPECT_EQ(sent("auth/refresh"), 3);
    EXPECT_EQ(sent("api/friends"), 0);
}

TEST_F(AccountDataTest, FriendsRenewAnExpiredTokenFirst)
{
    signIn(30);
    // The renewal hands out a different token, so the header checked below shows which of the two
    // was used.
    server.reply("/v1/auth/refresh", tokenReply("access-2", "refresh-2"));
    server.reply("/v1/api/friends", jsonReply(200, R"({"friends":[]})"));
    EXPECT_EQ(runTask(client->friends()), QList<Friend>());
    EXPECT_EQ(sent("auth/refresh"), 1);
    // value(0) gives a default-constructed request if none arrived, so the comparison fails
    // instead of reading past the end of the list.
    EXPECT_EQ(server.requestsTo("/v1/api/friends").value(0).header("Authorization"), "Bearer access-2");
}

// With neither a sign-in nor a stored token there is nothing to renew with, so not even a renewal
// request may go out.
TEST_F(AccountDataTest, FriendsWithoutASignInGiveNothingAndSendNothing)
{
    EXPECT_EQ(runTask(client->friends()), std::nullopt);
    EXPECT_TRUE(server.requests().isEmpty());
}

// friends and world give up after their time-out; the others wait.
TEST_F(AccountDataTest, FriendsAndWorldTimeOut)
{
    signIn();
    ScriptedReply silent;
    silent.neverAnswer = true;
    server.reply("/v1/api/friends", silent);
    // An empty world list gives nothing even when it arrives in time, so the result alone wouldn't
    // prove a time-out; the elapsed time has to.
    server.reply("/v1/auth/worlds", slowReply(5s));
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(runTask(client->friends()), std::nullopt);
    EXPECT_EQ(runTask(client->world()), std::nullopt);
    // The calls run one after the other, so two full time-outs must pass; a tenth is taken off for
    // timers that fire early. The upper bound lies below the 5 s delay, which shows that world
    // didn't wait for its reply.
    EXPECT_GE(elapsed.elapsed(), 2 * dataTimeout.count() * 9 / 10);
    EXPECT_LT(elapsed.elapsed(), 4000);
}

// A row for the world and game data reads, with the same rule as ReadCase: no reply means the
// server is down.
struct WorldCase {
    const char* name;
    std::optional<ScriptedReply> reply;
    Answer answer;
};

class WorldRead : public AuthFixture, public ::testing::WithParamInterface<WorldCase> { };

TEST_P(WorldRead, UsesTheFirstWorld)
{
    const WorldCase& row = GetParam();
    signIn();
    row.reply ? server.reply("/v1/auth/worlds", *row.reply) : serverDown();
    std::optional<WorldStatus> value;
    EXPECT_EQ(answerOf(client->world(), &value), row.answer);
    if (row.answer == Answer::value) {
        EXPECT_EQ(value, (WorldStatus{.name = "Korv", .online = 12, .capacity = 500}));
    }
    // World is read without the access token although the test is signed in. With the server down
    // there may be no request to look at, and the loop then checks nothing.
    for (const auto& request : server.requestsTo("/v1/auth/worlds")) {
        EXPECT_EQ(request.header("Authorization"), std::nullopt);
    }
}

// Only the first world counts; the second row's "Other" must leave no trace. A missing number or a
// fraction such as 5.5 is a DataError, not rounded or defaulted, while an empty list just means no
// world to show.
INSTANTIATE_TEST_SUITE_P(Cases, WorldRead,
    ::testing::Values(
        WorldCase{"one", jsonReply(200, R"([{"name":"Korv","online":12,"capacity":500}])"), Answer::value},
        WorldCase{"firstOfTwo",
            jsonReply(200, R"([{"name":"Korv","online":12,"capacity":500},{"name":"Other","online":1,"capacity":2}])"),
            Answer::value},
        WorldCase{"empty", jsonReply(200, "[]"), Answer::nothing},
        WorldCase{"errorStatus", jsonReply(503, R"([{"name":"Korv","online":12,"capacity":500}])"), Answer::nothing},
        WorldCase{"notJson", ScriptedReply(200, "down for maintenance"), Answer::nothing},
        WorldCase{"serverDown", {}, Answer::nothing},
        WorldCase{"notAnArray", jsonReply(200, R"({"name":"Korv"})"), Answer::dataError},
        WorldCase{"onlineMissing", jsonReply(200, R"([{"name":"Korv","capacity":500}])"), Answer::dataError},
        WorldCase{
            "capacityFraction", jsonReply(200, R"([{"name":"Korv","online":1,"capacity":5.5}])"), Answer::dataError}),
    rowName);

class GameDataRead : public AuthFixture, public ::testing::WithParamInterface<WorldCase> { };

// There is no signIn here, unlike in the other table tests: game data must be readable before
// anyone has logged in.
TEST_P(GameDataRead, FetchesFromTheBase)
{
    const WorldCase& row = GetParam();
    row.reply ? server.reply("/v1/launcher/game-data.json", *row.reply) : serverDown();
    std::optional<GameData> value;
    EXPECT_EQ(answerOf(client->gameData(), &value), row.answer);
    if (row.answer == Answer::value) {
        EXPECT_EQ(value->startingLevel, 3);
        // The reply's table for smith has two entries, 0 and 100, and 100 experience is expected
        // to give level 3, the same as startingLevel.
        EXPECT_EQ(value->levelFor("smith", 100), 3);
    }
    // Goes through all requests, not just those to one path, so a token renewal sent on the side
    // would fail the path check.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.path, "/v1/launcher/game-data.json");
        EXPECT_EQ(request.header("Authorization"), std::nullopt);
    }
}

// The notJson row is cut off in the middle and gives nothing; the wrongShape row parses, but has a
// number where the professions belong, and is a DataError.
INSTANTIATE_TEST_SUITE_P(Cases, GameDataRead,
    ::testing::Values(
        WorldCase{"found",
            ScriptedReply(200, R"({"startingLevel":3,"professions":[{"id":"smith","xpToReachLevel":[0,100]}]})"),
            Answer::value},
        WorldCase{"errorStatus", jsonReply(404, R"({"professions":[]})"), Answer::nothing},
        WorldCase{"notJson", jsonReply(200, R"({"professions":)"), Answer::nothing},
        WorldCase{"serverDown", {}, Answer::nothing},
        WorldCase{"wrongShape", jsonReply(200, R"({"professions":5})"), Answer::dataError}),
    rowName);
