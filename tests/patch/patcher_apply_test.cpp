/*
 * Runs Patcher::plan and Patcher::apply on a real folder against a scripted server, then checks
 * the files, the index .installed.json, the requests made and the progress reported. Most tests
 * install an old release, build and serve a new one, plan, and apply the plan with a Progress that
 * records each callback. Where requests are counted after an install, the server's record is
 * cleared first, so that only the update is seen. Later tests damage the index or cap the size of
 * files, to show that a failed write costs neither the old index nor the plan.
 */
#include "patcher_fixture.h"

#include "patch/patch_failure.h"

#include "support/errors.h"

#include <chrono>
#include <csignal>

#include <sys/resource.h>

namespace quenrith::testing {
namespace {

using Step = std::pair<std::int64_t, std::int64_t>;

// Everything apply reports.
struct Progress {
    // Pairs of file number and file count, the number starting at 1.
    std::vector<std::pair<int, int>> files;
    // Pairs of bytes done and bytes expected. Both may change during a run: done falls when a
    // failed attempt is taken back, and the total grows when a delta is given up.
    std::vector<Step> steps;
    int checks = 0;

    // The callbacks made here and below hold a pointer to this object, so it has to stay in place
    // until apply has finished.
    Patcher::OnChecking onChecking()
    {
        return [this] { ++checks; };
    }
    Patcher::OnFile onFile()
    {
        return [this](int number, int count) { files.emplace_back(number, count); };
    }
    Patcher::OnProgress onProgress()
    {
        return [this](std::int64_t done, std::int64_t total) { steps.emplace_back(done, total); };
    }
};

// Repeatable content that repeats after 31 bytes: the offsets from the seed run 0, 13, 26, 8 (39 %
// 31) and so on. Two different seeds give contents that differ at every position.
QByteArray bytesOf(int size, char seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = char(seed + (i * 13) % 31);
    }
    return bytes;
}

// The file clock may count from another epoch, so the time is converted to the system clock before
// it is cut to whole milliseconds, the form in which the index stores it.
std::int64_t modifiedMs(const std::filesystem::path& path)
{
    using namespace std::chrono;
    const auto system = file_clock::to_sys(std::filesystem::last_write_time(path));
    return floor<milliseconds>(system.time_since_epoch()).count();
}

class ApplyTest : public PatcherTest {
protected:
    UpdatePlan planFor(Patcher& patcher, const Release& release) { return runTask(patcher.plan(release.manifest())); }

    // Takes the plan by value because apply consumes it. A test that still needs its plan passes a
    // copy.
    void runApply(Patcher& patcher, UpdatePlan plan, Progress& progress)
    {
        runTask(patcher.apply(std::move(plan), progress.onChecking(), progress.onFile(), progress.onProgress()));
    }

    QByteArray indexBytes() const { return readFile(at(".installed.json")); }

    // Blobs are addressed by the hash of their content, so this counts fetches of one exact
    // content, whichever file it is for. Requests made by an earlier install count too unless they
    // were cleared.
    int requestsTo(const std::string& sha256) const
    {
        return int(server.requestsTo("/blobs/" + QByteArray::fromStdString(sha256)).size());
    }
};

TEST_F(ApplyTest, FreshInstallReportsEachFileAndWritesTheIndex)
{
    const Release release = makeRelease("1.0",
        {{"bin/game.exe", bytesOf(10, 'a'), std::nullopt, true}, {"data/b.dat", bytesOf(20, 'b')},
            {"c.txt", bytesOf(30, 'c')}});
    serve(server, release);
    auto patcher = makePatcher();
    Progress progress;
    runApply(*patcher, planFor(*patcher, release), progress);

    EXPECT_EQ(progress.files, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    // The three files hold 10 + 20 + 30 = 60 bytes. The first report comes with nothing done and
    // the total already known.
    EXPECT_EQ(progress.steps.front(), Step(0, 60));
    EXPECT_EQ(progress.steps.back(), Step(60, 60));
    EXPECT_EQ(progress.checks, 3);
    EXPECT_EQ(listFolder(), (std::vector<std::string>{".installed.json", "bin/game.exe", "c.txt", "data/b.dat"}));
    EXPECT_EQ(readFile(at("data/b.dat")), bytesOf(20, 'b'));

    // The index is compared byte for byte: no white space, and files in the manifest's order, so
    // data/b.dat comes before c.txt although listFolder above gives them sorted. The times are
    // read back from the disk, because they are set when the files are written.
    const std::string expected = R"({"version":"1.0","files":{"bin/game.exe":{"sha256":")" + hashOf(bytesOf(10, 'a'))
        + R"(","modified":)" + std::to_string(modifiedMs(at("bin/game.exe"))) + R"(},"data/b.dat":{"sha256":")"
        + hashOf(bytesOf(20, 'b')) + R"(","modified":)" + std::to_string(modifiedMs(at("data/b.dat")))
        + R"(},"c.txt":{"sha256":")" + hashOf(bytesOf(30, 'c')) + R"(","modified":)"
        + std::to_string(modifiedMs(at("c.txt"))) + "}}}";
    EXPECT_EQ(indexBytes().toStdString(), expected);

    using std::filesystem::perms;
    // Only the file marked executable in the manifest gets the owner's execute bit.
    EXPECT_NE(std::filesystem::status(at("bin/game.exe")).permissions() & perms::owner_exec, perms::none);
    EXPECT_EQ(std::filesystem::status(at("c.txt")).permissions() & perms::owner_exec, perms::none);

    server.clearRequests();
    // Planning again right after apply has to find nothing to do, which shows that the index and
    // the files agree.
    EXPECT_TRUE(planFor(*patcher, release).isUpToDate());
}

// Twelve files of 100 to 507 bytes are fetched up to six at a time in pieces of 7 bytes, so the
// bytes of different downloads can interleave. The order of the reports is left open; only the
// files, the final sum and the number of reports are fixed.
TEST_F(ApplyTest, ParallelDownloadsInSmallChunksInstallEveryFile)
{
    std::vector<ReleaseFile> files;
    std::int64_t total = 0;
    for (int i = 0; i < 12; ++i) {
        files.push_back({"f" + std::to_string(i), bytesOf(100 + i * 37, char('a' + i))});
        total += 100 + i * 37;
    }
    const Release release = makeRelease("1", files);
    serve(server, release);
    // The lambda owns a copy of the blobs, keyed by request path, so it doesn't depend on the
    // release staying alive.
    server.fallback([blobs = release.blobs](const RecordedRequest& request) {
        ScriptedReply reply(200, blobs.at(request.path));
        reply.chunkSize = 7;
        return reply;
    });
    auto patcher = makePatcher({.downloadsAtOnce = 6});
    Progress progress;
    runApply(*patcher, planFor(*patcher, release), progress);
    for (const ReleaseFile& file : files) {
        EXPECT_EQ(readFile(at(file.path)), file.content) << file.path;
    }
    EXPECT_EQ(progress.steps.back(), Step(total, total));
    EXPECT_EQ(progress.files.size(), 12u);
}

TEST_F(ApplyTest, RetriedDownloadTakesItsBytesBack)
{
    const Release release = makeRelease("1", {{"a", bytesOf(100, 'a')}});
    serve(server, release);
    ScriptedReply dropped(200, bytesOf(100, 'a'));
    dropped.chunkSize = 10;
    dropped.chunkDelay = std::chrono::milliseconds(2);
    dropped.dropAfter = 40;
    // The first answer breaks off after 40 of the 100 bytes and the second is complete. Without
    // taking the 40 back, the count would end at 140 of 100.
    server.replies("/blobs/" + QByteArray::fromStdString(hashOf(bytesOf(100, 'a'))),
        {dropped, ScriptedReply(200, bytesOf(100, 'a'))});
    auto patcher = makePatcher();
    Progress progress;
    runApply(*patcher, planFor(*patcher, release), progress);
    ASSERT_EQ(progress.steps.front(), Step(0, 100));
    // The search starts at the second step, because the run itself opens with (0, 100). A second
    // one can only come from bytes being taken back.
    EXPECT_NE(std::find(progress.steps.begin() + 1, progress.steps.end(), Step(0, 100)), progress.steps.end())
        << "the dropped attempt's bytes were not taken back";
    for (const Step& step : progress.steps) {
        EXPECT_LE(step.first, step.second);
    }
    EXPECT_EQ(progress.steps.back(), Step(100, 100));
}

// With nothing to download, apply still has work: it deletes "gone" and writes the index for the
// new version. Progress is the single step (0, 0), and no file is reported.
TEST_F(ApplyTest, StaleOnlyPlanDeletesAndRewritesTheIndex)
{
    const Release old = makeRelease("1", {{"keep", "k"}, {"gone", "g"}});
    auto patcher = makePatcher();
    install(*patcher, old);
    const Release release = makeRelease("2", {{"keep", "k"}});
    const UpdatePlan plan = planFor(*patcher, release);
    EXPECT_TRUE(plan.changed.empty());
    EXPECT_EQ(plan.stale, (std::vector<std::string>{"gone"}));
    Progress progress;
    runApply(*patcher, plan, progress);
    EXPECT_EQ(progress.steps, (std::vector<Step>{{0, 0}}));
    EXPECT_TRUE(progress.files.empty());
    EXPECT_EQ(listFolder(), (std::vector<std::string>{".installed.json", "keep"}));
    EXPECT_TRUE(indexBytes().startsWith(R"({"version":"2","files":{"keep":)"));
    EXPECT_TRUE(planFor(*patcher, release).isUpToDate());
}

TEST_F(ApplyTest, FilePatchedFromItsOwnOldVersion)
{
    const QByteArray before = bytesOf(64, 'a');
    QByteArray after = before;
    // Four bytes are overwritten in place, so the length stays 64 and the rest matches the
    // installed file.
    after.replace(8, 4, "NEW!");
    auto patcher = makePatcher();
    install(*patcher, makeRelease("1", {{"a.bin", before}}));
    // The third member is the content the delta starts from; with it, makeRelease gives the file a
    // delta.
    const Release release = makeRelease("2", {{"a.bin", after, before}});
    serve(server, release);
    server.clearRequests();
    const UpdatePlan plan = planFor(*patcher, release);
    ASSERT_NE(plan.sources.find("a.bin"), nullptr);
    // The source is the path of the installed file that holds the delta's base, here the old
    // version of the file itself.
    EXPECT_EQ(*plan.sources.find("a.bin"), "a.bin");
    const std::int64_t deltaSize = release.manifest().files[0].delta->size;
    Progress progress;
    runApply(*patcher, plan, progress);
    EXPECT_EQ(readFile(at("a.bin")), after);
    EXPECT_EQ(listFolder(), (std::vector<std::string>{".installed.json", "a.bin"}));
    EXPECT_EQ(requestsTo(hashOf(after)), 0) << "the whole file was fetched instead of its delta";
    // The expected total is the size of the delta, not the 64 bytes of the finished file.
    EXPECT_EQ(progress.steps.back(), Step(deltaSize, deltaSize));
    EXPECT_TRUE(planFor(*patcher, release).isUpToDate());
}

TEST_F(ApplyTest, KeptBytesOfTheWholeFileAreContinuedInsteadOfTheDelta)
{
    const QByteArray before = bytesOf(64, 'a');
    QByteArray after = before;
    after.replace(8, 4, "NEW!");
    auto patcher = makePatcher();
    install(*patcher, makeRelease("1", {{"a.bin", before}}));
    const Release release = makeRelease("2", {{"a.bin", after, before}});
    serve(server, release);
    // An earlier run fell back to the whole file and kept its first bytes;
    // trying the delta again would throw them away.
    writeFile(at("a.bin.part"), after.left(40));
    // The record beside the partial file names the blob its bytes belong to. Only because it
    // matches the new file's hash may the 40 bytes be continued.
    writeFile(at("a.bin.part.blob"), QByteArray::fromStdString(hashOf(after)));
    ScriptedReply whole(200, after);
    // The server has to honour ranges here, so that it can send just the remaining 24 of 64 bytes.
    whole.ranges = true;
    server.reply("/blobs/" + QByteArray::fromStdString(hashOf(after)), whole);
    server.clearRequests();
    Progress progress;
    runApply(*patcher, planFor(*patcher, release), progress);
    EXPECT_EQ(readFile(at("a.bin")), after);
    EXPECT_EQ(requestsTo(release.manifest().files[0].delta->sha256), 0);
    const auto wholeRequests = server.requestsTo("/blobs/" + QByteArray::fromStdString(hashOf(after)));
    ASSERT_EQ(wholeRequests.size(), 1);
    // The range starts at the number of bytes kept: offsets 0 to 39 are on disk, so 40 is the
    // next.
    EXPECT_EQ(wholeRequests[0].header("Range"), "bytes=40-");
    EXPECT_EQ(listFolder(), (std::vector<std::string>{".installed.json", "a.bin"}));
}

TEST_F(ApplyTest, FilePatchedOverKeptBytesOfAnotherBlobLeavesNoRecordBehind)
{
    const QByteArray before = bytesOf(64, 'a');
    QByteArray after = before;
    after.replace(8, 4, "NEW!");
    auto patcher = makePatcher();
    install(*patcher, makeRelease("1", {{"a.bin", before}}));
    // Kept from an update to another release that was stopped part-way.
    writeFile(at("a.bin.part"), "other");
    // This record names another blob, so the kept bytes are no use for this release and the delta
    // is taken as usual. The final listing shows that both the partial file and its record are
    // gone.
    writeFile(at("a.bin.part.blob"), QByteArray::fromStdString(hashOf("other release")));
    const Release release = makeRelease("2", {{"a.bin", after, before}});
    serve(server, release);
    server.clearRequests();
    Progress progress;
    runApply(*patcher, planFor(*patcher, release), progress);
    EXPECT_EQ(readFile(at("a.bin")), after);
    EXPECT_EQ(requestsTo(hashOf(after)), 0);
    EXPECT_EQ(listFolder(), (std::vector<std::string>{".installed.json", "a.bin"}));
}

// The new b is built from the old content of a, which the same update replaces. If a were replaced
// first, the base of the delta would be lost, so the order has to hold even with six downloads
// allowed at once.
TEST_F(ApplyTest, DeltaBaseIsFetchedAfterTheFileMadeFromIt)
{
    const QByteArray oldA = bytesOf(64, 'a');
    const QByteArray newA = bytesOf(64, 'x');
    QByteArray newB = oldA;
    newB.replace(0, 4, "BBBB");
    auto patcher = makePatcher({.downloadsAtOnce = 6});
    install(*patcher, makeRelease("1", {{"a", oldA}, {"b", "old b"}}));
    const Release release = makeRelease("2", {{"a", newA}, {"b", newB, oldA}});
    serve(server, release);
    server.clearRequests();
    const UpdatePlan plan = planFor(*patcher, release);
    ASSERT_NE(plan.sources.find("b"), nullptr);
    EXPECT_EQ(*plan.sources.find("b"), "a");
    Progress progress;
    runApply(*patcher, plan, progress);
    EXPECT_EQ(readFile(at("a")), newA);
    EXPECT_EQ(readFile(at("b")), newB);
    QList<QByteArray> paths;
    for (const RecordedRequest& request : server.requests()) {
        paths.append(request.path);
    }
    const QByteArray deltaBlob = "/blobs/" + QByteArray::fromStdString(release.manifest().files[1].delta->sha256);
    // The whole list is compared, order included: first the delta for b, then the new a, and
    // nothing else.
    EXPECT_EQ(paths, (QList<QByteArray>{deltaBlob, "/blobs/" + QByteArray::fromStdString(hashOf(newA))}));
}

// Ways a planned delta can fail, and how many of its bytes stay counted.
struct FallbackCase {
    const char* name;
    // The answers the server gives for the delta's blob, made from its genuine bytes.
    std::function<QList<ScriptedReply>(const QByteArray& delta)> replies;
    // How many of the delta's bytes stay in the progress count once the delta is given up, worked
    // out from its size.
    std::function<std::int64_t(std::int64_t deltaSize)> kept;
    int deltaRequests;
};

void PrintTo(const FallbackCase& row, std::ostream* out)
{
    *out << row.name;
}

class DeltaFallbacks : public ApplyTest, public ::testing::WithParamInterface<FallbackCase> { };

// A delta that can't be used must not fail the update: the whole file is fetched once instead, and
// the total is corrected on the way.
TEST_P(DeltaFallbacks, DownloadTheWholeFileAndGrowTheTotal)
{
    const FallbackCase& row = GetParam();
    const QByteArray before = bytesOf(1000, 'a');
    QByteArray after = before;
    after.replace(100, 5, "later");
    auto patcher = makePatcher();
    install(*patcher, makeRelease("1", {{"a.bin", before}, {"other", "o"}}));
    const Release release = makeRelease("2", {{"a.bin", after, before}, {"other", "p"}});
    const PatchDelta delta = *release.manifest().files[0].delta;
    const QByteArray deltaBlob = "/blobs/" + QByteArray::fromStdString(delta.sha256);
    serve(server, release);
    server.replies(deltaBlob, row.replies(release.blobs.at(deltaBlob)));
    server.clearRequests();
    const UpdatePlan plan = planFor(*patcher, release);
    // The plan still counts on the delta, plus 1 byte for the file "other".
    ASSERT_EQ(plan.downloadBytes(), delta.size + 1);

    Progress progress;
    runApply(*patcher, plan, progress);
    // The delta's planned size is swapped for the 1000 bytes of the whole file, and the delta
    // bytes that stay counted are added. That comes to 1001 plus the kept bytes: 1001 for Missing,
    // and 1000 plus the delta's size for OneShortTwice. Done and total must still meet at the end.
    const std::int64_t total = delta.size + 1 + 1000 - delta.size + row.kept(delta.size);
    EXPECT_EQ(progress.steps.front(), Step(0, delta.size + 1));
    EXPECT_EQ(progress.steps.back(), Step(total, total));
    EXPECT_EQ(readFile(at("a.bin")), after);
    EXPECT_EQ(listFolder(), (std::vector<std::string>{".installed.json", "a.bin", "other"}));
    EXPECT_EQ(server.requestsTo(deltaBlob).size(), row.deltaRequests);
    EXPECT_EQ(requestsTo(hashOf(after)), 1);
}

// XOR with a value other than zero always changes the byte. The length stays the same, so only the
// hash can give the damage away. The input must not be empty.
QByteArray flipped(QByteArray bytes)
{
    bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x55);
    return bytes;
}

// A 404 is final after one request, while a short or damaged delta is asked for twice.
// OneShortTwice scripts one reply that answers both requests, and the size - 1 bytes of one
// attempt stay counted.
const FallbackCase fallbackCases[] = {
    {"Missing", [](const QByteArray&) { return QList{ScriptedReply(404)}; }, [](std::int64_t) { return 0; }, 1},
    {"OneShortTwice", [](const QByteArray& d) { return QList{ScriptedReply(200, d.chopped(1))}; },
        [](std::int64_t size) { return size - 1; }, 2},
    {"DroppedThenWrongHash",
        [](const QByteArray& d) {
            ScriptedReply dropped(200, d);
            // The 3 bytes of the dropped attempt are taken back. The second attempt arrives in
            // full length with a wrong hash, and its bytes stay counted.
            dropped.dropAfter = 3;
            return QList{dropped, ScriptedReply(200, flipped(d))};
        },
        [](std::int64_t size) { return size; }, 2},
};

INSTANTIATE_TEST_SUITE_P(Apply, DeltaFallbacks, ::testing::ValuesIn(fallbackCases),
    [](const ::testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

TEST_F(ApplyTest, DeltaMadeForOtherContentFallsBackWithTheRightTotal)
{
    // The delta blob is genuine (its hash matches) but rebuilds other content.
    const QByteArray before = bytesOf(1000, 'a');
    QByteArray after = before;
    after.replace(100, 5, "later");
    auto patcher = makePatcher();
    install(*patcher, makeRelease("1", {{"a.bin", before}}));
    // All copies of blocks: applied to the installed file it rebuilds that file.
    Release release = makeRelease("2", {{"a.bin", after, after}});
    // The entry now claims to start from the installed content, so the plan chooses this delta.
    // The mismatch shows only once the rebuilt file is checked.
    release.json["files"][0]["delta"]["from"] = hashOf(before);
    // The serialized manifest is made again so that it agrees with the edited JSON.
    release.manifestBytes = QByteArray::fromStdString(release.json.dump());
    serve(server, release);
    const std::int64_t deltaSize = release.manifest().files[0].delta->size;
    const UpdatePlan plan = planFor(*patcher, release);
    ASSERT_EQ(plan.downloadBytes(), deltaSize);
    Progress progress;
    runApply(*patcher, plan, progress);
    // The delta itself arrived intact, so its bytes stay counted on top of the 1000 for the whole
    // file.
    EXPECT_EQ(progress.steps.back(), Step(1000 + deltaSize, 1000 + deltaSize));
    EXPECT_EQ(readFile(at("a.bin")), after);
    EXPECT_EQ(listFolder(), (std::vector<std::string>{".installed.json", "a.bin"}));
}

// A refused login is not a reason to fall back to the whole file. The update ends with
// unauthorised, and both the installed file and the index stay as they were.
TEST_F(ApplyTest, UnauthorisedDeltaEndsTheUpdate)
{
    const QByteArray before = bytesOf(100, 'a');
    auto patcher = makePatcher();
    install(*patcher, makeRelease("1", {{"a.bin", before}}));
    const QByteArray indexBefore = indexBytes();
    const Release release = makeRelease("2", {{"a.bin", bytesOf(100, 'b'), before}});
    serve(server, release);
    server.reply("/blobs/" + QByteArray::fromStdString(release.manifest().files[0].delta->sha256), ScriptedReply(401));
    Progress progress;
    try {
        runApply(*patcher, planFor(*patcher, release), progress);
        FAIL() << "a 401 was taken as a failed delta";
    } catch (const PatchException& e) {
        EXPECT_EQ(e.failure, PatchFailure::unauthorised);
    }
    EXPECT_EQ(readFile(at("a.bin")), before);
    EXPECT_EQ(indexBytes(), indexBefore);
}

TEST_F(ApplyTest, InterruptedUpdateKeepsTheOldIndexAndResumesWhereItStopped)
{
    auto patcher = makePatcher();
    install(*patcher, makeRelease("1", {{"a", "a1"}, {"b", "b1"}, {"c", "c1"}, {"old", "o"}}));
    const QByteArray indexBefore = indexBytes();
    const Release release = makeRelease("2", {{"a", "a2"}, {"b", "b2"}, {"c", "c2"}});
    serve(server, release);
    // "bX" is as long as "b2", so the size fits and only the hash is wrong, on each attempt.
    server.reply("/blobs/" + QByteArray::fromStdString(hashOf("b2")), ScriptedReply(200, "bX"));
    Progress progress;
    try {
        runApply(*patcher, planFor(*patcher, release), progress);
        FAIL() << "a file that always arrives damaged was accepted";
    } catch (const PatchException& e) {
        EXPECT_EQ(e.failure, PatchFailure::corrupt);
    }
    // The damaged file is tried three times, then the update stops before c is requested.
    EXPECT_EQ(requestsTo(hashOf("b2")), 3);
    EXPECT_EQ(requestsTo(hashOf("c2")), 0);
    EXPECT_EQ(indexBytes(), indexBefore);
    // Files finished before the stop stay in their new version, while the stale file is still
    // there: the failed run has deleted nothing and left no partial files.
    EXPECT_EQ(readFile(at("a")), "a2");
    EXPECT_EQ(readFile(at("old")), "o");
    EXPECT_EQ(listFolder(), (std::vector<std::string>{".installed.json", "a", "b", "c", "old"}));

    const UpdatePlan again = planFor(*patcher, release);
    // The old index still records a1 for "a", yet the plan sees that the file already has its new
    // content and leaves it out. Only b and c remain to be fetched.
    EXPECT_EQ(pathsOf(again.changed), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(again.stale, (std::vector<std::string>{"old"}));
}

} // namespace
} // namespace quenrith::testing

namespace quenrith::testing {
namespace {

// A file system that ignores case sees "\u00dc.pak" and "\u00fc.pak" as one
// file; a second name for the same file (a hard link) stands in for it here.
// Deleting the old name would delete the file just kept in place.
TEST_F(ApplyTest, StalePathThatIsTheSameFileAsANewOneIsKept)
{
    auto patcher = makePatcher();
    install(*patcher, makeRelease("1", {{"\u00dc.pak", "same"}, {"Data/gone", "g"}}));
    // The second name is added after the install, so the index knows the first one only.
    std::filesystem::create_hard_link(at("\u00dc.pak"), at("\u00fc.pak"));
    const Release release = makeRelease("2", {{"\u00fc.pak", "same"}});
    serve(server, release);
    const UpdatePlan plan = planFor(*patcher, release);
    EXPECT_TRUE(plan.changed.empty());
    // The plan compares names as text and does list the old name as stale. It is apply that has to
    // notice that both names lead to one file and skip the deletion.
    EXPECT_EQ(plan.stale, (std::vector<std::string>{"\u00dc.pak", "Data/gone"}));
    Progress progress;
    runApply(*patcher, plan, progress);
    EXPECT_TRUE(std::filesystem::exists(at("\u00dc.pak")));
    EXPECT_TRUE(std::filesystem::equivalent(at("\u00dc.pak"), at("\u00fc.pak")));
    // A stale file with no such twin is still deleted.
    EXPECT_FALSE(std::filesystem::exists(at("Data/gone")));
    EXPECT_TRUE(planFor(*patcher, release).isUpToDate());
}

} // namespace
} // namespace quenrith::testing

namespace quenrith::testing {
namespace {

// While it lives, no file of the process may grow beyond `bytes`: a write
// past it fails (EFBIG), as on a disk that fills up mid-write.
class FileSizeLimit {
public:
    // The signal has to be ignored first, because SIGXFSZ ends the process by default; once
    // ignored, the write returns an error instead. Only the soft limit is lowered, so the
    // destructor can raise it again without special rights.
    explicit FileSizeLimit(std::int64_t bytes)
    {
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = rlim_t(bytes);
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
    // A copy would restore the limit when it is destroyed, while the first object is still meant
    // to hold it down.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
};

// How an index is lost: a kill while it was written, or a stranger's hand.
struct LostIndexCase {
    const char* name;
    // No value means the file is removed, while an empty array means a file of zero bytes.
    std::optional<QByteArray> left; // what is left at its place, or nothing
};

void PrintTo(const LostIndexCase& row, std::ostream* out)
{
    *out << row.name;
}

class LostIndex : public ApplyTest, public ::testing::WithParamInterface<LostIndexCase> { };

// Without an index, the installed content has to be found from the files themselves. Planning for
// the version already installed then writes the index back, and the update after it can use a
// delta again.
TEST_P(LostIndex, IsWrittenAgainSoTheNextUpdateUsesDeltas)
{
    const QByteArray before = bytesOf(4000, 'a');
    QByteArray after = before;
    after[17] = 'Z';
    auto patcher = makePatcher();
    install(*patcher, makeRelease("1", {{"game.bin", before}, {"data.pak", "data"}}));
    const QByteArray indexBefore = indexBytes();
    if (GetParam().left) {
        writeFile(at(".installed.json"), *GetParam().left);
    } else {
        std::filesystem::remove(at(".installed.json"));
    }

    const UpdatePlan current = planFor(*patcher, makeRelease("1", {{"game.bin", before}, {"data.pak", "data"}}));
    EXPECT_TRUE(current.isUpToDate());
    // The index comes back byte for byte, so plan alone, with no apply, has restored the version,
    // the hashes and the times.
    EXPECT_EQ(indexBytes(), indexBefore);

    const Release next = makeRelease("2", {{"game.bin", after, before}, {"data.pak", "data"}});
    serve(server, next);
    const UpdatePlan update = planFor(*patcher, next);
    // ASSERT, because the checks below make sense only if game.bin is the one file to fetch.
    ASSERT_EQ(pathsOf(update.changed), std::vector<std::string>{"game.bin"});
    EXPECT_NE(update.sources.find("game.bin"), nullptr) << "fetched whole";
    // One byte of 4000 has changed, so a planned download as large as the file would mean that no
    // delta was chosen.
    EXPECT_LT(update.downloadBytes(), after.size());
}

// Torn is cut off inside a file name and can't be parsed. FilesNotAnObject is valid JSON of the
// wrong shape, so parsing alone wouldn't catch it.
const LostIndexCase lostIndexCases[] = {
    {"Missing", std::nullopt},
    {"Torn", QByteArray(R"({"version":"1","files":{"game.b)")},
    {"Empty", QByteArray()},
    {"FilesNotAnObject", QByteArray(R"({"version":"1","files":[]})")},
};

INSTANTIATE_TEST_SUITE_P(Plan, LostIndex, ::testing::ValuesIn(lostIndexCases),
    [](const ::testing::TestParamInfo<LostIndexCase>& info) { return std::string(info.param.name); });

TEST_F(ApplyTest, LostIndexThatCannotBeWrittenStillGivesTheCurrentPlan)
{
    auto patcher = makePatcher();
    const Release release = makeRelease("1", {{"a", "aaa"}});
    install(*patcher, release);
    std::filesystem::remove(at(".installed.json"));
    // With a limit of 0 no file can take a single byte. It is set after the install, which has to
    // write, and holds until the test ends.
    FileSizeLimit noWrites(0);
    const UpdatePlan plan = planFor(*patcher, release);
    EXPECT_TRUE(plan.isUpToDate());
    // Neither an index nor a temporary file is left behind by the failed write.
    EXPECT_EQ(listFolder(), std::vector<std::string>{"a"});
}

// An index write that stops half-way (a kill, a full disk) must leave the
// old index whole: it is the only record that makes the next update small.
TEST_F(ApplyTest, IndexWriteThatStopsHalfWayLeavesTheOldIndex)
{
    auto patcher = makePatcher();
    install(*patcher, makeRelease("1", {{"a", "a1"}}));
    const QByteArray indexBefore = indexBytes();
    std::vector<ReleaseFile> files{{"a", "a1"}};
    // Each added file brings a path, a 64-digit hash and a time into the index but only one byte
    // of content, so the index grows far beyond the limit while every file fits.
    for (int i = 0; i < 20; ++i) {
        files.push_back({"more/file-" + std::to_string(i), "x"});
    }
    const Release release = makeRelease("2", files);
    serve(server, release);
    // Planned before the limit is set, so the failure below belongs to apply alone.
    UpdatePlan plan = planFor(*patcher, release);
    Progress progress;
    {
        // Room for every released file, not for the new, longer index.
        FileSizeLimit limit(indexBefore.size() + 10);
        EXPECT_THROW(runApply(*patcher, std::move(plan), progress), FileSystemError);
    }
    EXPECT_EQ(indexBytes(), indexBefore);
    // The temporary file of the failed write has to be removed as well.
    EXPECT_FALSE(std::filesystem::exists(at(".installed.json.tmp")));

    // Every file is in place: the next plan finds nothing to fetch and
    // brings the index up to the folder, so later plans trust it again.
    EXPECT_TRUE(planFor(*patcher, release).isUpToDate());
    // The limit ended with the block above, so this time plan could write the index.
    EXPECT_NE(indexBytes(), indexBefore);
    // 21 entries: the file "a" and the 20 added ones.
    EXPECT_EQ(InstallIndex::parse(indexBytes()).entries().size(), files.size());
}

} // namespace
} // namespace quenrith::testing
