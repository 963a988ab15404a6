// The account server's HTTP layer: connection reuse and closing, limits on
// what a client may send, deadlines, and the headers every reply carries.

#include "raw_http.h"
#include "server_fixture.h"

#include <QThread>

#include <chrono>
#include <memory>
#include <vector>

namespace quenrith::testing {
namespace {

using namespace std::chrono_literals;
using server::ServerOptions;

class HttpTransport : public ServerFixture { };

// Each case uses its own connection and sends its version and Connection header twice if the
// connection should last. A second answered request proves reuse, which an open socket alone would
// not, as the close might still be on its way.
TEST_P(HttpTransport, TheConnectionStaysOpenOnlyWhenTheClientKeepsIt)
{
    struct Case {
        const char* name;
        QByteArray version;
        QByteArray headers;
        bool staysOpen;
    };
    const Case cases[] = {
        {"HTTP/1.1", "HTTP/1.1", "", true},
        {"HTTP/1.1 with Connection: close", "HTTP/1.1", "Connection: close\r\n", false},
        {"HTTP/1.1 with close among other tokens", "HTTP/1.1", "Connection: TE, Close\r\n", false},
        {"HTTP/1.0", "HTTP/1.0", "", false},
        {"HTTP/1.0 with keep-alive", "HTTP/1.0", "Connection: keep-alive\r\n", true},
    };
    for (const Case& c : cases) {
        RawClient client(port);
        client.send(rawRequest("GET", "/auth/settings", c.headers, {}, c.version));
        const QByteArray first = client.reply();
        EXPECT_EQ(RawClient::statusOf(first), 200) << c.name;
        if (c.staysOpen) {
            client.send(rawRequest("GET", "/auth/worlds", c.headers, {}, c.version));
            EXPECT_EQ(RawClient::statusOf(client.reply()), 200) << c.name;
            EXPECT_EQ(client.socket.state(), QAbstractSocket::ConnectedState) << c.name;
        } else {
            // A closing server must also announce it, so the header is checked in the reply
            // already read and the close is waited for separately.
            EXPECT_EQ(RawClient::headerIn(first, "Connection"), "close") << c.name;
            EXPECT_TRUE(client.closedWithin(3000)) << c.name;
        }
    }
}

TEST_P(HttpTransport, PipelinedRequestsAreAnsweredInOrder)
{
    RawClient client(port);
    // All four requests leave in one write, before any reply is read. Their expected answers all
    // differ (settings, 404, an empty object, an empty list), so a swapped order fails at least
    // one check.
    client.send(rawRequest("GET", "/auth/settings") + rawRequest("GET", "/auth/nothing")
        + rawRequest("POST", "/auth/logout", {}, R"({"refreshToken":"x"})") + rawRequest("GET", "/auth/worlds"));
    // reply() cuts exactly one reply off the front of received by its Content-Length and leaves
    // the rest there, so each call gives the next reply in the order of the bytes.
    EXPECT_EQ(RawClient::bodyOf(client.reply()), R"({"inviteRequired":true})");
    EXPECT_EQ(RawClient::statusOf(client.reply()), 404);
    EXPECT_EQ(RawClient::bodyOf(client.reply()), "{}");
    EXPECT_EQ(RawClient::bodyOf(client.reply()), "[]");
}

TEST_P(HttpTransport, WhatCannotBeReadIsRefusedAtOnceAndTheConnectionClosed)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int status;
    };
    // The last case never ends its header: 20,000 bytes of X arrive without a blank line. Its 431
    // must therefore come from the amount received, not from a finished header.
    const Case cases[] = {
        // The body is never sent: its length alone is enough to refuse it.
        {"body over the cap", "POST /auth/login HTTP/1.1\r\nHost: a\r\nContent-Length: 3900000\r\n\r\n", 413},
        {"chunked body", "POST /auth/login HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"two lengths", "POST /auth/login HTTP/1.1\r\nHost: a\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n", 400},
        {"negative length", "POST /auth/login HTTP/1.1\r\nHost: a\r\nContent-Length: -1\r\n\r\n", 400},
        {"no Host", "GET /auth/settings HTTP/1.1\r\n\r\n", 400},
        {"not HTTP", "HELLO\r\n\r\n", 400},
        {"unknown version", "GET /auth/settings HTTP/2.0\r\nHost: a\r\n\r\n", 505},
        {"a header line without a colon", "GET /auth/settings HTTP/1.1\r\nHost: a\r\nbroken\r\n\r\n", 400},
        {"headers over the cap", "GET /auth/settings HTTP/1.1\r\nHost: a\r\nX: " + QByteArray(20'000, 'x'), 431},
    };
    // Every case needs a fresh connection, since a refusal ends the one it came on.
    for (const Case& c : cases) {
        RawClient client(port);
        client.send(c.bytes);
        const QByteArray reply = client.reply(3000);
        // When no reply came in time, reply is empty and statusOf gives 0, which matches none of
        // the statuses listed, so silence fails here too.
        EXPECT_EQ(RawClient::statusOf(reply), c.status) << c.name;
        EXPECT_TRUE(client.closedWithin(3000)) << c.name;
    }
    RawClient large(port);
    // The oversized body once more, this time for the code in the reply's body, which the loop
    // does not look at.
    large.send("POST /auth/login HTTP/1.1\r\nHost: a\r\nContent-Length: 3900000\r\n\r\n");
    EXPECT_EQ(RawClient::bodyOf(large.reply()), R"({"code":"body_too_large"})");
    // After all the refusals an ordinary request is still answered.
    EXPECT_EQ(get(QStringLiteral("auth/settings")).status, 200);
}

TEST_P(HttpTransport, SlowAndIdleConnectionsAreClosedAtTheirDeadlines)
{
    ServerOptions options;
    // All three deadlines are 400 ms, far below the 3000 ms the test waits for a close, so a slow
    // machine has room to spare. RawClient connects in its constructor, so clients are made only
    // after start(options).
    options.headerTimeout = 400ms;
    options.bodyTimeout = 400ms;
    options.idleTimeout = 400ms;
    start(options);

    struct Case {
        const char* name;
        QByteArray before; // sent first; a reply to it is read
        QByteArray partial; // then this, and nothing more
        int status; // of the reply the deadline gives; 0 for none
    };
    const QByteArray settings = rawRequest("GET", "/auth/settings");
    // A status of 0 stands for a silent close: a connection with no request begun just ends, while
    // one cut off inside a header or body is told 408, whether or not an earlier request was
    // answered on it.
    const Case cases[] = {
        {"nothing sent", {}, {}, 0},
        {"half a header", {}, "GET /auth/settings HTTP/1.1\r\nHo", 408},
        {"half a body", {}, "POST /auth/logout HTTP/1.1\r\nHost: a\r\nContent-Length: 40\r\n\r\n{\"ref", 408},
        {"idle after a reply", settings, {}, 0},
        {"half a header after a reply", settings, "GET /auth/wor", 408},
    };
    for (const Case& c : cases) {
        RawClient client(port);
        if (!c.before.isEmpty()) {
            client.send(c.before);
            // Reading this reply also takes it out of received, so what is found there later can
            // only come from the deadline.
            EXPECT_EQ(RawClient::statusOf(client.reply()), 200) << c.name;
        }
        client.send(c.partial);
        // closedWithin() gathers all bytes into received until the socket is closed, so it has to
        // run before received is examined. For "HTTP/1.1 408 ..." statusOf reads the three
        // characters from index 9; for nothing at all it gives 0.
        EXPECT_TRUE(client.closedWithin(3000)) << c.name;
        EXPECT_EQ(RawClient::statusOf(client.received), c.status) << c.name;
    }

    // A header sent a byte at a time is still cut at the header deadline.
    RawClient trickle(port);
    QElapsedTimer elapsed;
    elapsed.start();
    // 157 bytes without a closing blank line: at 50 ms each they would take about 7.8 s, so the
    // deadline must strike long before the last one.
    const QByteArray slow = "GET /auth/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + QByteArray(100, 'x');
    for (char c : slow) {
        // Ends the loop once the server has closed, or after 3 s if it never does.
        if (trickle.socket.state() != QAbstractSocket::ConnectedState || elapsed.elapsed() > 3000) {
            break;
        }
        trickle.send(QByteArray(1, c));
        // A wait that runs the event loop, so that the byte is sent and a close is noticed; a
        // plain sleep would do neither. The 50 ms gaps are well inside 400 ms, so a deadline that
        // began anew with each byte would not fire here.
        waitUntil([] { return false; }, 50);
    }
    EXPECT_TRUE(trickle.closedWithin(1000));
    // Tells a deadline for the whole header from one renewed by each byte: the latter would keep
    // the loop going until its 3 s limit.
    EXPECT_LT(elapsed.elapsed(), 2000);
}

TEST_P(HttpTransport, ConnectionsOverTheCapAreClosedAtOnce)
{
    ServerOptions options;
    options.maxConnections = 2;
    start(options);
    std::vector<std::unique_ptr<RawClient>> open;
    for (int i = 0; i < 2; ++i) {
        // Kept in the vector so that both connections stay open and fill the cap of 2.
        open.push_back(std::make_unique<RawClient>(port));
        open.back()->send(rawRequest("GET", "/auth/settings"));
        // The reply shows that the server has taken this connection on before the next one is
        // made; without it the third might not be the one over the cap.
        ASSERT_EQ(RawClient::statusOf(open.back()->reply()), 200);
    }
    RawClient third(port);
    third.send(rawRequest("GET", "/auth/settings"));
    EXPECT_TRUE(third.closedWithin(2000));
    // The connection is dropped without a single byte, not even an error status.
    EXPECT_TRUE(third.received.isEmpty());

    // A closed connection makes room.
    open.front()->socket.disconnectFromHost();
    // The server learns of the disconnect in its own time, so new connections are tried until one
    // is answered. A refused attempt's client is destroyed when the lambda returns and does not
    // hold a place.
    EXPECT_TRUE(waitUntil(
        [&] {
            RawClient next(port);
            next.send(rawRequest("GET", "/auth/settings"));
            return RawClient::statusOf(next.reply(500)) == 200;
        },
        3000));
}

TEST_P(HttpTransport, TheBearerSchemeInAnyCaseAndNoReplyIsCached)
{
    const Json tokens = signUp(QStringLiteral("ada@example.org"));
    const QByteArray access = QByteArray::fromStdString(tokens["accessToken"].get<std::string>());
    // Only the scheme's case varies; the token is the same valid one, so a status other than 200
    // can be put down to the scheme.
    for (const QByteArray scheme : {"Bearer", "bearer", "BEARER"}) {
        RawClient client(port);
        client.send(rawRequest("GET", "/auth/me", "Authorization: " + scheme + ' ' + access + "\r\n"));
        const QByteArray reply = client.reply();
        EXPECT_EQ(RawClient::statusOf(reply), 200) << scheme.constData();
    }

    const HttpResponse login
        = post(QStringLiteral("auth/login"), Json{{"email", "ada@example.org"}, {"password", "correct horse"}});
    const HttpResponse refused = get(QStringLiteral("auth/me"), QStringLiteral("forged"));
    // One reply from a sign-in and one to a forged token, so that the header is checked on a
    // refusal as well.
    for (const HttpResponse* reply : {&login, &refused}) {
        EXPECT_EQ(reply->header("Cache-Control"), QByteArray("no-store")) << reply->status;
    }
}

// The empty prefix is allowed by GoogleTest; each test above runs once for every value in
// bothStores.
INSTANTIATE_TEST_SUITE_P(, HttpTransport, bothStores, storeName);

} // namespace
} // namespace quenrith::testing
