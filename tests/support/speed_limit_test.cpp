#include "support/http_client.h"
#include "support/http_speed_limit.h"

#include "run_task.h"
#include "scripted_server.h"

#include <gtest/gtest.h>

#include <QCoroTimer>

#include <algorithm>
#include <map>

using namespace std::chrono_literals;
using quenrith::HttpClient;
using quenrith::HttpStream;
using quenrith::SpeedLimit;
using quenrith::TokenBucket;
using quenrith::testing::runTask;
using quenrith::testing::ScriptedReply;
using quenrith::testing::ScriptedServer;

namespace {

const TokenBucket::Clock::time_point t0{};

// One step of a bucket at 1000 bytes a second, from the previous step's state.
struct BucketStep {
    std::chrono::milliseconds at;
    std::int64_t bytes;
    bool admitted;
    std::chrono::milliseconds untilOpenAfter;
};

struct BucketCase {
    const char* name;
    std::vector<BucketStep> steps;
};

void PrintTo(const BucketCase& row, std::ostream* out)
{
    *out << row.name;
}

class TokenBucketRules : public ::testing::TestWithParam<BucketCase> { };

TEST_P(TokenBucketRules, AdmitsAtTheRateOnAverage)
{
    TokenBucket bucket;
    bucket.setRate(1000, t0);
    for (const BucketStep& step : GetParam().steps) {
        SCOPED_TRACE(step.at.count());
        EXPECT_EQ(bucket.admit(step.bytes, t0 + step.at), step.admitted);
        EXPECT_EQ(bucket.untilOpen(t0 + step.at), step.untilOpenAfter);
    }
}

const BucketCase bucketCases[] = {
    {"StartsEmpty", {{0ms, 1, false, 1ms}, {2ms, 1, true, 0ms}}},
    {"APieceGoesBelowZeroAndIsWaitedOff", {{100ms, 500, true, 401ms}, {300ms, 1, false, 201ms}, {501ms, 1, true, 1ms}}},
    {"AQuietSpellHoldsATenthOfASecond", {{10s, 100, true, 1ms}, {10s, 1, false, 1ms}}},
    {"TimeGoingBackChangesNothing",
        {{50ms, 10, true, 0ms}, {40ms, 39, true, 0ms}, {40ms, 2, true, 2ms}, {40ms, 1, false, 2ms}}},
};

INSTANTIATE_TEST_SUITE_P(Bucket, TokenBucketRules, ::testing::ValuesIn(bucketCases),
    [](const ::testing::TestParamInfo<BucketCase>& info) { return std::string(info.param.name); });

TEST(TokenBucket, WithoutARateEverythingPasses)
{
    TokenBucket bucket;
    EXPECT_TRUE(bucket.admit(1 << 30, t0));
    bucket.setRate(1000, t0);
    bucket.setRate(std::nullopt, t0);
    EXPECT_TRUE(bucket.admit(1 << 30, t0));
    EXPECT_EQ(bucket.untilOpen(t0), 0ms);
    bucket.setRate(0, t0);
    EXPECT_FALSE(bucket.rate().has_value());
}

// Six transfers offering libcurl's 16 KiB pieces as fast as they are let
// through, on a clock that steps a millisecond at a time: every second stays
// near the rate, and so does the whole.
TEST(TokenBucket, SixGreedyTransfersShareTheRate)
{
    for (const std::int64_t rate : {2'000'000, 20'000'000}) {
        SCOPED_TRACE(rate);
        TokenBucket bucket;
        bucket.setRate(rate, t0);
        std::map<std::int64_t, std::int64_t> perSecond;
        for (auto now = 0ms; now < 20s; now += 1ms) {
            for (int transfer = 0; transfer < 6; ++transfer) {
                if (bucket.admit(16384, t0 + now)) {
                    perSecond[now.count() / 1000] += 16384;
                }
            }
        }
        std::int64_t total = 0;
        for (const auto& [second, bytes] : perSecond) {
            total += bytes;
            EXPECT_LE(bytes, rate * 3 / 2) << "second " << second;
        }
        EXPECT_NEAR(static_cast<double>(total) / 20, static_cast<double>(rate), rate * 0.05);
    }
}

// A download held back by a very low limit goes on at once when the limit
// is lifted: it would otherwise be silent past its inactivity time-out.
TEST(SpeedLimit, LiftingItLetsARunningDownloadGoOn)
{
    ScriptedServer server;
    const QByteArray body(512 << 10, 'x');
    server.reply("/big", ScriptedReply(200, body));
    HttpClient client;
    client.setSpeedLimit(1);
    qsizetype heldAt = -1;
    auto read = [&client, &server, &heldAt]() -> QCoro::Task<QByteArray> {
        QCoro::Task<std::unique_ptr<HttpStream>> sending = client.send(server.url("/big"), {}, 5s, 1500ms);
        std::unique_ptr<HttpStream> stream = co_await std::move(sending);
        QByteArray received;
        // The first piece comes through (the bucket may go below zero);
        // then nothing until the limit goes.
        while (std::optional<QByteArray> piece = co_await stream->next()) {
            received += *piece;
            if (received.size() == piece->size()) {
                QTimer::singleShot(300ms, [&client, &received, &heldAt] {
                    heldAt = received.size();
                    client.setSpeedLimit(std::nullopt);
                });
            }
        }
        co_return received;
    };
    EXPECT_EQ(runTask(read()), body);
    // Held to about one read of libcurl's while the limit stood.
    EXPECT_GT(heldAt, 0);
    EXPECT_LE(heldAt, 64 << 10);
}

// Two clients that share one limit are held by it together, and a rate set
// through either holds for both.
TEST(SpeedLimit, SharedByTwoClientsHoldsBoth)
{
    ScriptedServer server;
    const QByteArray body(512 << 10, 'y');
    server.reply("/big", ScriptedReply(200, body));
    auto shared = std::make_shared<SpeedLimit>();
    HttpClient first;
    HttpClient second;
    first.shareSpeedLimit(shared);
    second.shareSpeedLimit(shared);
    first.setSpeedLimit(1);
    QByteArray fromFirst;
    QByteArray fromSecond;
    qsizetype heldAt = -1;
    // Lifted through the second client, for both.
    QTimer::singleShot(500ms, [&] {
        heldAt = fromFirst.size() + fromSecond.size();
        second.setSpeedLimit(std::nullopt);
    });
    auto read = [&server](HttpClient* client, QByteArray* received) -> QCoro::Task<void> {
        QCoro::Task<std::unique_ptr<HttpStream>> sending = client->send(server.url("/big"), {}, 5s, 3s);
        std::unique_ptr<HttpStream> stream = co_await std::move(sending);
        while (std::optional<QByteArray> piece = co_await stream->next()) {
            received->append(*piece);
        }
    };
    auto both = [&]() -> QCoro::Task<void> {
        QCoro::Task<void> one = read(&first, &fromFirst);
        QCoro::Task<void> two = read(&second, &fromSecond);
        co_await std::move(one);
        co_await std::move(two);
    };
    runTask(both());
    EXPECT_EQ(fromFirst, body);
    EXPECT_EQ(fromSecond, body);
    // About one read of libcurl's for the two together while the limit stood.
    EXPECT_GT(heldAt, 0);
    EXPECT_LE(heldAt, 64 << 10);
}

TEST(SpeedLimit, AWaitingTransferThatGoesAwayIsNotWoken)
{
    SpeedLimit limit([] { return t0; });
    limit.setRate(1000);
    int woken = 0;
    int first = 0;
    int second = 0;
    EXPECT_FALSE(limit.admit(10, &first, [&woken] { ++woken; }));
    EXPECT_FALSE(limit.admit(10, &second, [&woken] { woken += 10; }));
    limit.forget(&first);
    limit.setRate(std::nullopt);
    EXPECT_EQ(woken, 10);
}

} // namespace
