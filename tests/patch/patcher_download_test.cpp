/*
 * Runs the patcher's download engine against a scripted server and compares the failure kind, the
 * requests made and the files left on disk. Two tables of cases drive the single-file download and
 * the size-limited fetch: a test hands its row's replies to the server, starts the work through
 * PatcherProbe, and runTask blocks until the coroutine ends or throws. The fetch pool and the lock
 * are tested without HTTP, by passing in coroutines that sleep and count how many of them overlap.
 * The fixture gives each test its own folder, server and client, so rows do not affect one
 * another.
 */
#include "patcher_fixture.h"

#include "patch/patch_failure.h"

#include <QCoroTimer>

#include <algorithm>
#include <chrono>

namespace quenrith::testing {
namespace {

using namespace std::chrono_literals;

const QByteArray content = patternedBytes(300);

// Builds a 200 reply and then lets change adjust it. The default is an empty std::function, which
// would throw if called, hence the test before the call.
ScriptedReply withBody(QByteArray body, std::function<void(ScriptedReply&)> change = {})
{
    ScriptedReply reply(200, std::move(body));
    if (change) {
        change(reply);
    }
    return reply;
}

ScriptedReply good(std::function<void(ScriptedReply&)> change = {})
{
    return withBody(content, std::move(change));
}

// What one row of _download expects.
struct DownloadCase {
    const char* name;
    // A function, so the replies are built when the test runs. The list may be shorter than the
    // number of requests: OneByteTooMany supplies one reply and expects three requests.
    std::function<QList<ScriptedReply>()> replies; // answers to the blob, in order
    std::optional<PatchFailure> failure; // nothing: the file is put in place
    // The exact count, first attempt included, so both a missing retry and a needless one fail the
    // row.
    int requests;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DownloadCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const DownloadCase& row, std::ostream* out)
{
    *out << row.name;
}

class DownloadRules : public PatcherTest, public ::testing::WithParamInterface<DownloadCase> { };

TEST_P(DownloadRules, FetchesVerifiesAndRetries)
{
    const DownloadCase& row = GetParam();
    const PatchFile file{"data/file.bin", content.size(), hashOf(content), std::nullopt, false};
    // The address comes from the expected hash, whatever the scripted body is. That lets WrongHash
    // serve different bytes where the right ones belong.
    const QByteArray blob = "/blobs/" + QByteArray::fromStdString(file.sha256);
    server.replies(blob, row.replies());
    // Short enough to keep the stalled and unanswered rows quick, yet far above the roughly 43 ms
    // of delays in ChunksOf7.
    auto patcher = makePatcher({.timeout = 300ms});

    std::vector<std::int64_t> reported;
    int checks = 0;
    std::optional<PatchFailure> failure;
    try {
        // The probe drains the placement queue before it returns or rethrows, so the folder checks
        // below see the final state.
        runTask(PatcherProbe::download(
            *patcher, file, [&](std::int64_t n) { reported.push_back(n); }, [&] { ++checks; }));
    } catch (const PatchException& e) {
        failure = e.failure;
    }

    EXPECT_EQ(failure.has_value(), row.failure.has_value()) << (failure ? toString(*failure) : "put in place");
    // Both optionals must hold a value before they are dereferenced; a mismatch has already been
    // recorded above.
    if (failure && row.failure) {
        EXPECT_EQ(toString(*failure), toString(*row.failure));
    }
    EXPECT_EQ(server.requestsTo(blob).size(), row.requests);
    // The partial file must be gone after success and after failure alike.
    EXPECT_FALSE(std::filesystem::exists(at("data/file.bin.part")));
    EXPECT_EQ(std::filesystem::exists(at("data/file.bin")), !row.failure);
    if (!row.failure) {
        EXPECT_EQ(readFile(at("data/file.bin")), content);
        EXPECT_EQ(reported.back(), content.size());
        EXPECT_GE(checks, 1);
    }
    // Never more than declared; this server ignores ranges, so an attempt
    // after one that got bytes starts over by reporting 0.
    for (std::size_t i = 0; i < reported.size(); ++i) {
        EXPECT_LE(reported[i], file.size);
        // Reports are running totals. A sequence such as 50, 100, 0, 300 passes, because the only
        // step that does not rise lands on 0; 50, 100, 50 would fail.
        if (i > 0 && reported[i] <= reported[i - 1]) {
            EXPECT_EQ(reported[i], 0);
        }
    }
}

const DownloadCase downloadCases[] = {
    {"OneWrite", [] { return QList{good()}; }, std::nullopt, 1},
    {"ChunksOf1", [] { return QList{good([](auto& r) { r.chunkSize = 1; })}; }, std::nullopt, 1},
    {"ChunksOf7",
        [] {
            return QList{good([](auto& r) {
                // 300 is 42 chunks of 7 and a last one of 6, so the final write is a partial
                // chunk.
                r.chunkSize = 7;
                r.chunkDelay = 1ms;
            })};
        },
        std::nullopt, 1},
    {"OneByteTooMany", [] { return QList{withBody(content + "x")}; }, PatchFailure::corrupt, 3},
    {"OneByteTooManyInSmallChunks", [] { return QList{withBody(content + "x", [](auto& r) { r.chunkSize = 2; })}; },
        PatchFailure::corrupt, 3},
    {"OneByteShort", [] { return QList{withBody(content.chopped(1))}; }, PatchFailure::corrupt, 3},
    {"WrongHash",
        [] {
            QByteArray other = content;
            // The length stays right, so only the hash can reveal the change. The pattern holds
            // lower-case letters only, so '#' is sure to differ.
            other[5] = '#';
            return QList{withBody(other)};
        },
        PatchFailure::corrupt, 3},
    {"StallThenWhole",
        [] {
            return QList{good([](auto& r) {
                             r.chunkSize = 50;
                             r.stallAfter = 100;
                             // Much longer than the 300 ms timeout, so the first attempt is given
                             // up during the stall and the second reply completes the file.
                             r.stallFor = 2000ms;
                         }),
                good()};
        },
        std::nullopt, 2},
    {"DroppedThrice", [] { return QList{good([](auto& r) { r.dropAfter = 100; })}; }, PatchFailure::unavailable, 3},
    {"NoAnswerThenWhole",
        [] {
            // The timeout must also cover the wait for an answer to begin, not just gaps between
            // chunks.
            return QList{good([](auto& r) { r.neverAnswer = true; }), good()};
        },
        std::nullopt, 2},
    {"ServerErrorThenWhole",
        [] {
            return QList{ScriptedReply(503), good()};
        },
        std::nullopt, 2},
    {"ServerErrorThrice", [] { return QList{ScriptedReply(500)}; }, PatchFailure::unavailable, 3},
    {"Unauthorised", [] { return QList{ScriptedReply(401)}; }, PatchFailure::unauthorised, 1},
    {"UnauthorisedOnSecondAttempt",
        [] {
            // The first attempt fails on size and is retried. The 401 then ends the work at two
            // requests, and its failure is the one reported, not the earlier corrupt.
            return QList{withBody(content + "x"), ScriptedReply(401)};
        },
        PatchFailure::unauthorised, 2},
};

// Row names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Download, DownloadRules, ::testing::ValuesIn(downloadCases),
    [](const ::testing::TestParamInfo<DownloadCase>& info) { return std::string(info.param.name); });

using DownloadTest = PatcherTest;

TEST_F(DownloadTest, LeftoverPartialFileIsOverwrittenFromItsStart)
{
    // Longer than the new content on purpose: writing 300 bytes without truncating would leave
    // 4700 old ones behind, and appending would keep all 5000.
    writeFile(at("a.bin.part"), QByteArray(5000, 'z'));
    writeFile(at("a.bin"), "old");
    const PatchFile file{"a.bin", content.size(), hashOf(content), std::nullopt, false};
    server.reply("/blobs/" + QByteArray::fromStdString(file.sha256), good());
    auto patcher = makePatcher();
    runTask(PatcherProbe::download(
        *patcher, file, [](std::int64_t) {}, [] {}));
    EXPECT_EQ(readFile(at("a.bin")), content);
    EXPECT_FALSE(std::filesystem::exists(at("a.bin.part")));
}

TEST_F(DownloadTest, UnsafePathFailsBeforeAnyRequest)
{
    const PatchFile file{"../outside.bin", content.size(), hashOf(content), std::nullopt, false};
    auto patcher = makePatcher();
    try {
        runTask(PatcherProbe::download(
            *patcher, file, [](std::int64_t) {}, [] {}));
        // FAIL records the failure and returns from the test; it does not throw, so the handler
        // below is not entered.
        FAIL() << "a path outside the folder was accepted";
    } catch (const PatchException& e) {
        EXPECT_EQ(e.failure, PatchFailure::unsafePath);
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "outside.bin"));
}

// A row has three possible outcomes: the bytes, an empty optional, or an exception. givesBytes
// matters only when failure is empty.
struct LimitedCase {
    const char* name;
    ScriptedReply reply;
    std::optional<PatchFailure> failure;
    bool givesBytes;
};

void PrintTo(const LimitedCase& row, std::ostream* out)
{
    *out << row.name;
}

class GetLimitedRules : public PatcherTest, public ::testing::WithParamInterface<LimitedCase> { };

TEST_P(GetLimitedRules, GivesBytesOnlyOfExactlyTheLimit)
{
    const LimitedCase& row = GetParam();
    server.reply("/blobs/delta", row.reply);
    auto patcher = makePatcher({.timeout = 300ms});
    // Tracks the highest total reported, which must stay within the limit even when the server
    // sends 1001 bytes.
    std::int64_t largest = 0;
    try {
        const auto bytes = runTask(PatcherProbe::getLimited(
            *patcher, "blobs/delta", 1000, [&](std::int64_t n) { largest = std::max(largest, n); }));
        EXPECT_FALSE(row.failure);
        EXPECT_EQ(bytes.has_value(), row.givesBytes);
        if (bytes) {
            EXPECT_EQ(*bytes, patternedBytes(1000));
        }
    } catch (const PatchException& e) {
        // ASSERT rather than EXPECT, because the next line dereferences row.failure.
        ASSERT_TRUE(row.failure) << toString(e.failure);
        EXPECT_EQ(e.failure, *row.failure);
    }
    EXPECT_LE(largest, 1000);
}

ScriptedReply inChunksOf(qint64 size, ScriptedReply reply)
{
    reply.chunkSize = size;
    return reply;
}

// A body of the wrong length or a dropped connection gives an empty result, while an error status
// throws. In OneOverInChunksOf3, 333 chunks bring 999 bytes and the last brings 2, so the limit is
// crossed inside a chunk.
const LimitedCase limitedCases[] = {
    {"Exactly", ScriptedReply(200, patternedBytes(1000)), std::nullopt, true},
    {"ExactlyInChunksOf7", inChunksOf(7, ScriptedReply(200, patternedBytes(1000))), std::nullopt, true},
    {"OneShort", ScriptedReply(200, patternedBytes(999)), std::nullopt, false},
    {"OneOver", ScriptedReply(200, patternedBytes(1001)), std::nullopt, false},
    {"OneOverInChunksOf3", inChunksOf(3, ScriptedReply(200, patternedBytes(1001))), std::nullopt, false},
    {"Dropped",
        [] {
            ScriptedReply r(200, patternedBytes(1000));
            r.dropAfter = 10;
            return r;
        }(),
        std::nullopt, false},
    {"Missing", ScriptedReply(404), PatchFailure::unavailable, false},
    {"Unauthorised", ScriptedReply(401), PatchFailure::unauthorised, false},
};

INSTANTIATE_TEST_SUITE_P(GetLimited, GetLimitedRules, ::testing::ValuesIn(limitedCases),
    [](const ::testing::TestParamInfo<LimitedCase>& info) { return std::string(info.param.name); });

// A fetch routine that records what runs at once and fails on one file.
struct Recorder {
    std::vector<std::string> started;
    std::vector<std::string> finished;
    int running = 0;
    int mostAtOnce = 0;
    std::string failOn;
};

// The capture lives in the lambda object, not in the coroutine frame, so both the returned
// function and the recorder must outlive the tasks started from it. The file is a by-value
// parameter and is kept in the frame.
std::function<QCoro::Task<void>(PatchFile)> recording(Recorder* recorder)
{
    return [recorder](PatchFile file) -> QCoro::Task<void> {
        recorder->started.push_back(file.path);
        recorder->mostAtOnce = std::max(recorder->mostAtOnce, ++recorder->running);
        const bool fails = file.path == recorder->failOn;
        // The failing file wakes first, so its failure arrives while the others are still running.
        co_await QCoro::sleepFor(fails ? 10ms : 60ms);
        // Lowered before the throw, so a failed fetch does not go on counting as running.
        --recorder->running;
        if (fails) {
            throw PatchException(PatchFailure::corrupt);
        }
        recorder->finished.push_back(file.path);
    };
}

std::vector<PatchFile> filesNamed(std::initializer_list<const char*> names)
{
    std::vector<PatchFile> files;
    for (const char* name : names) {
        // Only the path matters here, since recording() reads nothing else.
        files.push_back(PatchFile{name, 0, std::string(64, '0'), std::nullopt, false});
    }
    return files;
}

using FetchAllTest = PatcherTest;

TEST_F(FetchAllTest, RunsNoMoreWorkersThanFiles)
{
    auto patcher = makePatcher();
    Recorder recorder;
    runTask(PatcherProbe::fetchAll(*patcher, filesNamed({"a", "b"}), recording(&recorder), 6));
    // Both files must overlap to reach 2, so this also fails if they are fetched one after the
    // other.
    EXPECT_EQ(recorder.mostAtOnce, 2);
    EXPECT_EQ(recorder.finished.size(), 2u);

    Recorder none;
    // An empty list must still complete, or runTask would not return normally.
    runTask(PatcherProbe::fetchAll(*patcher, {}, recording(&none), 6));
    EXPECT_TRUE(none.started.empty());
}

// With two workers, a and b start together. b fails after about 10 ms, so c and d must not start,
// while a runs on to about 60 ms. Finding a in finished right after the exception shows that
// fetchAll waited for it before rethrowing.
TEST_F(FetchAllTest, FirstFailureStopsNewFetchesButRunningOnesFinish)
{
    auto patcher = makePatcher();
    Recorder recorder;
    recorder.failOn = "b";
    try {
        runTask(PatcherProbe::fetchAll(*patcher, filesNamed({"a", "b", "c", "d"}), recording(&recorder), 2));
        FAIL() << "the failure of b was lost";
    } catch (const PatchException& e) {
        EXPECT_EQ(e.failure, PatchFailure::corrupt);
    }
    EXPECT_EQ(recorder.started, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(recorder.finished, (std::vector<std::string>{"a"}));
}

TEST_F(FetchAllTest, LockRunsActionsOneAtATimeEvenAfterAFailure)
{
    auto patcher = makePatcher();
    int running = 0;
    int mostAtOnce = 0;
    std::vector<int> order;
    auto action = [&](int id, bool fails) {
        // id and fails are copied because they are parameters of the outer lambda and are gone
        // once it returns; the counters belong to the test and may be captured by reference.
        return std::function<QCoro::Task<bool>()>([&, id, fails]() -> QCoro::Task<bool> {
            mostAtOnce = std::max(mostAtOnce, ++running);
            co_await QCoro::sleepFor(30ms);
            --running;
            order.push_back(id);
            if (fails) {
                throw PatchException(PatchFailure::corrupt);
            }
            co_return true;
        });
    };
    // Takes the tasks by value so that they live in its own frame while it awaits them. The result
    // is true only if the first threw and the second still ran to its end.
    auto wrapper = [](QCoro::Task<bool> first, QCoro::Task<bool> second) -> QCoro::Task<bool> {
        bool failed = false;
        try {
            co_await std::move(first);
        } catch (const PatchException&) {
            failed = true;
        }
        const bool secondResult = co_await std::move(second);
        co_return failed&& secondResult;
    };
    // QCoro tasks start when called, so the second action is requested while the first is still in
    // its 30 ms sleep. Without the lock, mostAtOnce would reach 2.
    QCoro::Task<bool> first = PatcherProbe::oneAtATime(*patcher, action(1, true));
    QCoro::Task<bool> second = PatcherProbe::oneAtATime(*patcher, action(2, false));
    EXPECT_TRUE(runTask(wrapper(std::move(first), std::move(second))));
    EXPECT_EQ(mostAtOnce, 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

} // namespace
} // namespace quenrith::testing
