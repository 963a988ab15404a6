#include "patcher_fixture.h"

#include "patch/partial_file.h"
#include "patch/patch_failure.h"

#include <chrono>

namespace quenrith::testing {
namespace {

using namespace std::chrono_literals;

const QByteArray content = patternedBytes(300, 11);
const PatchFile file{"data/file.bin", content.size(), hashOf(content), std::nullopt, false};
const QByteArray blob = "/blobs/" + QByteArray::fromStdString(file.sha256);

ScriptedReply partOf(qint64 from, qint64 to, QByteArray total)
{
    return ScriptedReply(206, content.mid(from, to - from + 1),
        {{"Content-Range", "bytes " + QByteArray::number(from) + "-" + QByteArray::number(to) + "/" + total}});
}

ScriptedReply whole(std::function<void(ScriptedReply&)> change = {})
{
    ScriptedReply reply(200, content);
    if (change) {
        change(reply);
    }
    return reply;
}

class ResumeTest : public PatcherTest {
protected:
    // A partial file of the blob from an earlier attempt or run, recorded as
    // the given blob's.
    void leavePartial(const QByteArray& bytes, const std::string& recordedBlob = file.sha256)
    {
        writeFile(at("data/file.bin.part"), bytes);
        writeFile(at("data/file.bin.part.blob"), QByteArray::fromStdString(recordedBlob));
    }

    // Downloads the file once, with up to three attempts as always.
    std::optional<PatchFailure> download(std::vector<std::int64_t>* reported = nullptr)
    {
        auto patcher = makePatcher({.timeout = 300ms});
        try {
            runTask(PatcherProbe::download(
                *patcher, file,
                [reported](std::int64_t n) {
                    if (reported) {
                        reported->push_back(n);
                    }
                },
                [] {}));
        } catch (const PatchException& e) {
            return e.failure;
        }
        return std::nullopt;
    }

    QList<QByteArray> rangesAsked() const
    {
        QList<QByteArray> ranges;
        for (const RecordedRequest& request : server.requestsTo(blob)) {
            ranges.append(request.header("Range").value_or("none"));
        }
        return ranges;
    }

    void expectInstalled()
    {
        EXPECT_EQ(readFile(at("data/file.bin")), content);
        EXPECT_EQ(listFolder(), std::vector<std::string>{"data/file.bin"});
    }
};

// What a server answers to "Range: bytes=100-" after 100 bytes were kept.
struct AnswerCase {
    const char* name;
    QList<ScriptedReply> replies;
    QList<QByteArray> ranges; // the Range header of each request, in order
    qint64 bodyBytes; // body bytes the server sent in all
    bool goesOn; // the kept bytes are used, and counted as done from the start
};

void PrintTo(const AnswerCase& row, std::ostream* out)
{
    *out << row.name;
}

class ResumeAnswers : public ResumeTest, public ::testing::WithParamInterface<AnswerCase> { };

TEST_P(ResumeAnswers, GoesOnOnlyFromExactlyTheKeptBytes)
{
    const AnswerCase& row = GetParam();
    leavePartial(content.left(100));
    server.replies(blob, row.replies);
    std::vector<std::int64_t> reported;

    EXPECT_EQ(download(&reported), std::nullopt);

    expectInstalled();
    EXPECT_EQ(rangesAsked(), row.ranges);
    EXPECT_EQ(server.bodyBytesSent(), row.bodyBytes);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.front() == 100, row.goesOn);
    EXPECT_EQ(reported.back(), content.size());
}

const AnswerCase answerCases[] = {
    {"ExactRest", {partOf(100, 299, "300")}, {"bytes=100-"}, 200, true},
    {"ExactRestOfUnknownTotal", {partOf(100, 299, "*")}, {"bytes=100-"}, 200, true},
    {"WholeFile", {whole()}, {"bytes=100-"}, 300, false},
    {"OtherStart", {partOf(50, 299, "300"), whole()}, {"bytes=100-", "none"}, 250 + 300, false},
    {"WrongEnd", {partOf(100, 298, "300"), whole()}, {"bytes=100-", "none"}, 199 + 300, false},
    {"WrongTotal", {partOf(100, 299, "400"), whole()}, {"bytes=100-", "none"}, 200 + 300, false},
    {"NoContentRange", {ScriptedReply(206, content.mid(100)), whole()}, {"bytes=100-", "none"}, 200 + 300, false},
    {"Refused", {ScriptedReply(416), whole()}, {"bytes=100-", "none"}, 300, false},
};

INSTANTIATE_TEST_SUITE_P(Resume, ResumeAnswers, ::testing::ValuesIn(answerCases),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// A connection cut part-way, in chunks of odd sizes: the next attempt asks
// for exactly the rest, and no byte is fetched twice.
struct CutCase {
    const char* name;
    qint64 chunkSize;
    qint64 cutAfter;
};

void PrintTo(const CutCase& row, std::ostream* out)
{
    *out << row.name;
}

class ResumeAfterCut : public ResumeTest, public ::testing::WithParamInterface<CutCase> { };

TEST_P(ResumeAfterCut, FetchesEachByteOnce)
{
    const CutCase& row = GetParam();
    server.replies(blob,
        {whole([&row](ScriptedReply& r) {
             r.chunkSize = row.chunkSize;
             r.chunkDelay = 2ms;
             r.dropAfter = row.cutAfter;
             r.ranges = true;
         }),
            whole([](ScriptedReply& r) {
                r.chunkSize = 7;
                r.ranges = true;
            })});

    EXPECT_EQ(download(), std::nullopt);

    expectInstalled();
    EXPECT_EQ(rangesAsked(), (QList<QByteArray>{"none", "bytes=" + QByteArray::number(row.cutAfter) + "-"}));
    EXPECT_EQ(server.bodyBytesSent(), content.size());
}

const CutCase cutCases[] = {
    {"OneByteThenCut", 1, 1},
    {"ChunksOf7", 7, 147},
    {"ChunksOf13CutAtTheLastByte", 13, 299},
    {"ChunksOf64", 64, 256},
};

INSTANTIATE_TEST_SUITE_P(Resume, ResumeAfterCut, ::testing::ValuesIn(cutCases),
    [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.name); });

TEST_F(ResumeTest, CutTwiceStillEndsInOneCopyOfTheFile)
{
    server.replies(blob, {whole([](ScriptedReply& r) {
        r.chunkSize = 10;
        r.chunkDelay = 2ms;
        r.dropAfter = 100;
        r.ranges = true;
    })});
    // Each attempt gets 100 more bytes; the third finishes the file.
    EXPECT_EQ(download(), std::nullopt);
    expectInstalled();
    EXPECT_EQ(rangesAsked(), (QList<QByteArray>{"none", "bytes=100-", "bytes=200-"}));
    EXPECT_EQ(server.bodyBytesSent(), content.size());
}

TEST_F(ResumeTest, LeftoverOfAnotherBlobOrWithoutRecordCostsNoAttempt)
{
    for (const bool recorded : {true, false}) {
        SCOPED_TRACE(recorded ? "another blob's" : "no record");
        std::filesystem::remove_all(folder);
        server.clearRequests();
        if (recorded) {
            leavePartial(patternedBytes(120, 11), hashOf("an older release of the file"));
        } else {
            writeFile(at("data/file.bin.part"), content.left(100));
        }
        server.replies(blob, {whole([](ScriptedReply& r) { r.ranges = true; })});

        EXPECT_EQ(download(), std::nullopt);

        expectInstalled();
        EXPECT_EQ(rangesAsked(), QList<QByteArray>{"none"});
    }
}

TEST_F(ResumeTest, DamagedKeptBytesCostOneAttemptNeverABadFile)
{
    QByteArray damaged = content.left(100);
    damaged[42] = '#';
    leavePartial(damaged);
    server.replies(blob, {whole([](ScriptedReply& r) { r.ranges = true; })});

    EXPECT_EQ(download(), std::nullopt);

    expectInstalled();
    EXPECT_EQ(rangesAsked(), (QList<QByteArray>{"bytes=100-", "none"}));
}

TEST_F(ResumeTest, DamagedKeptBytesOnTheLastAttemptLeaveNothingToContinue)
{
    QByteArray damaged = content.left(100);
    damaged[0] = '#';
    leavePartial(damaged);
    // The rest is sent, then the whole file twice, both cut short.
    ScriptedReply cut = whole([](ScriptedReply& r) {
        r.chunkSize = 10;
        r.chunkDelay = 2ms;
        r.dropAfter = 20;
    });
    ScriptedReply rest = partOf(100, 299, "300");
    server.replies(blob, {rest, cut});

    EXPECT_EQ(download(), PatchFailure::unavailable);

    EXPECT_FALSE(std::filesystem::exists(at("data/file.bin")));
    // What stays is the good beginning of the last attempt, not the damage.
    EXPECT_EQ(readFile(at("data/file.bin.part")), content.left(20));
}

// A link in place of the kept partial file, symbolic or hard, may lead out of
// the folder: bytes added would land there, and the file would then be
// installed over. It is never continued; the file starts anew beside it.
struct KeptLinkCase {
    const char* name;
    bool hard;
};

void PrintTo(const KeptLinkCase& row, std::ostream* out)
{
    *out << row.name;
}

class KeptLinks : public ResumeTest, public ::testing::WithParamInterface<KeptLinkCase> { };

TEST_P(KeptLinks, AreNeverContinuedThrough)
{
    const std::filesystem::path outside = folder.parent_path() / "outside.bin";
    writeFile(outside, content.left(100));
    std::filesystem::create_directories(at("data"));
    if (GetParam().hard) {
        std::filesystem::create_hard_link(outside, at("data/file.bin.part"));
    } else {
        std::filesystem::create_symlink(outside, at("data/file.bin.part"));
    }
    writeFile(at("data/file.bin.part.blob"), QByteArray::fromStdString(file.sha256));
    server.replies(blob, {whole([](ScriptedReply& r) { r.ranges = true; })});

    EXPECT_EQ(download(), std::nullopt);

    expectInstalled();
    EXPECT_EQ(rangesAsked(), QList<QByteArray>{"none"});
    EXPECT_EQ(readFile(outside), content.left(100));
}

const KeptLinkCase keptLinkCases[] = {{"Symbolic", false}, {"Hard", true}};

INSTANTIATE_TEST_SUITE_P(Resume, KeptLinks, ::testing::ValuesIn(keptLinkCases),
    [](const ::testing::TestParamInfo<KeptLinkCase>& info) { return std::string(info.param.name); });

// Every byte was kept, but the attempt ended before their check (a pause or a
// kill while the last piece waited for the disk): the kept bytes are checked
// and used when they are the blob, and only fetched again when they are not.
struct WholeKeptCase {
    const char* name;
    qsizetype damagedAt; // -1: the kept bytes are right
    QList<QByteArray> ranges;
};

void PrintTo(const WholeKeptCase& row, std::ostream* out)
{
    *out << row.name;
}

class WholeKept : public ResumeTest, public ::testing::WithParamInterface<WholeKeptCase> { };

TEST_P(WholeKept, IsCheckedBeforeAnythingIsFetched)
{
    QByteArray kept = content;
    if (GetParam().damagedAt >= 0) {
        kept[GetParam().damagedAt] = '#';
    }
    leavePartial(kept);
    server.replies(blob, {whole([](ScriptedReply& r) { r.ranges = true; })});
    std::vector<std::int64_t> reported;

    EXPECT_EQ(download(&reported), std::nullopt);

    expectInstalled();
    EXPECT_EQ(rangesAsked(), GetParam().ranges);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.front(), content.size());
    EXPECT_EQ(reported.back(), content.size());
}

const WholeKeptCase wholeKeptCases[] = {
    {"Right", -1, {}},
    {"DamagedFirstByte", 0, {"none"}},
    {"DamagedLastByte", 299, {"none"}},
};

INSTANTIATE_TEST_SUITE_P(Resume, WholeKept, ::testing::ValuesIn(wholeKeptCases),
    [](const ::testing::TestParamInfo<WholeKeptCase>& info) { return std::string(info.param.name); });

// A server that answers a range request with the whole file (200) and then
// breaks before the first byte of it (cuts the connection, or sends nothing
// until the time-out): the kept bytes are worth as much as before, and stay
// for the next attempt. Large enough to be written to the partial file as it
// arrives.
TEST_F(ResumeTest, WholeAnswerThatBreaksAtOnceLeavesTheKeptBytes)
{
    const QByteArray large = patternedBytes(200'000, 11);
    const PatchFile largeFile{"data/file.bin", large.size(), hashOf(large), std::nullopt, false};
    const QByteArray largeBlob = "/blobs/" + QByteArray::fromStdString(largeFile.sha256);
    ScriptedReply dropped(200, large);
    dropped.dropAfter = 0;
    ScriptedReply stalled(200, large);
    stalled.stallAfter = 0;
    for (const auto& [name, broken] : {std::pair{"dropped", dropped}, std::pair{"stalled", stalled}}) {
        SCOPED_TRACE(name);
        leavePartial(large.left(50'000), largeFile.sha256);
        server.replies(largeBlob, {broken});
        const std::size_t askedBefore = server.requestsTo(largeBlob).size();

        auto patcher = makePatcher({.timeout = 300ms});
        EXPECT_THROW(runTask(PatcherProbe::download(
                         *patcher, largeFile, [](std::int64_t) {}, [] {})),
            PatchException);

        EXPECT_EQ(server.requestsTo(largeBlob).size() - askedBefore, 3);
        EXPECT_EQ(readFile(at("data/file.bin.part")), large.left(50'000));
        EXPECT_EQ(PartialFile::keptOf(at("data/file.bin.part"), largeFile.sha256, large.size()), 50'000);
    }
}

} // namespace
} // namespace quenrith::testing
