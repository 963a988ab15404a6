/*
 * Checks how Patcher::plan decides what an update has to fetch, remove or build from a delta, and
 * that plan and apply refuse paths that leave the folder. The tests put files and an index into
 * the folder, plan against a release made in memory and look at the changed, stale and sources
 * members of the UpdatePlan. The index is a shortcut and a list of former files: matching metadata
 * saves a hash, and an entry the release no longer has becomes stale. Further tests cover the
 * parallel file check, failures inside its workers and the check of the executable.
 */
#include "patcher_fixture.h"

#include "patch/patch_failure.h"
#include "support/errors.h"

#include <chrono>
#include <optional>

#include <sys/resource.h>
#include <unistd.h>

namespace quenrith::testing {
namespace {

// The 123 milliseconds matter: a time cut to whole seconds would no longer match the index.
constexpr std::int64_t knownTimeMs = 1'700'000'000'123;

void setModified(const std::filesystem::path& path, std::int64_t ms)
{
    using namespace std::chrono;
    // The value counts milliseconds of the system clock. The file clock may start from another
    // epoch, so it is converted before it is set.
    const sys_time<milliseconds> when{milliseconds(ms)};
    std::filesystem::last_write_time(path, file_clock::from_sys(when));
}

// Writes the text as it stands, so a row can supply an index that is malformed or not even JSON.
void writeIndex(const std::filesystem::path& folder, const std::string& text)
{
    writeFile(folder / ".installed.json", QByteArray::fromStdString(text));
}

const QByteArray released = "0123456789";

// One file on disk against one index entry.
struct CurrentCase {
    const char* name;
    // No value means the file is missing, which is not the same as an empty file.
    std::optional<QByteArray> onDisk;
    std::string entry; // JSON of the index member, "" for none; $H and $M stand for the hash and time
    // The expectation for the normal check only; the one for a repair follows from onDisk.
    bool changed;
};

void PrintTo(const CurrentCase& row, std::ostream* out)
{
    *out << row.name;
}

// Turns {"sha256":"$H","modified":$M} into an entry with the real hash and the plain number
// 1700000000123. Each loop searches from the start again and ends because neither a hash nor a
// number contains a placeholder.
std::string expand(std::string text, const std::string& hash, std::int64_t ms)
{
    for (std::size_t at; (at = text.find("$H")) != std::string::npos;) {
        text.replace(at, 2, hash);
    }
    for (std::size_t at; (at = text.find("$M")) != std::string::npos;) {
        text.replace(at, 2, std::to_string(ms));
    }
    return text;
}

class CurrentRules : public PatcherTest, public ::testing::WithParamInterface<CurrentCase> { };

TEST_P(CurrentRules, TrustsTheIndexOnlyWhenSizeHashAndTimeMatch)
{
    const CurrentCase& row = GetParam();
    const Release release = makeRelease("1", {{"dir/a.bin", released}});
    if (row.onDisk) {
        writeFile(at("dir/a.bin"), *row.onDisk);
        // Has to come after the write, which sets the time to now.
        setModified(at("dir/a.bin"), knownTimeMs);
    }
    if (!row.entry.empty()) {
        // The entry is put in as raw text, so a row may use a string or a repeated key where an
        // object with single keys is usual.
        writeIndex(folder,
            R"({"version":"0","files":{"dir/a.bin":)" + expand(row.entry, hashOf(released), knownTimeMs) + "}}");
    }
    auto patcher = makePatcher();
    const UpdatePlan plan = runTask(patcher->plan(release.manifest()));
    EXPECT_EQ(plan.changed.size(), row.changed ? 1u : 0u);
    // The one indexed path is also in the release, so it can be changed but never stale.
    EXPECT_TRUE(plan.stale.empty());

    // A repair trusts no index: exactly the file that differs is changed.
    auto repairer = makePatcher();
    const UpdatePlan repair = runTask(repairer->plan(release.manifest(), Patcher::FileCheck::hashEverything));
    // A missing file compares unequal to the released content and counts as changed.
    // DamagedButIndexMatches shows the difference between the modes: 0 changed files in the plan
    // above, 1 in the repair.
    EXPECT_EQ(repair.changed.size(), row.onDisk == released ? 0u : 1u);
}

// Ten bytes like the released content, so the size cannot give the damage away and only the hash
// can.
const QByteArray sameSizeOtherContent = "9876543210";

// A mismatch in the index costs a hash, not a download: the right content with another time or
// another recorded hash stays unchanged. The size is compared with the release, so 9 bytes instead
// of 10 are noticed even when the entry matches. A time written as 1700000000123.0 is no integer
// and a repeated key takes its last value, so both rows fall back to the hash, which finds the
// damage.
const CurrentCase currentCases[] = {
    {"Absent", std::nullopt, R"({"sha256":"$H","modified":$M})", true},
    {"RightWithoutIndex", released, "", false},
    {"RightIndexMatches", released, R"({"sha256":"$H","modified":$M})", false},
    // The shortcut does not read the file: matching metadata is trusted.
    {"DamagedButIndexMatches", sameSizeOtherContent, R"({"sha256":"$H","modified":$M})", false},
    {"DamagedOtherTime", sameSizeOtherContent, R"({"sha256":"$H","modified":1})", true},
    {"RightOtherTime", released, R"({"sha256":"$H","modified":1})", false},
    {"RightOtherIndexHash", released, R"({"sha256":"00","modified":$M})", false},
    {"WrongSizeIndexMatches", "012345678", R"({"sha256":"$H","modified":$M})", true},
    {"DamagedEntryNotAnObject", sameSizeOtherContent, R"("$H")", true},
    {"DamagedTimeNotAnInteger", sameSizeOtherContent, R"({"sha256":"$H","modified":$M.0})", true},
    {"DamagedRepeatedKeyLastWins", sameSizeOtherContent, R"({"sha256":"$H","modified":$M,"modified":2})", true},
};

INSTANTIATE_TEST_SUITE_P(Plan, CurrentRules, ::testing::ValuesIn(currentCases),
    [](const ::testing::TestParamInfo<CurrentCase>& info) { return std::string(info.param.name); });

struct IndexCase {
    const char* name;
    std::string index;
    // The expected order is that of the index text, not an alphabetical one.
    std::vector<std::string> stale;
};

void PrintTo(const IndexCase& row, std::ostream* out)
{
    *out << row.name;
}

class IndexShapes : public PatcherTest, public ::testing::WithParamInterface<IndexCase> { };

TEST_P(IndexShapes, ListStaleFilesInIndexOrder)
{
    const Release release = makeRelease("1", {{"a", "aaa"}, {"b", "bbb"}});
    // Both files are right on disk, so nothing is changed whatever the index says, and stale alone
    // decides whether the plan is up to date.
    writeFile(at("a"), "aaa");
    writeFile(at("b"), "bbb");
    writeIndex(folder, GetParam().index);
    auto patcher = makePatcher();
    const UpdatePlan plan = runTask(patcher->plan(release.manifest()));
    EXPECT_TRUE(plan.changed.empty());
    EXPECT_EQ(plan.stale, GetParam().stale);
    EXPECT_EQ(plan.isUpToDate(), GetParam().stale.empty());
}

// An index that cannot be read or has the wrong shape counts as empty, so it makes nothing stale
// and does not fail the plan. In StaleInIndexOrder, "a" drops out because the release has it,
// while "B" stays because names are compared with their case. Only direct members of the top-level
// "files" count, so the "y" deep inside NestedValuesIgnored is not reported.
const IndexCase indexCases[] = {
    {"Current", R"({"files":{"a":{},"b":{}}})", {}},
    {"StaleInIndexOrder", R"({"files":{"z":{},"a":{},"old\\x":1,"B":{}}})", {"z", "old\\x", "B"}},
    {"RepeatedFilesLastWins", R"({"files":{"gone":{}},"files":{"a":{}}})", {}},
    {"FilesIsAnArray", R"({"files":["gone"]})", {}},
    {"TopIsAnArray", R"([{"files":{"gone":{}}}])", {}},
    {"NotJson", R"({"files":{"gone":{})", {}},
    {"NotUtf8", "{\"files\":{\"gone\xff\":{}}}", {}},
    {"NestedValuesIgnored", R"({"files":{"x":{"sha256":{"files":{"y":1}},"extra":[{"a":1}]}},"more":[1]})", {"x"}},
};

INSTANTIATE_TEST_SUITE_P(Plan, IndexShapes, ::testing::ValuesIn(indexCases),
    [](const ::testing::TestParamInfo<IndexCase>& info) { return std::string(info.param.name); });

// Delta bases, for a changed file "new.bin" whose delta applies to content
// with hash H.
struct SourceCase {
    const char* name;
    // The full size of new.bin in the manifest, which also decides whether its delta may be used.
    std::int64_t size;
    std::string index; // $H stands for the delta's base hash
    std::vector<std::string> onDisk;
    // The path of the expected base, or none when the file has to be fetched whole.
    std::optional<std::string> source;
};

void PrintTo(const SourceCase& row, std::ostream* out)
{
    *out << row.name;
}

class SourceRules : public PatcherTest, public ::testing::WithParamInterface<SourceCase> { };

TEST_P(SourceRules, ChoosesAnExistingBaseThatStaysOldLongest)
{
    const SourceCase& row = GetParam();
    const std::string base = hashOf("old");
    const std::string other = std::string(64, 'e');
    // The hashes of repeated letters match no file written here, so both files are changed in
    // every row. Only new.bin has a delta.
    Json manifest = {{"version", "2"}, {"executable", "new.bin"},
        {"files",
            {{{"path", "new.bin"}, {"size", row.size}, {"sha256", std::string(64, 'c')},
                 {"delta", {{"from", base}, {"sha256", std::string(64, 'd')}, {"size", 7}}}},
                {{"path", "changed.bin"}, {"size", 3}, {"sha256", other}}}}};
    for (const std::string& path : row.onDisk) {
        // Every file gets the content the delta applies to, so the choice depends on the index, on
        // which files exist and on their order.
        writeFile(at(path), "old");
    }
    // The time of 0 is not used, as these rows hold no $M.
    writeIndex(folder, expand(row.index, base, 0));
    auto patcher = makePatcher();
    const UpdatePlan plan = runTask(patcher->plan(Manifest::fromJson(manifest)));
    ASSERT_EQ(pathsOf(plan.changed), (std::vector<std::string>{"new.bin", "changed.bin"}));
    const std::string* source = plan.sources.find("new.bin");
    EXPECT_EQ(source ? std::optional<std::string>(*source) : std::nullopt, row.source);
    // With a base only the 7 bytes of the delta are fetched, otherwise the full size. The 3 added
    // below are changed.bin, so SamePath needs 7 + 3 = 10 bytes and NoneExists 100 + 3 = 103.
    EXPECT_EQ(plan.bytesFor(plan.changed[0]), row.source ? 7 : row.size);
    EXPECT_EQ(plan.downloadBytes(), plan.bytesFor(plan.changed[0]) + 3);
}

// A base that the update will replace is taken only when no other exists, because it may be gone
// by the time the delta is applied. Among equals the first in the index wins, so "p" comes before
// "o". The limit itself, 268,435,456 bytes or 256 MiB, is still allowed, and one byte more means a
// full download.
const SourceCase sourceCases[] = {
    {"SamePath", 100, R"({"files":{"new.bin":{"sha256":"$H"}}})", {"new.bin"}, "new.bin"},
    {"UnchangedBeforeChanged", 100, R"({"files":{"changed.bin":{"sha256":"$H"},"keep.bin":{"sha256":"$H"}}})",
        {"changed.bin", "keep.bin"}, "keep.bin"},
    {"ChangedWhenOnlyOneExists", 100, R"({"files":{"changed.bin":{"sha256":"$H"},"keep.bin":{"sha256":"$H"}}})",
        {"changed.bin"}, "changed.bin"},
    {"IndexOrderAmongEquals", 100, R"({"files":{"p":{"sha256":"$H"},"o":{"sha256":"$H"}}})", {"o", "p"}, "p"},
    {"NoneExists", 100, R"({"files":{"changed.bin":{"sha256":"$H"},"keep.bin":{"sha256":"$H"}}})", {}, std::nullopt},
    {"NoRecordedHash", 100, R"({"files":{"new.bin":"$H","x":{"sha256":1}}})", {"new.bin", "x"}, std::nullopt},
    {"AtTheSizeLimit", 268'435'456, R"({"files":{"new.bin":{"sha256":"$H"}}})", {"new.bin"}, "new.bin"},
    {"OverTheSizeLimit", 268'435'457, R"({"files":{"new.bin":{"sha256":"$H"}}})", {"new.bin"}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Plan, SourceRules, ::testing::ValuesIn(sourceCases),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

using PlanTest = PatcherTest;

TEST_F(PlanTest, UnsafeBaseFromTheIndexIsRefused)
{
    const std::string base = hashOf("old");
    Json manifest = {{"version", "2"}, {"executable", "new.bin"},
        {"files",
            {{{"path", "new.bin"}, {"size", 5}, {"sha256", std::string(64, 'c')},
                {"delta", {{"from", base}, {"sha256", std::string(64, 'd')}, {"size", 7}}}}}}};
    writeIndex(folder, R"({"files":{"../outside":{"sha256":")" + base + R"("}}})");
    // The file exists and has the right content, so its place outside the folder is the only
    // ground for refusal.
    writeFile(folder.parent_path() / "outside", "old");
    auto patcher = makePatcher();
    try {
        runTask(patcher->plan(Manifest::fromJson(manifest)));
        FAIL() << "a base outside the folder was accepted";
    } catch (const PatchException& e) {
        EXPECT_EQ(e.failure, PatchFailure::unsafePath);
    }
}

TEST_F(PlanTest, ExecutableIsCheckedByItsHash)
{
    const Release release = makeRelease("1", {{"bin/game.exe", "program"}, {"data", "d"}});
    const Manifest manifest = release.manifest();
    // A missing executable is an ordinary "not intact" and no exception.
    EXPECT_FALSE(runTask(Patcher::isExecutableIntact(manifest, folder)));
    writeFile(at("bin/game.exe"), "program");
    EXPECT_TRUE(runTask(Patcher::isExecutableIntact(manifest, folder)));
    // The same length as "program", so a check of the size alone would pass it.
    writeFile(at("bin/game.exe"), "progrAm");
    EXPECT_FALSE(runTask(Patcher::isExecutableIntact(manifest, folder)));

    Manifest unlisted = manifest;
    // A path that is not among the release's files has no hash to compare with, so this is a
    // failure and not a plain false.
    unlisted.executable = "bin/other.exe";
    try {
        runTask(Patcher::isExecutableIntact(unlisted, folder));
        FAIL() << "an executable that is not a file of the release was accepted";
    } catch (const PatchException& e) {
        EXPECT_EQ(e.failure, PatchFailure::unsafePath);
    }
}

// Enough files that the check spreads over several workers, which finish in
// another order than the manifest's: large files are hashed first, small ones
// in shares of many.
TEST_F(PlanTest, ParallelCheckKeepsManifestOrder)
{
    std::vector<ReleaseFile> files;
    std::vector<std::string> expected;
    for (int i = 0; i < 2500; ++i) {
        // Ten files, at 7, 257 and so on up to 2257, have more than 300,000 bytes; the others have
        // 1 to 40.
        const qsizetype size = i % 250 == 7 ? 300'000 + i : 1 + i % 40;
        ReleaseFile file{"d" + std::to_string(i % 13) + "/f" + std::to_string(i), QByteArray(size, char('a' + i % 26))};
        // Comes before the damage check, so a number that fits both, such as 58, is missing and
        // listed once.
        if (i % 11 == 3) {
            expected.push_back(file.path); // missing
        } else if (i % 7 == 2) {
            QByteArray damaged = file.content;
            // The size stays the same and the contents are letters, so "!" is always a change.
            // File 1507 is both large and damaged, so its 301,507 bytes have to be read to the
            // last one.
            damaged[damaged.size() - 1] = '!';
            writeFile(at(file.path), damaged);
            expected.push_back(file.path);
        } else {
            writeFile(at(file.path), file.content);
        }
        // The file is moved away here, so its path and content have to be used before.
        files.push_back(std::move(file));
    }
    const Release release = makeRelease("1", files);
    auto patcher = makePatcher();
    const UpdatePlan plan = runTask(patcher->plan(release.manifest()));
    // Compares the order as well as the members, since expected was filled in manifest order.
    EXPECT_EQ(pathsOf(plan.changed), expected);
    EXPECT_TRUE(plan.stale.empty());
}

// A file that cannot be looked at, or files that cannot be read, among many
// that workers are busy with: the failure reaches the caller once every
// worker is done.
struct FailureCase {
    const char* name;
    bool failOpening; // no file can be opened while planning
};

void PrintTo(const FailureCase& row, std::ostream* out)
{
    *out << row.name;
}

// While it lives, opening a file fails (the process may open no more files),
// whatever the permissions of the one who runs the tests.
class NoMoreFiles {
public:
    // The soft limit is one above the highest descriptor a process may get. The copy of descriptor
    // 0 takes the lowest free number and is closed again. If that is 10, then 0 to 9 are in use,
    // and a limit of 10 leaves no number for the next open. This holds as long as none of the
    // lower ones is closed.
    NoMoreFiles()
    {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        // Keeps the hard limit as it was, since a process without privileges could not raise that
        // again.
        rlimit lowered = saved_;
        lowered.rlim_cur = rlim_t(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~NoMoreFiles() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    // A copy would restore the limit at its own end, while the first object still counts on it.
    NoMoreFiles(const NoMoreFiles&) = delete;
    NoMoreFiles& operator=(const NoMoreFiles&) = delete;

private:
    rlimit saved_{};
};

class WorkerFailures : public PatcherTest, public ::testing::WithParamInterface<FailureCase> { };

TEST_P(WorkerFailures, FailThePlan)
{
    std::vector<ReleaseFile> files;
    for (int i = 0; i < 3000; ++i) {
        // Small files only, so that the workers have many of them to share out.
        files.push_back({"f" + std::to_string(i), QByteArray(1 + i % 50, 'x')});
        writeFile(at(files.back().path), files.back().content);
    }
    if (!GetParam().failOpening) {
        // Longer than any file system allows for one name.
        files.insert(files.begin() + 1700, ReleaseFile{std::string(300, 'n'), QByteArray()});
    }
    // Made after the insertion, so the long name is part of the manifest. It has no file on disk,
    // but looking it up fails with an error that differs from "not found".
    const Release release = makeRelease("1", files);
    auto patcher = makePatcher();
    // Declared after the patcher, so the limit is lifted again before the patcher is destroyed.
    std::optional<NoMoreFiles> noMoreFiles;
    if (GetParam().failOpening) {
        // A thread started while no file can be opened aborts in its event
        // dispatcher: one plan first starts every worker the failing one uses.
        runTask(patcher->plan(release.manifest()));
        noMoreFiles.emplace();
    }
    EXPECT_THROW(runTask(patcher->plan(release.manifest())), FileSystemError);
}

const FailureCase failureCases[] = {{"ReadFails", true}, {"MetadataFails", false}};

INSTANTIATE_TEST_SUITE_P(Plan, WorkerFailures, ::testing::ValuesIn(failureCases),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Paths a hostile manifest may carry; none may lead to a file being touched.
struct HostileCase {
    const char* name;
    std::string path;
};

void PrintTo(const HostileCase& row, std::ostream* out)
{
    *out << row.name;
}

class HostilePaths : public PatcherTest, public ::testing::WithParamInterface<HostileCase> {
protected:
    // Parsing has to let the path through: the callers run this outside the try of expectUnsafe,
    // so an exception here would fail the test.
    Manifest hostileManifest()
    {
        Release release = makeRelease("1", {{"good.txt", "good"}});
        // Size and hash fit the four bytes "evil", which leaves the path as the only thing wrong
        // with the entry. It stands after good.txt, so a check made file by file would handle the
        // good file first.
        release.json["files"].push_back({{"path", GetParam().path}, {"size", 4}, {"sha256", hashOf("evil")}});
        serve(server, release);
        return Manifest::fromJson(release.json);
    }

    // Takes a function so that the operation also starts inside the try. The empty folder and the
    // empty request list then show that the paths were checked before any other effect.
    void expectUnsafe(const std::function<void()>& run)
    {
        try {
            run();
            FAIL() << "accepted the path " << GetParam().path;
        } catch (const PatchException& e) {
            EXPECT_EQ(e.failure, PatchFailure::unsafePath);
        }
        EXPECT_TRUE(listFolder().empty());
        EXPECT_TRUE(server.requests().isEmpty());
    }
};

TEST_P(HostilePaths, PlanRefusesTheWholeManifest)
{
    auto patcher = makePatcher();
    const Manifest manifest = hostileManifest();
    expectUnsafe([&] { runTask(patcher->plan(manifest)); });
}

TEST_P(HostilePaths, ApplyRefusesBeforeAnythingIsWritten)
{
    auto patcher = makePatcher();
    // Filled in by hand, because plan would refuse this manifest; apply has to check the paths
    // again and not rely on where a plan came from.
    UpdatePlan plan;
    plan.manifest = hostileManifest();
    plan.changed = plan.manifest.files;
    expectUnsafe([&] {
        runTask(patcher->apply(
            plan, [] {}, [](int, int) {}, [](std::int64_t, std::int64_t) {}));
    });
}

TEST_P(HostilePaths, ApplyRefusesAStaleIndexPath)
{
    auto patcher = makePatcher();
    UpdatePlan plan;
    plan.manifest = makeRelease("1", {{"good.txt", "good"}}).manifest();
    plan.changed = plan.manifest.files;
    // Stale paths come from the index and name files to remove, so they need the same check
    // although the manifest itself is fine.
    plan.stale = {GetParam().path};
    serve(server, makeRelease("1", {{"good.txt", "good"}}));
    expectUnsafe([&] {
        runTask(patcher->apply(
            plan, [] {}, [](int, int) {}, [](std::int64_t, std::int64_t) {}));
    });
}

// Windows rules for drives, device names, streams and trailing dots or spaces hold here too,
// although this test uses POSIX headers. A backslash separates folders just as a slash does.
// "a/.." stays inside but names the folder itself, which is no file. NulByte gives its length of
// 3, since the string would otherwise end after "a".
const HostileCase hostileCases[] = {
    {"ClimbsOut", "..\\..\\x"},
    {"ClimbsOutWithSlashes", "a/../../x"},
    {"Rooted", "/etc/x"},
    {"DriveRelative", "C:x"},
    {"DriveAbsolute", "C:\\Windows\\x"},
    {"Unc", "\\\\srv\\s\\x"},
    {"DevicePath", "\\\\?\\C:\\x"},
    {"AlternateStream", "a:b"},
    {"DeviceName", "NUL.txt"},
    {"DeviceNameInFolder", "data/com1"},
    {"TrailingDot", "x."},
    {"TrailingSpace", "dir /x"},
    {"NulByte", std::string("a\0b", 3)},
    {"TheFolderItself", "a/.."},
    {"Empty", ""},
};

INSTANTIATE_TEST_SUITE_P(Plan, HostilePaths, ::testing::ValuesIn(hostileCases),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace quenrith::testing
