// A patcher destroyed while one of its operations waits: the operation fails
// with unavailable when it wakes, and never reads the freed patcher (these
// cases matter most under the asan preset).
#include "patcher_fixture.h"

#include "support/errors.h"

#include <QCoroTimer>
#include <QTimer>

namespace quenrith::testing {
namespace {

using namespace std::chrono_literals;

// The tests rely on a fixed order of timers: the patcher goes, or is closed, after 200 ms, and
// what it waits for comes later, after 400 or 500 ms, or not at all.
class PatcherLifetimeTest : public PatcherTest {
protected:
    // Takes the caller's pointer by reference so that the timer can empty it. The task is made
    // from the patcher before this call, so it is already under way when the patcher is destroyed.
    template <typename T> void expectUnavailableAfterDestroying(std::unique_ptr<Patcher>& patcher, QCoro::Task<T> task)
    {
        // Fires only while an event loop runs, which is during the wait for the task below.
        QTimer::singleShot(200ms, [&patcher] { patcher.reset(); });
        try {
            runTask(std::move(task));
            FAIL() << "the operation outlived its patcher";
        } catch (const PatchException& e) {
            EXPECT_EQ(e.failure, PatchFailure::unavailable);
        }
        // Shows that the timer did fire, so the failure did not come from something that went
        // wrong earlier.
        EXPECT_EQ(patcher, nullptr);
    }
};

// A token source that answers only after the patcher is gone.
QCoro::Task<QString> slowToken()
{
    QTimer timer;
    timer.setSingleShot(true);
    // Twice the 200 ms after which the patcher is destroyed, so the token arrives when nobody is
    // left to use it.
    timer.start(400ms);
    co_await qCoro(timer).waitForTimeout();
    co_return QStringLiteral("test-token");
}

TEST_F(PatcherLifetimeTest, DestroyedWhileItsOwnClientWaitsForTheServer)
{
    ScriptedReply silent;
    silent.neverAnswer = true;
    server.reply("/latest.json", silent);
    // With no client passed in, the patcher's own client goes away with it in the middle of a
    // request.
    auto patcher = std::make_unique<Patcher>(server.url("/"), nullptr, folder, testToken);
    expectUnavailableAfterDestroying(patcher, patcher->latest());
}

TEST_F(PatcherLifetimeTest, DestroyedWhileWaitingForTheToken)
{
    serve(server, makeRelease("1.0", {{"a", "a"}}));
    auto patcher = std::make_unique<Patcher>(server.url("/"), &client, folder, slowToken);
    expectUnavailableAfterDestroying(patcher, patcher->latest());
    // The token came too late, so latest must not go on to its first request.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(PatcherLifetimeTest, DestroyedWhileDownloadingOnABorrowedClient)
{
    const Release release = makeRelease("1.0", {{"a", QByteArray(100, 'a')}, {"b", "b"}});
    serve(server, release);
    ScriptedReply stalled(200, QByteArray(100, 'a'));
    stalled.stallAfter = 10;
    // The first 10 bytes arrive at once and the rest after 500 ms, so the patcher is destroyed in
    // the middle of the pause.
    stalled.stallFor = 500ms;
    // Has to follow serve, whose normal reply for this blob it replaces.
    server.reply("/blobs/" + QByteArray::fromStdString(hashOf(QByteArray(100, 'a'))), stalled);
    auto patcher = makePatcher();
    UpdatePlan plan = runTask(patcher->plan(release.manifest()));
    expectUnavailableAfterDestroying(patcher,
        patcher->apply(
            std::move(plan), [] {}, [](int, int) {}, [](std::int64_t, std::int64_t) {}));
    // Nothing was put in place, the bytes that arrived are kept for the next
    // start, and the second file was never asked for.
    EXPECT_EQ(listFolder(), (std::vector<std::string>{"a.part", "a.part.blob"}));
    EXPECT_EQ(readFile(folder / "a.part"), QByteArray(10, 'a'));
    // The second file exists in this release only for this check.
    EXPECT_TRUE(server.requestsTo("/blobs/" + QByteArray::fromStdString(hashOf("b"))).isEmpty());
}

TEST_F(PatcherLifetimeTest, ClosedWhileDownloadingStopsAtTheNextChunk)
{
    const Release release = makeRelease("1.0", {{"a", QByteArray(100, 'a')}});
    serve(server, release);
    ScriptedReply stalled(200, QByteArray(100, 'a'));
    stalled.stallAfter = 10;
    stalled.stallFor = 500ms;
    server.reply("/blobs/" + QByteArray::fromStdString(hashOf(QByteArray(100, 'a'))), stalled);
    auto patcher = makePatcher();
    UpdatePlan plan = runTask(patcher->plan(release.manifest()));
    // The patcher stays alive here and is only closed, so the download has to notice that by
    // itself when the next bytes come in.
    QTimer::singleShot(200ms, [&patcher] { patcher->close(); });
    try {
        runTask(patcher->apply(
            std::move(plan), [] {}, [](int, int) {}, [](std::int64_t, std::int64_t) {}));
        FAIL() << "a closed patcher went on";
    } catch (const PatchException& e) {
        EXPECT_EQ(e.failure, PatchFailure::unavailable);
    }
    // The client was borrowed, so stopping the download must not close it.
    EXPECT_FALSE(client.isClosed());
    EXPECT_EQ(listFolder(), (std::vector<std::string>{"a.part", "a.part.blob"}));
    EXPECT_EQ(readFile(folder / "a.part"), QByteArray(10, 'a'));
}

} // namespace
} // namespace quenrith::testing
