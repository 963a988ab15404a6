// The account server's rate limits: one per class of endpoint and address,
// and the address a trusted proxy names.

#include "server_fixture.h"

namespace quenrith::testing {
namespace {

using server::ServerOptions;

class RateLimits : public ServerFixture {
protected:
    // Sends one request of the named class and gives its status. Any kind other than "read" or
    // "renewal" is a sign-in. Below the limit a read and a logout with an unknown token give 200,
    // and the wrong password gives 401. An empty realIp sends no X-Real-IP header at all.
    int call(const char* kind, const QByteArray& realIp = {})
    {
        HttpHeaders headers;
        if (!realIp.isEmpty()) {
            headers.append({"X-Real-IP", realIp});
        }
        const QByteArray json = "application/json";
        const QByteArray kindName(kind);
        if (kindName == "read") {
            return runTask(http.get(url(QStringLiteral("auth/worlds")), headers)).status;
        }
        headers.append({"Content-Type", json});
        if (kindName == "renewal") {
            return runTask(http.post(url(QStringLiteral("auth/logout")), R"({"refreshToken":"x"})", headers)).status;
        }
        return runTask(
            http.post(url(QStringLiteral("auth/login")), R"({"email":"a@b.cd","password":"wrong"})", headers))
            .status;
    }
};

TEST_P(RateLimits, EachClassOfEndpointHasItsOwnLimit)
{
    ServerOptions options;
    // The first number is how many requests may go at once, the second how many come back per
    // second. With 0 none come back, so the counts below are exact however slowly the test runs.
    options.signInRate = {2, 0};
    options.renewalRate = {3, 0};
    options.readRate = {5, 0};
    start(options);
    const struct {
        const char* kind;
        int allowed;
        int answer; // of the allowed ones
    } classes[] = {{"signIn", 2, 401}, {"renewal", 3, 200}, {"read", 5, 200}};
    // Each class is used up in turn; the next one still has its own.
    for (const auto& c : classes) {
        for (int i = 0; i < c.allowed; ++i) {
            EXPECT_EQ(call(c.kind), c.answer) << c.kind << " " << i;
        }
        // One more than allowed: for signIn two answers of 401, then 429.
        EXPECT_EQ(call(c.kind), 429) << c.kind;
    }
    // The settings belong to the read class too, which the requests for worlds have used up.
    EXPECT_EQ(get(QStringLiteral("auth/settings")).status, 429);
}

TEST_P(RateLimits, RetryAfterSaysWhenTheNextRequestMayGo)
{
    ServerOptions options;
    // One request at once, then a tenth of one per second: the next is due after 1 / 0.1 = 10 s.
    options.signInRate = {1, 0.1};
    start(options);
    EXPECT_EQ(post(QStringLiteral("auth/login"), Json{{"email", "a@b.cd"}, {"password", "x"}}).status, 401);
    const HttpResponse limited = post(QStringLiteral("auth/login"), Json{{"email", "a@b.cd"}, {"password", "x"}});
    EXPECT_EQ(limited.status, 429);
    // A missing header counts as 0 and fails the lower bound. The bound is 9 because some time
    // passes between the two requests.
    const int wait = limited.header("Retry-After").value_or("0").toInt();
    EXPECT_GE(wait, 9);
    EXPECT_LE(wait, 10);
}

TEST_P(RateLimits, OnlyTheProxyMayNameTheClientAddress)
{
    const struct {
        const char* name;
        bool trustProxy;
        QHostAddress proxy;
        int secondAddress; // status of the second named address's first request
    } cases[] = {
        {"proxy on this machine", true, QHostAddress(QHostAddress::LocalHost), 200},
        {"request from another address than the proxy's", true, QHostAddress(QStringLiteral("127.0.0.2")), 429},
        {"no proxy trusted", false, QHostAddress(QHostAddress::LocalHost), 429},
    };
    for (const auto& c : cases) {
        ServerOptions options;
        options.readRate = {1, 0};
        options.trustProxy = c.trustProxy;
        options.proxy = c.proxy;
        start(options);
        EXPECT_EQ(call("read", "203.0.113.5"), 200) << c.name;
        EXPECT_EQ(call("read", "203.0.113.5"), 429) << c.name;
        EXPECT_EQ(call("read", "203.0.113.6"), c.secondAddress) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(, RateLimits, bothStores, storeName);

} // namespace
} // namespace quenrith::testing
