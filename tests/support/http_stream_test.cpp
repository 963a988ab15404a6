#include "support/http_client.h"

#include "run_task.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <QCoroTimer>

using namespace std::chrono_literals;
using quenrith::HttpClient;
using quenrith::HttpStream;
using quenrith::testing::runTask;
using quenrith::testing::ScriptedReply;
using quenrith::testing::ScriptedServer;

namespace {

QByteArray numberedBody(qsizetype size)
{
    QByteArray body;
    body.reserve(size);
    for (qsizetype i = 0; i < size; ++i) {
        body.append(static_cast<char>((i * 13 + i / 4099) % 256));
    }
    return body;
}

// Reads the whole body, resting between the first pieces so the transfer
// fills its queue and pauses, then goes on at full speed.
QCoro::Task<QByteArray> readSlowlyFirst(HttpClient* client, QUrl url, int restingPieces)
{
    std::unique_ptr<HttpStream> stream = co_await client->send(url, {}, 5s, 5s);
    QByteArray body;
    int pieces = 0;
    while (std::optional<QByteArray> piece = co_await stream->next()) {
        body += *piece;
        if (++pieces <= restingPieces) {
            QCoro::Task<> rest = QCoro::sleepFor(30ms);
            co_await std::move(rest);
        }
    }
    co_return body;
}

} // namespace

TEST(HttpStream, ReaderThatFallsBehindGetsEveryByteInOrder)
{
    // Several MiB at once, far more than a stream queues before it pauses.
    ScriptedServer server;
    const QByteArray body = numberedBody(6 << 20);
    server.reply("/big", ScriptedReply(200, body));
    ScriptedReply chunked(200, body, {{"Transfer-Encoding", "chunked"}});
    chunked.omitLength = true;
    chunked.body = QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n0\r\n\r\n";
    server.reply("/chunked", chunked);
    HttpClient client;
    EXPECT_EQ(runTask(readSlowlyFirst(&client, server.url("/big"), 8)), body);
    EXPECT_EQ(runTask(readSlowlyFirst(&client, server.url("/chunked"), 8)), body);
}
