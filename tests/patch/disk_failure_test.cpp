/*
 * Checks how disk trouble is recognised, predicted and survived during an update. The first tests
 * are plain tables for the functions that classify error codes and add up the space needed. The
 * rest drive a Patcher against the fixture's server: applyAll serves a release, plans it and
 * applies it, and failureOf returns the PatchException that stops it. Free space comes either from
 * a query the test injects or from a small tmpfs mounted on the install folder. After a failure
 * the tests look at the files left in the folder, and several also count the blob requests.
 */
#include "patcher_fixture.h"

#include "patch/disk_space.h"
#include "patch/patch_failure.h"
#include "support/errors.h"

#include <cerrno>
#include <system_error>

#include <sys/mount.h>

// A full, read-only or forbidden disk is a failure the player can mend, told
// as such and before the download where it can be foreseen; whatever was
// installed stays whole.
namespace quenrith::testing {
namespace {

struct CodeCase {
    const char* name;
    std::error_code code;
    // Empty when the error is not a disk problem the player can mend, such as EIO or a missing
    // file.
    std::optional<PatchFailure> failure;
};

void PrintTo(const CodeCase& row, std::ostream* out)
{
    *out << row.name;
}

class DiskFailureOf : public ::testing::TestWithParam<CodeCase> { };

TEST_P(DiskFailureOf, NamesWhatThePlayerCanMend)
{
    EXPECT_EQ(diskFailureOf(GetParam().code), GetParam().failure);
}

// The rows marked FromTheLibrary use the generic category and the others the system category. Two
// error_code values with the same number but different categories are not equal, so the
// classification must accept both forms. EDQUOT has no std::errc name and is given by its raw
// number.
const CodeCase codeCases[] = {
    {"NoSpace", {ENOSPC, std::system_category()}, PatchFailure::noSpace},
    {"QuotaUsedUp", {EDQUOT, std::system_category()}, PatchFailure::noSpace},
    {"NoSpaceFromTheLibrary", std::make_error_code(std::errc::no_space_on_device), PatchFailure::noSpace},
    {"ReadOnly", {EROFS, std::system_category()}, PatchFailure::notWritable},
    {"AccessDenied", {EACCES, std::system_category()}, PatchFailure::notWritable},
    {"NotPermitted", {EPERM, std::system_category()}, PatchFailure::notWritable},
    {"ReadOnlyFromTheLibrary", std::make_error_code(std::errc::read_only_file_system), PatchFailure::notWritable},
    {"InputOutput", {EIO, std::system_category()}, std::nullopt},
    {"Missing", {ENOENT, std::system_category()}, std::nullopt},
    {"NoCode", {}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Codes, DiskFailureOf, ::testing::ValuesIn(codeCases),
    [](const ::testing::TestParamInfo<CodeCase>& info) { return std::string(info.param.name); });

struct SpaceCase {
    const char* name;
    std::vector<FileToWrite> files;
    // How many files may be in progress together, and so how many new copies can lie beside their
    // old ones at the same moment.
    int atOnce;
    std::int64_t needed; // without the index
};

void PrintTo(const SpaceCase& row, std::ostream* out)
{
    *out << row.name;
}

class SpaceNeeded : public ::testing::TestWithParam<SpaceCase> { };

TEST_P(SpaceNeeded, CountsGrowthAndTheFilesBesideTheirOldCopies)
{
    // The last argument is the share of the index, kept at 0 so that the rows describe the files
    // alone.
    EXPECT_EQ(spaceNeeded(GetParam().files, GetParam().atOnce, 0), GetParam().needed);
}

constexpr std::int64_t kib4 = 4096;

// A row lists new size, installed size (empty for a new file) and bytes already kept. Sizes count
// in whole 4096-byte blocks, so 1, 4096 and 4097 bytes take 1 + 1 + 2 = 4. A file growing from 4
// to 10 blocks needs 6 for growth and 4 while the old copy still exists. With two at once,
// replacements of 3, 2 and 1 blocks need the two largest, 5. Kept bytes round up as well: 4097 of
// them fill 2 blocks, leaving 1 of 3 to write.
const SpaceCase spaceCases[] = {
    {"NewFilesInWholeBlocks", {{1, {}}, {kib4, {}}, {kib4 + 1, {}}}, 1, 4 * kib4},
    {"SameSizeReplacementNeedsOneCopyBeside", {{10 * kib4, 10 * kib4}, {2 * kib4, 2 * kib4}}, 1, 10 * kib4},
    {"GrowingFileCountsGrowthAndOldCopy", {{10 * kib4, 4 * kib4}}, 1, 6 * kib4 + 4 * kib4},
    {"ShrinkingFileFreesNothingBeforehand", {{2 * kib4, 10 * kib4}, {kib4, {}}}, 1, 2 * kib4 + kib4},
    {"SideBySideDownloadsHoldSeveralCopies", {{3 * kib4, 3 * kib4}, {2 * kib4, 2 * kib4}, {kib4, kib4}}, 2, 5 * kib4},
    {"Nothing", {}, 6, 0},
    {"KeptBytesArePresent", {{22 * kib4, {}, 20 * kib4}}, 1, 2 * kib4},
    {"KeptBytesBesideTheOldCopy", {{10 * kib4, 10 * kib4, 7 * kib4}}, 1, 3 * kib4},
    {"KeptBytesInAPartBlock", {{3 * kib4, {}, kib4 + 1}}, 1, kib4},
    {"EverythingKept", {{5 * kib4, 5 * kib4, 5 * kib4}, {kib4, {}, kib4}}, 6, 0},
};

INSTANTIATE_TEST_SUITE_P(Plans, SpaceNeeded, ::testing::ValuesIn(spaceCases),
    [](const ::testing::TestParamInfo<SpaceCase>& info) { return std::string(info.param.name); });

TEST(MegabytesToFree, RoundsUpToWholeMillions)
{
    // A megabyte is 1,000,000 bytes here. Rounding up means that freeing the number shown is
    // enough: 1,000,001 bytes become 2.
    EXPECT_EQ(megabytesToFree(1), 1);
    EXPECT_EQ(megabytesToFree(1'000'000), 1);
    EXPECT_EQ(megabytesToFree(1'000'001), 2);
    EXPECT_EQ(megabytesToFree(1'233'000'001), 1'234);
}

// Makes a repeatable pattern that starts over every 29 bytes. Seed 'a' begins a, h, o, v.
// Different seeds give different content, and so blobs with different hashes.
QByteArray bytesOf(int size, char seed)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = char(seed + (i * 7) % 29);
    }
    return bytes;
}

class DiskTest : public PatcherTest {
protected:
    // Runs a whole update and lets its exceptions through to the caller. The release is served
    // again on every call, so one test can install several in turn. The callbacks do nothing
    // because these tests look only at the outcome.
    void applyAll(Patcher& patcher, const Release& release)
    {
        serve(server, release);
        UpdatePlan plan = runTask(patcher.plan(release.manifest()));
        runTask(patcher.apply(
            std::move(plan), [] {}, [](int, int) {}, [](std::int64_t, std::int64_t) {}));
    }

    // The failure of an update that must fail.
    PatchException failureOf(Patcher& patcher, const Release& release)
    {
        try {
            applyAll(patcher, release);
        } catch (const PatchException& e) {
            return e;
        }
        // The function must return something, so the failure is recorded without leaving the test
        // and a filler exception follows.
        ADD_FAILURE() << "the update went through";
        return PatchException(PatchFailure::unavailable);
    }

    // Counts only paths under /blobs/, so a zero means that no file content was asked for,
    // whatever else was requested.
    int blobRequests() const
    {
        int count = 0;
        for (const RecordedRequest& request : server.requests()) {
            count += request.path.startsWith("/blobs/") ? 1 : 0;
        }
        return count;
    }
};

// The free space the disk answers is taken from the injected query.
TEST_F(DiskTest, TooLittleFreeSpaceFailsBeforeTheFirstByteIsFetched)
{
    const QByteArray big = bytesOf(3 * 1000 * 1000, 'a');
    std::int64_t free = 1000 * 1000;
    Patcher::Options options;
    // The query captures free by reference, so raising the variable further down changes what this
    // same patcher sees. The variable is declared before the patcher and outlives it.
    options.freeSpace = [&free](std::filesystem::path) -> std::optional<std::int64_t> { return free; };
    auto patcher = makePatcher(options);
    const Release release = makeRelease("1", {{"game.bin", big}, {"small.txt", "s"}});

    const PatchException failure = failureOf(*patcher, release);
    EXPECT_EQ(failure.failure, PatchFailure::noSpace);
    // Both files in whole blocks, and the index, against what is free.
    EXPECT_GE(failure.missingBytes, big.size() + 1 - free);
    // The slack is one block each for rounding up game.bin, rounding up small.txt and the index.
    // With 1,000,000 bytes free the answer must lie between 2,000,001 and 2,012,289.
    EXPECT_LE(failure.missingBytes, big.size() + 1 - free + 3 * 4096);
    EXPECT_EQ(blobRequests(), 0);
    EXPECT_TRUE(listFolder().empty());

    // The same patcher has to succeed now, so it must ask for the free space again instead of
    // remembering the first answer.
    free = 10 * 1000 * 1000;
    applyAll(*patcher, release);
    EXPECT_EQ(readFile(at("game.bin")), big);
}

TEST_F(DiskTest, UnknownFreeSpaceDoesNotStopTheUpdate)
{
    Patcher::Options options;
    // An empty answer means the free space could not be found out. It must not be treated as zero,
    // which would refuse every update.
    options.freeSpace = [](std::filesystem::path) -> std::optional<std::int64_t> { return std::nullopt; };
    auto patcher = makePatcher(options);
    applyAll(*patcher, makeRelease("1", {{"a", "aaa"}}));
    EXPECT_EQ(readFile(at("a")), "aaa");
}

// A small disk of its own: a tmpfs mounted over the install folder's parent.
// Mounting needs the right to (root in CI); without it the test is skipped.
class SmallDisk {
public:
    SmallDisk(std::filesystem::path where, const std::string& size)
        : where_(std::move(where))
    {
        std::filesystem::create_directories(where_);
        // The mount can be refused, so the result is kept rather than thrown. Callers must check
        // mounted() before going on, or they would test the ordinary disk beneath.
        mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallDisk()
    {
        // Unmounts only what this object mounted. MNT_DETACH takes the disk out of the tree even
        // while something still has a file open on it.
        if (mounted_) {
            ::umount2(where_.c_str(), MNT_DETACH);
        }
    }
    // A copy would unmount the same path a second time.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    bool resize(const std::string& size)
    {
        // MS_REMOUNT changes the limit of the mounted disk and keeps its files. Without the flag a
        // second, empty tmpfs would cover the first.
        return ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()) == 0;
    }
    // The kernel refuses this remount while a file on the disk is open for writing, so it works
    // only after an update has closed its files. Callers assert the result.
    bool makeReadOnly() { return ::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
};

// The disk fills up during the download although the check let it start
// (another program took the room meanwhile): the update still ends as
// noSpace, leaves no partial file and keeps the installed release and its
// index as they were; once there is room, the next run completes.
TEST_F(DiskTest, DiskThatFillsUpMidDownloadKeepsTheInstalledRelease)
{
    SmallDisk disk(folder, "1m");
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    }
    Patcher::Options options;
    // Claims endless room so that the check before the download passes and the error arises from a
    // real write: 2,000,000 bytes do not fit on a disk of 1,048,576.
    options.freeSpace = [](std::filesystem::path) -> std::optional<std::int64_t> { return INT64_MAX; };
    auto patcher = makePatcher(options);
    const Release first = makeRelease("1", {{"a.txt", "old a"}, {"b.txt", "old b"}});
    applyAll(*patcher, first);
    const QByteArray index = readFile(at(".installed.json"));

    const QByteArray big = bytesOf(2 * 1000 * 1000, 'z');
    const Release second = makeRelease("2", {{"a.txt", "new a"}, {"big.bin", big}, {"c.txt", "c"}});
    const PatchException failure = failureOf(*patcher, second);
    EXPECT_EQ(failure.failure, PatchFailure::noSpace) << failure.what();
    EXPECT_GE(failure.missingBytes, 1);
    EXPECT_EQ(readFile(at(".installed.json")), index);
    // The second release no longer contains b.txt. It must still be there after the failure, so
    // files are not removed before the new ones have arrived. The successful run at the end does
    // remove it.
    EXPECT_EQ(readFile(at("b.txt")), "old b");
    for (const std::string& name : listFolder()) {
        EXPECT_FALSE(name.ends_with(".part") || name.ends_with(".tmp")) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(at("big.bin")));

    ASSERT_TRUE(disk.resize("8m"));
    applyAll(*patcher, second);
    EXPECT_EQ(readFile(at("big.bin")), big);
    EXPECT_EQ(listFolder(), (std::vector<std::string>{".installed.json", "a.txt", "big.bin", "c.txt"}));
}

// The disk's own answer: a release larger than the disk is refused before
// any blob is asked for, with the room really missing.
TEST_F(DiskTest, ReleaseLargerThanTheDiskIsRefusedUpFront)
{
    SmallDisk disk(folder, "1m");
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    }
    const std::int64_t size = 3 * 1000 * 1000;
    // Measured after mounting and before the update, so it describes the empty small disk. The
    // dereference relies on the query answering for a mounted tmpfs.
    const std::int64_t free = *freeSpaceOf(folder);
    auto patcher = makePatcher();
    const Release release = makeRelease("1", {{"game.bin", bytesOf(int(size), 'q')}});
    const PatchException failure = failureOf(*patcher, release);
    EXPECT_EQ(failure.failure, PatchFailure::noSpace);
    EXPECT_GE(failure.missingBytes, size - free);
    // One block of slack for rounding up the file and one for the index. If 1,048,576 bytes were
    // free, the answer would lie between 1,951,424 and 1,959,616.
    EXPECT_LE(failure.missingBytes, size - free + 2 * 4096);
    EXPECT_EQ(blobRequests(), 0);
    EXPECT_TRUE(listFolder().empty());
}

// On a small disk, what earlier downloads left there decides whether the
// update fits: bytes kept of a file still to fetch are present already, and a
// partial file nothing will go on from is removed before the room is
// measured.
struct LeftoverCase {
    const char* name;
    const char* partial; // where 2.5 MB were kept
    bool ofTheFile; // the bytes are the beginning of game.bin
    QList<QByteArray> ranges; // asked for game.bin
};

void PrintTo(const LeftoverCase& row, std::ostream* out)
{
    *out << row.name;
}

// DiskTest is already a GoogleTest fixture, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class LeftoversOnASmallDisk : public DiskTest, public ::testing::WithParamInterface<LeftoverCase> { };

TEST_P(LeftoversOnASmallDisk, LeaveRoomForTheUpdate)
{
    // The disk holds 4,194,304 bytes. With 2,500,000 kept, 1,694,304 remain: enough for the last
    // 500,000 bytes of game.bin but not for a fresh copy of 3,000,000. The update therefore fits
    // only if the kept bytes are reused or deleted first.
    SmallDisk disk(folder, "4m");
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    }
    const LeftoverCase& row = GetParam();
    const QByteArray big = bytesOf(3 * 1000 * 1000, 'k');
    const QByteArray blob = "/blobs/" + QByteArray::fromStdString(hashOf(big));
    const QByteArray kept = row.ofTheFile ? big.left(2'500'000) : bytesOf(2'500'000, 'o');
    writeFile(at(row.partial), kept);
    // The .blob file beside a partial one names the hash of the content it belongs to. A matching
    // hash allows resuming; any other makes the partial file useless, even under the right name.
    writeFile(at(std::string(row.partial) + ".blob"),
        QByteArray::fromStdString(row.ofTheFile ? hashOf(big) : hashOf("a withdrawn file")));
    ScriptedReply whole(200, big);
    whole.ranges = true;
    server.reply(blob, whole);
    auto patcher = makePatcher();

    applyAll(*patcher, makeRelease("1", {{"game.bin", big}}));

    EXPECT_EQ(readFile(at("game.bin")), big);
    EXPECT_EQ(listFolder(), (std::vector<std::string>{".installed.json", "game.bin"}));
    QList<QByteArray> ranges;
    for (const RecordedRequest& request : server.requestsTo(blob)) {
        // A request without a Range header is noted as none, meaning a download from the start.
        // Comparing the whole list also shows that the blob was asked for exactly once.
        ranges.append(request.header("Range").value_or("none"));
    }
    EXPECT_EQ(ranges, row.ranges);
}

const LeftoverCase leftoverCases[] = {
    {"KeptBytesOfTheFile", "game.bin.part", true, {"bytes=2500000-"}},
    {"PartialOfAWithdrawnFile", "old/gone.bin.part", false, {"none"}},
    {"PartialOfAnotherBlob", "game.bin.part", false, {"none"}},
};

INSTANTIATE_TEST_SUITE_P(Disk, LeftoversOnASmallDisk, ::testing::ValuesIn(leftoverCases),
    [](const ::testing::TestParamInfo<LeftoverCase>& info) { return std::string(info.param.name); });

TEST_F(DiskTest, ReadOnlyDiskIsNotWritableAndNothingChanges)
{
    SmallDisk disk(folder, "1m");
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    }
    auto patcher = makePatcher();
    applyAll(*patcher, makeRelease("1", {{"a.txt", "old a"}}));
    const QByteArray index = readFile(at(".installed.json"));
    ASSERT_TRUE(disk.makeReadOnly());
    // The first update fetched blobs as well. Clearing the record makes the count below cover only
    // the refused one.
    server.clearRequests();

    const PatchException failure = failureOf(*patcher, makeRelease("2", {{"a.txt", "new a"}}));
    EXPECT_EQ(failure.failure, PatchFailure::notWritable) << failure.what();
    EXPECT_EQ(blobRequests(), 0);
    EXPECT_EQ(readFile(at("a.txt")), "old a");
    EXPECT_EQ(readFile(at(".installed.json")), index);
}

TEST_F(DiskTest, FolderThatCannotBeMadeOnAReadOnlyDiskIsNotWritable)
{
    SmallDisk disk(folder.parent_path() / "ro", "1m");
    if (!disk.mounted()) {
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    }
    ASSERT_TRUE(disk.makeReadOnly());
    // The folder now lies on the read-only disk and does not exist yet, so the update fails on
    // creating it. The change has to come before makePatcher so that the patcher is built for the
    // new place.
    folder = folder.parent_path() / "ro" / "game";
    auto patcher = makePatcher();
    const PatchException failure = failureOf(*patcher, makeRelease("1", {{"a.txt", "a"}}));
    EXPECT_EQ(failure.failure, PatchFailure::notWritable) << failure.what();
}

} // namespace
} // namespace quenrith::testing
