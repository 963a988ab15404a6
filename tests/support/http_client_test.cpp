/*
 * Exercises HttpClient against servers on the loopback interface, in both ways of fetching: get
 * and post return a whole HttpResponse, while send returns an HttpStream that is read piece by
 * piece. A typical test gives a ScriptedServer a reply for one path, with its piece size, stalls,
 * drops or a wrong length, runs the request to its end with runTask, and compares the bytes or
 * expects NetworkError. The requests and connections the server has counted show what was really
 * sent. RawServer and a bare QTcpServer serve where the answer must be malformed or not TLS.
 */
#include "support/errors.h"
#include "support/http_client.h"

#include "run_task.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

using namespace std::chrono_literals;
using quenrith::HttpClient;
using quenrith::HttpResponse;
using quenrith::HttpStream;
using quenrith::NetworkError;
using quenrith::testing::runTask;
using quenrith::testing::ScriptedReply;
using quenrith::testing::ScriptedServer;

namespace {

// Byte i is (i * 7 + 3) % 251: 3, 10, 17 and so on, with byte 36 wrapping from 255 to 4. The
// pattern repeats only after 251 bytes, so pieces that are swapped, lost or doubled show up in a
// comparison.
QByteArray sampleBody(qsizetype size)
{
    QByteArray body;
    body.reserve(size);
    for (qsizetype i = 0; i < size; ++i) {
        body.append(static_cast<char>((i * 7 + 3) % 251));
    }
    return body;
}

// The url and headers are taken by value, so they live in the coroutine and may be temporaries at
// the call. The client is a plain pointer and is not used again once send has returned. The time
// allowed for the answer to begin is fixed at 2 s; inactivity is what the tests vary.
QCoro::Task<QByteArray> readAll(
    HttpClient* client, QUrl url, std::chrono::milliseconds inactivity, quenrith::HttpHeaders headers = {})
{
    std::unique_ptr<HttpStream> stream = co_await client->send(url, std::move(headers), 2s, inactivity);
    QByteArray body;
    // The end is an empty optional, not an empty chunk; the loop tests the optional and not its
    // content.
    while (std::optional<QByteArray> chunk = co_await stream->next()) {
        body += *chunk;
    }
    co_return body;
}

} // namespace

class StreamedBody : public ::testing::TestWithParam<int> { };

TEST_P(StreamedBody, ArrivesIntactInSmallChunks)
{
    ScriptedServer server;
    const QByteArray body = sampleBody(301);
    ScriptedReply reply;
    reply.body = body;
    reply.chunkSize = GetParam();
    // The pause keeps the pieces apart, so that they don't reach the client in one read.
    reply.chunkDelay = 1ms;
    server.reply("/blob", reply);

    HttpClient client;
    EXPECT_EQ(runTask(readAll(&client, server.url("/blob"), 2s)), body);
}

// For the 301 bytes, size 1 gives 301 pieces, size 2 leaves a single byte at the end, size 7 comes
// out even with 43 pieces, and 4096 sends everything at once.
INSTANTIATE_TEST_SUITE_P(ChunkSizes, StreamedBody, ::testing::Values(1, 2, 7, 4096));

namespace {

// body in the chunked transfer coding, in pieces of the given size, with a
// chunk extension and a trailer field as servers may send them.
QByteArray chunkedCoding(const QByteArray& body, qsizetype piece)
{
    QByteArray coded;
    for (qsizetype at = 0; at < body.size(); at += piece) {
        const QByteArray part = body.mid(at, piece);
        // The size line is hexadecimal. 301 bytes in pieces of 100 give the sizes 64, 64, 64 and
        // 1, the first line carrying the extension.
        coded += QByteArray::number(part.size(), 16) + (at == 0 ? ";name=value" : "") + "\r\n" + part + "\r\n";
    }
    // The chunk of size 0 ends the body; the empty line after the trailer field ends the message.
    return coded + "0\r\nTrailer-Field: x\r\n\r\n";
}

// deliveredIn is how many bytes the server sends at a time and has nothing to do with the chunk
// sizes inside coded. The length is left out because the chunked coding itself marks the end of
// the body.
ScriptedReply chunkedReply(QByteArray coded, qint64 deliveredIn)
{
    ScriptedReply reply(200, std::move(coded), {{"Transfer-Encoding", "chunked"}});
    reply.omitLength = true;
    reply.chunkSize = deliveredIn;
    return reply;
}

} // namespace

class ChunkedBody : public ::testing::TestWithParam<int> { };

TEST_P(ChunkedBody, ArrivesIntactWhateverTheDelivery)
{
    ScriptedServer server;
    const QByteArray body = sampleBody(301);
    // Deliveries of 1, 2 and 7 bytes cut through size lines, line ends and the trailer, so the
    // decoder must keep its state between reads.
    server.reply("/blob", chunkedReply(chunkedCoding(body, 100), GetParam()));
    HttpClient client;
    EXPECT_EQ(runTask(readAll(&client, server.url("/blob"), 2s)), body);
}

INSTANTIATE_TEST_SUITE_P(Deliveries, ChunkedBody, ::testing::Values(1, 2, 7, 4096));

struct MalformedCase {
    const char* name;
    QByteArray coded;
};

void PrintTo(const MalformedCase& row, std::ostream* out)
{
    *out << row.name;
}

class MalformedChunkedBody : public ::testing::TestWithParam<MalformedCase> { };

TEST_P(MalformedChunkedBody, FailsInsteadOfGivingWrongBytes)
{
    ScriptedServer server;
    server.reply("/blob", chunkedReply(GetParam().coded, 0));
    HttpClient client;
    EXPECT_THROW(runTask(readAll(&client, server.url("/blob"), 2s)), NetworkError);
}

// EndsBeforeTheLastChunk delivers a complete chunk, yet fails because the closing chunk of size 0
// is missing. In ChunkLongerThanItsSize a "d" stands where the line end is due. The two endless
// rows need a bound in the client: 40,000 digits without a line end, and 100 trailer lines where
// one is accepted elsewhere.
INSTANTIATE_TEST_SUITE_P(Rows, MalformedChunkedBody,
    ::testing::Values(MalformedCase{"SizeNotHex", "zz\r\nabc\r\n0\r\n\r\n"},
        MalformedCase{"NegativeSize", "-3\r\nabc\r\n0\r\n\r\n"},
        MalformedCase{"ChunkLongerThanItsSize", "3\r\nabcd\r\n0\r\n\r\n"}, MalformedCase{"EndsInsideAChunk", "5\r\nab"},
        MalformedCase{"EndsBeforeTheLastChunk", "3\r\nabc\r\n"},
        MalformedCase{"EndlessSizeLine", QByteArray(40000, '1')},
        MalformedCase{"EndlessTrailer", "0\r\n" + QByteArray("T: x\r\n").repeated(100) + "\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClient, BodyWithoutLengthEndsWithTheConnection)
{
    ScriptedServer server;
    ScriptedReply reply(200, sampleBody(1000));
    // With neither a length nor the chunked coding, the closing of the connection is the only sign
    // that the body is complete.
    reply.omitLength = true;
    reply.chunkSize = 7;
    server.reply("/blob", reply);
    HttpClient client;
    EXPECT_EQ(runTask(readAll(&client, server.url("/blob"), 2s)), reply.body);
}

TEST(HttpClient, ConnectionIsKeptOnlyAfterAWholeBody)
{
    ScriptedServer server;
    ScriptedReply reply(200, sampleBody(5000));
    reply.keepAlive = true;
    server.reply("/blob", reply);
    HttpClient client;
    EXPECT_EQ(runTask(readAll(&client, server.url("/blob"), 2s)), reply.body);
    EXPECT_EQ(runTask(readAll(&client, server.url("/blob"), 2s)), reply.body);
    EXPECT_EQ(server.connectionCount(), 1);

    // A body left unread takes its connection with it.
    auto firstPiece = [](HttpClient* client, QUrl url) -> QCoro::Task<void> {
        std::unique_ptr<HttpStream> stream = co_await client->send(url, {}, 2s, 2s);
        // Only the first piece is taken; the stream is destroyed on return with the rest of the
        // body unread.
        co_await stream->next();
    };
    runTask(firstPiece(&client, server.url("/blob")));
    EXPECT_EQ(runTask(readAll(&client, server.url("/blob"), 2s)), reply.body);
    // The abandoned request still used connection 1. Only the one after it had to open a second.
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST(HttpClient, KeptConnectionClosedByTheServerIsReplacedOnce)
{
    ScriptedServer server;
    ScriptedReply reply(200, sampleBody(500));
    reply.keepAlive = true;
    server.reply("/blob", reply);
    HttpClient client;
    EXPECT_EQ(runTask(readAll(&client, server.url("/blob"), 2s)), reply.body);
    // Closes the idle connection from the server's side, so the client's next request finds it
    // dead and has to connect anew.
    server.dropConnections();
    EXPECT_EQ(runTask(readAll(&client, server.url("/blob"), 2s)), reply.body);
    EXPECT_EQ(server.connectionCount(), 2);
    // Two requests in all: the server saw the second one once, although it took a new connection.
    EXPECT_EQ(server.requestsTo("/blob").size(), 2);
}

TEST(HttpClient, HttpsToAServerWithoutTlsFails)
{
    // A plain-text server that answers as soon as anyone connects.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // The plain text goes out before the client has said anything, so it arrives where the client
    // expects the TLS handshake.
    QObject::connect(&server, &QTcpServer::newConnection, [&server] {
        QTcpSocket* socket = server.nextPendingConnection();
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody");
    });
    HttpClient client;
    // readAll allows 2 s for an answer, so staying below that shows that the handshake ended the
    // request and not the timer.
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(runTask(readAll(&client, QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(server.serverPort())), 5s)),
        NetworkError);
    EXPECT_LT(clock.elapsed(), 2000); // the handshake fails; no time-out is needed
}

TEST(HttpClient, HeaderWithALineBreakIsNeverSent)
{
    ScriptedServer server;
    server.reply("/blob", ScriptedReply(200, "body"));
    HttpClient client;
    // A full line break, a lone line feed and a zero byte are each refused. The last value needs
    // its explicit size, since the literal would otherwise end at the zero.
    for (const QByteArray& value :
        {QByteArray("Bearer t\r\nX-Injected: 1"), QByteArray("t\nX: 1"), QByteArray("t\0x", 3)}) {
        const quenrith::HttpHeaders headers{{"Authorization", value}};
        EXPECT_THROW(runTask(readAll(&client, server.url("/blob"), 2s, headers)), NetworkError);
        EXPECT_THROW(runTask(client.get(server.url("/blob"), headers)), NetworkError);
        EXPECT_THROW(runTask(client.post(server.url("/blob"), "x", headers)), NetworkError);
    }
    // The exception alone would not show when the refusal came; the empty list proves that nothing
    // reached the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

namespace {

// A server that answers every request with the given bytes as they stand.
class RawServer {
public:
    explicit RawServer(QByteArray answer)
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this, answer] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // The request is read and thrown away unparsed. The socket is also the context
                // object, so the handler goes away with it, and answer is captured by value. The
                // connection is left open, so the client must decide from the bytes alone when it
                // has finished.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
                    socket->readAll();
                    socket->write(answer);
                });
            }
        });
    }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/blob").arg(server_.serverPort())); }

private:
    QTcpServer server_;
};

struct RawCase {
    const char* name;
    QByteArray answer;
};

void PrintTo(const RawCase& row, std::ostream* out)
{
    *out << row.name;
}

} // namespace

class MalformedHead : public ::testing::TestWithParam<RawCase> { };

TEST_P(MalformedHead, IsRefusedOnTheStreamedPath)
{
    RawServer server(GetParam().answer);
    HttpClient client;
    EXPECT_THROW(runTask(readAll(&client, server.url(), 2s)), NetworkError);
}

// In the middle three rows the length matches the three bytes of the body, so only the form of the
// header lines can cause the refusal. EndlessInterimAnswers ends in a proper 200, but 20 interim
// answers come before it.
INSTANTIATE_TEST_SUITE_P(Rows, MalformedHead,
    ::testing::Values(RawCase{"SwitchingProtocols", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\nabc"},
        RawCase{"SpaceBeforeColon", "HTTP/1.1 200 OK\r\nContent-Length : 3\r\n\r\nabc"},
        RawCase{"TabBeforeColon", "HTTP/1.1 200 OK\r\nContent-Length\t: 3\r\n\r\nabc"},
        RawCase{"FoldedLine", "HTTP/1.1 200 OK\r\nX: a\r\n b\r\nContent-Length: 3\r\n\r\nabc"},
        RawCase{"EndlessInterimAnswers",
            QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(20) + "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClient, AFewInterimAnswersAreSkipped)
{
    // Three interim answers pass where twenty are refused, so the client's bound must lie between
    // the two.
    RawServer server(
        QByteArray("HTTP/1.1 100 Continue\r\n\r\n").repeated(3) + "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc");
    HttpClient client;
    EXPECT_EQ(runTask(readAll(&client, server.url(), 2s)), "abc");
}

TEST(HttpClient, WholeBodyLongerThanItsCapFails)
{
    ScriptedServer server;
    server.reply("/exact", ScriptedReply(200, sampleBody(1000)));
    ScriptedReply unannounced(200, sampleBody(1001));
    // Without an announced length the client can't refuse up front; it has to count while reading.
    // 1000 bytes are exactly the cap and pass, 1001 fail.
    unannounced.omitLength = true;
    unannounced.chunkSize = 7;
    server.reply("/over", unannounced);
    HttpClient client;
    const quenrith::RequestLimits limits{.maxBodyBytes = 1000};
    EXPECT_EQ(runTask(client.get(server.url("/exact"), {}, limits)).body, sampleBody(1000));
    EXPECT_THROW(runTask(client.get(server.url("/over"), {}, limits)), NetworkError);
    EXPECT_THROW(runTask(client.post(server.url("/over"), "x", {}, limits)), NetworkError);
}

TEST(HttpClient, WholeBodyStallLongerThanInactivityLimitFails)
{
    ScriptedServer server;
    ScriptedReply stalled(200, sampleBody(100));
    stalled.stallAfter = 10;
    stalled.stallFor = 600ms;
    server.reply("/stall", stalled);
    ScriptedReply silent;
    silent.neverAnswer = true;
    server.reply("/silent", silent);
    HttpClient client;
    // One limit covers both waits: the pause after 10 bytes and the silence before any answer.
    // Each should end after about 200 ms, so both together stay well below the 1000 ms checked
    // further down.
    const quenrith::RequestLimits limits{.inactivity = 200ms};
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(runTask(client.get(server.url("/stall"), {}, limits)), NetworkError);
    EXPECT_THROW(runTask(client.get(server.url("/silent"), {}, limits)), NetworkError);
    EXPECT_LT(clock.elapsed(), 1000);
    // The same 600 ms pause is harmless under a limit of 2 s, and the body still arrives whole.
    const quenrith::RequestLimits patient{.inactivity = 2s};
    EXPECT_EQ(runTask(client.get(server.url("/stall"), {}, patient)).body, sampleBody(100));
}

TEST(HttpClient, WholeBodyWithStatusAndHeaders)
{
    ScriptedServer server;
    server.reply("/a", ScriptedReply(418, "short and stout", {{"X-Thing", "yes"}}));
    HttpClient client;
    const HttpResponse response = runTask(client.get(server.url("/a"), {{"Authorization", "Bearer t"}}));
    EXPECT_EQ(response.status, 418);
    EXPECT_EQ(response.body, "short and stout");
    // Sent as X-Thing and found as x-thing: header names are compared without regard to case.
    EXPECT_EQ(response.header("x-thing"), QByteArray("yes"));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].header("authorization"), QByteArray("Bearer t"));
}

TEST(HttpClient, PostSendsBodyAndErrorStatusesAreAnswers)
{
    ScriptedServer server;
    server.reply("/auth/login", ScriptedReply(401, R"({"code":"x"})", {{"Content-Type", "application/json"}}));
    HttpClient client;
    const HttpResponse response
        = runTask(client.post(server.url("/auth/login"), R"({"a":1})", {{"Content-Type", "application/json"}}));
    // An error status is returned like any other answer, with its body, and does not throw;
    // NetworkError is kept for requests that fail to give an answer.
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(response.body, R"({"code":"x"})");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "POST");
    EXPECT_EQ(server.requests()[0].body, R"({"a":1})");
    EXPECT_EQ(server.requests()[0].header("content-type"), QByteArray("application/json"));
}

TEST(HttpClient, StallLongerThanInactivityLimitFails)
{
    ScriptedServer server;
    ScriptedReply reply;
    reply.body = sampleBody(100);
    reply.stallAfter = 40;
    // Ten times the limit of 200 ms. The 40 bytes already received don't save the request.
    reply.stallFor = 2000ms;
    server.reply("/blob", reply);
    HttpClient client;
    EXPECT_THROW(runTask(readAll(&client, server.url("/blob"), 200ms)), NetworkError);
}

TEST(HttpClient, StallShorterThanInactivityLimitIsFine)
{
    ScriptedServer server;
    ScriptedReply reply;
    reply.body = sampleBody(100);
    reply.stallAfter = 40;
    reply.stallFor = 100ms;
    server.reply("/blob", reply);
    HttpClient client;
    // The pause of 100 ms is below the limit of 1000 ms, so reading goes on after it and nothing
    // is lost.
    EXPECT_EQ(runTask(readAll(&client, server.url("/blob"), 1000ms)), reply.body);
}

TEST(HttpClient, NoAnswerWithinResponseTimeoutFails)
{
    ScriptedServer server;
    ScriptedReply reply;
    reply.neverAnswer = true;
    server.reply("/slow", reply);
    HttpClient client;
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(runTask(client.get(server.url("/slow"), {}, 300ms)), NetworkError);
    // Qt timers may fire a little early; the wait must not be cut far short or run long.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_LT(clock.elapsed(), 5000);

    // Only send is awaited and no body is read, so the error has to come out of send itself.
    EXPECT_THROW(runTask(client.send(server.url("/slow"), {}, 300ms, 5s)), NetworkError);
}

TEST(HttpClient, BodyShorterThanAnnouncedFails)
{
    ScriptedServer server;
    ScriptedReply reply;
    reply.body = sampleBody(50);
    // 50 bytes are sent but 80 announced. The shortened body must not pass for a complete one,
    // whether it is fetched whole or as a stream.
    reply.announcedLength = 80;
    server.reply("/short", reply);
    HttpClient client;
    EXPECT_THROW(runTask(client.get(server.url("/short"))), NetworkError);
    EXPECT_THROW(runTask(readAll(&client, server.url("/short"), 2s)), NetworkError);
}

TEST(HttpClient, BytesBeyondTheAnnouncedLengthAreNotPartOfTheBody)
{
    ScriptedServer server;
    ScriptedReply reply;
    reply.body = sampleBody(80);
    // The reverse case: 80 bytes are sent, and both ways of fetching stop at the announced 50.
    reply.announcedLength = 50;
    server.reply("/long", reply);
    HttpClient client;
    EXPECT_EQ(runTask(client.get(server.url("/long"))).body, reply.body.left(50));
    EXPECT_EQ(runTask(readAll(&client, server.url("/long"), 2s)), reply.body.left(50));
}

TEST(HttpClient, DroppedConnectionFails)
{
    ScriptedServer server;
    ScriptedReply reply;
    reply.body = sampleBody(100);
    // The connection is dropped after 30 of the 100 bytes.
    reply.dropAfter = 30;
    server.reply("/drop", reply);
    HttpClient client;
    EXPECT_THROW(runTask(readAll(&client, server.url("/drop"), 2s)), NetworkError);
}

TEST(HttpClient, UnreachableServerFails)
{
    quint16 port = 0;
    {
        // The server exists only to obtain a free port. When the block ends it is destroyed, so
        // nothing listens there any more.
        ScriptedServer closed;
        port = closed.port();
    }
    HttpClient client;
    EXPECT_THROW(runTask(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)))), NetworkError);
}

TEST(HttpClient, SameOriginRedirectIsFollowed)
{
    ScriptedServer server;
    // The relative target keeps scheme, host and port, so the request goes on to /new and takes
    // its Authorization header along.
    server.reply("/old", ScriptedReply(302, "", {{"Location", "/new"}}));
    server.reply("/new", ScriptedReply(200, "moved here"));
    HttpClient client;
    const HttpResponse response = runTask(client.get(server.url("/old"), {{"Authorization", "Bearer t"}}));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "moved here");
    ASSERT_EQ(server.requestsTo("/new").size(), 1);
    EXPECT_EQ(server.requestsTo("/new")[0].header("Authorization"), QByteArray("Bearer t"));

    EXPECT_EQ(runTask(readAll(&client, server.url("/old"), 2s, {{"Authorization", "Bearer t"}})), "moved here");
    ASSERT_EQ(server.requestsTo("/new").size(), 2);
    EXPECT_EQ(server.requestsTo("/new")[1].header("Authorization"), QByteArray("Bearer t"));
}

TEST(HttpClient, RedirectToAnotherPortIsNotFollowed)
{
    ScriptedServer server;
    ScriptedServer other;
    other.reply("/stolen", ScriptedReply(200, "token received"));
    // A full address is needed here because only the port differs, and that is enough to make it
    // another origin. The 302 then becomes the answer itself.
    server.reply("/old", ScriptedReply(302, "", {{"Location", other.url("/stolen").toEncoded()}}));
    HttpClient client;
    const HttpResponse response = runTask(client.get(server.url("/old"), {{"Authorization", "Bearer t"}}));
    EXPECT_EQ(response.status, 302);

    // Repeats the check for a stream, where the status can be read without taking the body.
    auto statusOf = [](HttpClient* client, QUrl url) -> QCoro::Task<int> {
        quenrith::HttpHeaders headers;
        headers.append(std::pair<QByteArray, QByteArray>("Authorization", "Bearer t"));
        std::unique_ptr<HttpStream> stream = co_await client->send(url, std::move(headers), 2s, 2s);
        co_return stream->status();
    };
    EXPECT_EQ(runTask(statusOf(&client, server.url("/old"))), 302);
    // The token must not reach the other server; not even a request without it may arrive there.
    EXPECT_TRUE(other.requests().isEmpty());
}

TEST(HttpClient, PlainHttpOnlyForLoopbackHosts)
{
    HttpClient client;
    EXPECT_THROW(runTask(client.get(QUrl("http://example.invalid/"))), NetworkError);
    // Being a loopback host is not enough: the scheme is checked too.
    EXPECT_THROW(runTask(client.get(QUrl("ftp://127.0.0.1/"))), NetworkError);
}

TEST(HttpClient, CloseAbortsRunningRequestsAndRefusesNewOnes)
{
    ScriptedServer server;
    ScriptedReply reply;
    reply.neverAnswer = true;
    server.reply("/wait", reply);
    ScriptedReply stalled(200, sampleBody(100));
    stalled.stallAfter = 10;
    server.reply("/stall", stalled);
    auto client = std::make_unique<HttpClient>();
    // QCoro tasks start running when they are created, so both requests are already under way
    // before the first runTask.
    auto running = client->get(server.url("/wait"));
    auto streaming = readAll(client.get(), server.url("/stall"), 10s);
    // The timer can fire only while an event loop runs, which is inside the first runTask below.
    // The stream's inactivity limit of 10 s is far off, so it is the close that ends it.
    QTimer::singleShot(50ms, [&client] { client->close(); });
    EXPECT_THROW(runTask(std::move(running)), NetworkError);
    EXPECT_THROW(runTask(std::move(streaming)), NetworkError);
    // The client object still exists, but once closed it takes no further request, whole or
    // streamed.
    EXPECT_THROW(runTask(client->get(server.url("/wait"))), NetworkError);
    EXPECT_THROW(runTask(readAll(client.get(), server.url("/stall"), 10s)), NetworkError);
}

// Destroying the client while requests wait must fail them, not leave them
// to resume into a freed reply or connection.
TEST(HttpClient, DestroyedWhileRequestsRunFailsThem)
{
    ScriptedServer server;
    ScriptedReply silent;
    silent.neverAnswer = true;
    server.reply("/wait", silent);
    ScriptedReply stalled(200, sampleBody(100));
    stalled.stallAfter = 10;
    server.reply("/stall", stalled);
    auto client = std::make_unique<HttpClient>();
    // Four requests in different waits: a get and a post without an answer, a stream still waiting
    // for its head, and a stream stuck in the middle of its body.
    auto whole = client->get(server.url("/wait"));
    auto posted = client->post(server.url("/wait"), "x");
    auto head = readAll(client.get(), server.url("/wait"), 10s);
    auto body = readAll(client.get(), server.url("/stall"), 10s);
    // The 300 ms give the stalled body time to begin, yet stay below the 2 s that readAll allows
    // for an answer, so it is the destruction that ends the requests.
    QTimer::singleShot(300ms, [&client] { client.reset(); });
    EXPECT_THROW(runTask(std::move(whole)), NetworkError);
    EXPECT_THROW(runTask(std::move(posted)), NetworkError);
    EXPECT_THROW(runTask(std::move(head)), NetworkError);
    EXPECT_THROW(runTask(std::move(body)), NetworkError);
    // Confirms that the timer did run and the client was gone while the tasks were being
    // collected.
    EXPECT_EQ(client, nullptr);
}

struct CharsetCase {
    const char* name;
    // nullopt sends no Content-Type header at all.
    std::optional<QByteArray> contentType;
    QByteArray body;
    QString text;
};

void PrintTo(const CharsetCase& row, std::ostream* out)
{
    *out << row.name;
}

class BodyText : public ::testing::TestWithParam<CharsetCase> { };

TEST_P(BodyText, DecodesByContentType)
{
    const CharsetCase& row = GetParam();
    ScriptedServer server;
    quenrith::testing::Headers headers;
    if (row.contentType) {
        headers.append({"Content-Type", *row.contentType});
    }
    server.reply("/t", ScriptedReply(200, row.body, headers));
    HttpClient client;
    EXPECT_EQ(runTask(client.get(server.url("/t"))).text(), row.text);
}

// The bytes c3 a9 are one é in UTF-8 but the two characters Ã© in Latin-1, so the text shows which
// decoding was chosen. JSON means UTF-8 without being told; other text falls back to Latin-1
// unless a charset is named, in quotes or in capitals alike. With no content type, e9 alone is
// read as Latin-1 é.
INSTANTIATE_TEST_SUITE_P(Charsets, BodyText,
    ::testing::Values(
        CharsetCase{"JsonWithoutCharsetIsUtf8", "application/json", "\"\xc3\xa9\"", QString::fromUtf8("\"é\"")},
        CharsetCase{"PlainTextWithoutCharsetIsLatin1", "text/plain", "\xc3\xa9", QString::fromUtf8("Ã©")},
        CharsetCase{"NamedCharsetWins", "text/plain; charset=UTF-8", "\xc3\xa9", QString::fromUtf8("é")},
        CharsetCase{"QuotedCharset", "text/html; charset=\"utf-8\"", "\xc3\xa9", QString::fromUtf8("é")},
        CharsetCase{"NoContentTypeIsLatin1", std::nullopt, "\xe9", QString::fromUtf8("é")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpClient, InvalidUtf8InJsonBodyIsFormatError)
{
    // The byte ff never occurs in UTF-8. It must raise an error and not be replaced by a
    // substitute character; an unknown charset name raises the same error instead of falling back
    // to Latin-1.
    EXPECT_THROW(quenrith::decodeBodyText("\"\xff\"", QByteArray("application/json")), quenrith::FormatError);
    EXPECT_THROW(
        quenrith::decodeBodyText("x", QByteArray("text/plain; charset=no-such-charset")), quenrith::FormatError);
}
