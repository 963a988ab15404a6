/*
 * Checks the updater's path from the release record through download to install, mostly by
 * comparing whole folders before and after. The latest and download tests talk to the scripted
 * server, either with replies set for single paths or with releases from publish. Most install
 * tests skip the download: stagedManifest fills the staging folder and builds a matching list, so
 * that a missing file, a bad path or a link can be placed at a chosen step. What they share is the
 * outcome: a failed file step leaves the old launcher, a finished one leaves new files with
 * backups beside them.
 */
#include "self_updater_fixture.h"

#include "patch/patch_failure.h"
#include "support/errors.h"
#include "support/sha256.h"

#include <gmock/gmock.h>

#include <QTimer>

#include <variant>

using namespace quenrith;
using namespace quenrith::testing;

namespace {

// --- latest -----------------------------------------------------------------

struct LatestCase {
    const char* name;
    // Set for "/launcher/latest.json" before the updater asks for it.
    ScriptedReply reply;
    // The release, or the kind of failure.
    std::variant<LauncherRelease, PatchFailure, const char*> expected;
};

// Prints the row's name in failure messages in place of the struct's bytes.
void PrintTo(const LatestCase& row, std::ostream* out)
{
    *out << row.name;
}

class SelfUpdaterLatest : public SelfUpdaterTest, public ::testing::WithParamInterface<LatestCase> { };

TEST_P(SelfUpdaterLatest, ReadsTheReleaseRecord)
{
    const LatestCase& row = GetParam();
    server.reply("/launcher/latest.json", row.reply);
    auto updater = makeUpdater();
    // The type held by the variant picks the check: a release is compared by its fields, a
    // PatchFailure by the exception's code, and text by the exception's class.
    if (const auto* release = std::get_if<LauncherRelease>(&row.expected)) {
        const LauncherRelease got = runTask(updater->latest());
        EXPECT_EQ(got.version, release->version);
        EXPECT_EQ(got.minimum, release->minimum);
    } else if (const auto* failure = std::get_if<PatchFailure>(&row.expected)) {
        try {
            runTask(updater->latest());
            // FAIL returns from the test instead of throwing, so the catch below can't swallow it.
            FAIL() << "no failure";
        } catch (const PatchException& e) {
            EXPECT_EQ(e.failure, *failure);
        }
    } else {
        // Turned into a std::string so that EXPECT_EQ compares the text and not two pointers.
        const std::string kind = std::get<const char*>(row.expected);
        // "format" stands for a body that isn't JSON, such as "version 1.12.0", and "data" for
        // valid JSON of the wrong shape, such as "[1]". An exception of another class leaves the
        // test body and fails the test.
        try {
            runTask(updater->latest());
            FAIL() << "no failure";
        } catch (const FormatError&) {
            EXPECT_EQ(kind, "format");
        } catch (const DataError&) {
            EXPECT_EQ(kind, "data");
        }
    }
    // One plain GET of the record under the releases address.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].path, "/launcher/latest.json");
    // The check sends no such header at all, unlike a download, which sends one without a token.
    EXPECT_FALSE(server.requests()[0].header("Authorization"));
    updater->close();
}

// Without "minimum" the version itself is the minimum, so "VersionOnly" gives 1.12.0 twice. The
// statuses 404, 500 and 401 all end as the same failure.
INSTANTIATE_TEST_SUITE_P(Table, SelfUpdaterLatest,
    ::testing::Values(LatestCase{"VersionOnly", {200, R"({"version":"1.12.0"})"}, LauncherRelease{"1.12.0", "1.12.0"}},
        LatestCase{"WithMinimum", {200, R"({"version":"2.0.0","minimum":"1.0.0"})"}, LauncherRelease{"2.0.0", "1.0.0"}},
        LatestCase{"Missing", {404, "no"}, PatchFailure::unavailable},
        LatestCase{"ServerError", {500, ""}, PatchFailure::unavailable},
        LatestCase{"Unauthorised", {401, ""}, PatchFailure::unavailable},
        LatestCase{"NotJson", {200, "version 1.12.0"}, "format"}, LatestCase{"NotAnObject", {200, "[1]"}, "data"},
        LatestCase{"VersionNotText", {200, R"({"version":112})"}, "data"},
        LatestCase{"MinimumNotText", {200, R"({"version":"1.12.0","minimum":1})"}, "data"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelfUpdaterTest, LatestPassesAMissingServerOnAsANetworkFailure)
{
    QUrl nowhere;
    {
        // The server lives just long enough to hand out an address. After the block nothing
        // listens there, so the connection itself fails, which must differ from an HTTP error
        // status.
        const ScriptedServer gone;
        nowhere = gone.url(QStringLiteral("/launcher/"));
    }
    auto updater = std::make_unique<SelfUpdater>(marker, nowhere, launcher, staging, options());
    EXPECT_THROW(runTask(updater->latest()), NetworkError);
    updater->close();
}

TEST_F(SelfUpdaterTest, CloseEndsARunningCheck)
{
    ScriptedReply silent;
    // Without an answer the request stays open until close or the timeout ends it.
    silent.neverAnswer = true;
    server.reply("/launcher/latest.json", silent);
    auto updater = makeUpdater();
    // The timer needs a running event loop, so it fires while runTask waits for latest, well
    // before the fixture's timeout of 5000 ms.
    QTimer::singleShot(50, [&] { updater->close(); });
    EXPECT_THROW(runTask(updater->latest()), NetworkError);
    // Destroying the updater right after the aborted request is part of the test.
    updater.reset();
}

// --- download and install ---------------------------------------------------

TEST_F(SelfUpdaterTest, CloseEndsARunningDownloadAndTheUpdaterCanGo)
{
    publish("1.12.0", launcherV2);
    // The program's blob stalls half-way.
    const std::string program = launcherV2.at("quenrith_launcher.exe");
    ScriptedReply stalled(200, QByteArray::fromStdString(program));
    // The body has 40 bytes, so stopping after 10 leaves this blob unfinished however long the
    // download waits.
    stalled.stallAfter = 10;
    // Blobs are requested by the SHA-256 of their content, so the path follows from the program
    // text. The other blobs still come from the published folder.
    server.reply("/launcher/blobs/" + QByteArray::fromStdString(sha256Hex(program)), stalled);
    auto updater = makeUpdater();
    bool started = false;
    QTimer::singleShot(300, [&] {
        // Noted before close, so that the check below can tell a download cut off midway from one
        // that was closed too early to prove anything.
        started = server.requests().size() > 3;
        updater->close();
    });
    EXPECT_THROW(runTask(updater->download(
                     QStringLiteral("1.12.0"), [] {}, [](int, int) {}, [](std::int64_t, std::int64_t) {})),
        RecoverableError);
    EXPECT_TRUE(started) << "closed before the download began";
    updater.reset();
    // The test never made this folder, so its absence shows that an aborted download leaves the
    // launcher's place alone.
    EXPECT_FALSE(fs::exists(launcher));
}

TEST_F(SelfUpdaterTest, DownloadsStagesAndInstallsANewerRelease)
{
    publish("1.11.3", launcherV1);
    publish("1.12.0", launcherV2);
    writeFiles(launcher, launcherV1);
    // A file that no manifest lists must survive the install without change and without a backup.
    writeText(launcher / "launcher.json", "not part of any release");
    auto updater = makeUpdater();

    int files = 0;
    std::int64_t lastDone = 0;
    const Manifest manifest = runTask(updater->download(
        QStringLiteral("1.12.0"), [] {}, [&](int, int count) { files = count; },
        [&](std::int64_t done, std::int64_t) { lastDone = done; }));
    EXPECT_EQ(manifest.version, "1.12.0");
    // All four files of 1.12.0 are counted, including "data/fonts.dat", which is the same in both
    // releases: the staging folder receives a complete release.
    EXPECT_EQ(files, 4);
    EXPECT_GT(lastDone, 0);
    // The launcher folder is untouched until install.
    Files before = launcherV1;
    before["launcher.json"] = "not part of any release";
    EXPECT_EQ(filesIn(launcher), before);
    for (const auto& [path, content] : launcherV2) {
        EXPECT_EQ(readText(staging / path), content) << path;
    }
    // Launcher releases are public: the bearer header goes out without a
    // token (the server drops the space after "Bearer" as white space).
    for (const RecordedRequest& request : server.requests()) {
        // The fallback "none" keeps a missing header apart from an empty token, since only the
        // latter may pass.
        EXPECT_EQ(request.header("Authorization").value_or("none").trimmed(), QByteArray("Bearer"))
            << request.path.toStdString();
    }

    runTask(updater->install(manifest));
    // Eight files in all: four new ones, "launcher.json" and three backups. "data/fonts.dat" gets
    // a backup too, although its content is the same, and the added plugin has none because there
    // was nothing to replace.
    Files expected = launcherV2;
    expected["launcher.json"] = "not part of any release";
    for (const auto& [path, content] : launcherV1) {
        expected[path + ".old"] = content; // every replaced file is kept beside itself
    }
    EXPECT_EQ(filesIn(launcher), expected);
    EXPECT_EQ(readText(marker), "1.12.0"); // no line end
    // The journal must be gone once an install has succeeded.
    EXPECT_FALSE(fs::exists(home / "launcher_update_journal.json"));
    updater->close();
}

TEST_F(SelfUpdaterTest, DownloadRefusesARReleaseThatChangedSinceTheCheck)
{
    publish("1.11.3", launcherV1);
    publish("1.12.0", launcherV2);
    writeFiles(launcher, launcherV1);
    auto updater = makeUpdater();
    try {
        // Version 1.11.9 was never published and the latest release is 1.12.0, so the server can't
        // offer what was asked for. That counts as unsigned_, the same failure as a bad signature.
        download(*updater, QStringLiteral("1.11.9"));
        FAIL() << "downloaded another release";
    } catch (const PatchException& e) {
        EXPECT_EQ(e.failure, PatchFailure::unsigned_);
    }
    EXPECT_EQ(filesIn(launcher), launcherV1);
    updater->close();
}

TEST_F(SelfUpdaterTest, DownloadRefusesAGameRelease)
{
    writeFiles(base / "game", launcherV2);
    // Built by hand because publish always uses the launcher channel. Key, version and files would
    // do for a launcher release, so the refusal has to come from what the release was published
    // for.
    publish::PublishRequest request;
    request.keyFile = fs::path(QUENRITH_TEST_KEYS) / "test_release_key.pem";
    request.channel = "game";
    request.platform = releasePlatform().toStdString();
    request.root = root;
    request.version = "1.12.0";
    request.executable = "quenrith_launcher.exe";
    request.folder = base / "game";
    publish::publishRelease(request);
    auto updater = makeUpdater();
    try {
        download(*updater, QStringLiteral("1.12.0"));
        FAIL() << "took a game release for the launcher";
    } catch (const PatchException& e) {
        EXPECT_EQ(e.failure, PatchFailure::unsigned_);
    }
    updater->close();
}

// A manifest over files already in the staging folder, for install alone.
Manifest stagedManifest(const fs::path& staging, const Files& files, const std::vector<std::string>& order)
{
    Manifest manifest;
    manifest.version = "1.12.0";
    // The first path becomes the executable, so order must not be empty.
    manifest.executable = order.front();
    for (const std::string& path : order) {
        // A path without content in files is still listed but not staged; that is how callers set
        // up a copy that fails.
        const auto found = files.find(path);
        if (found != files.end()) {
            writeText(staging / path, found->second);
        }
        // Entries follow order and not the map, which sorts by path, so a caller decides how far
        // an install gets before it meets the bad entry.
        manifest.files.push_back(PatchFile{path, 0, std::string(64, '0'), std::nullopt, false});
    }
    return manifest;
}

TEST_F(SelfUpdaterTest, InstallUndoesEverythingOnAPathOutsideTheLauncherFolder)
{
    writeFiles(launcher, launcherV1);
    // This is where "../evil.txt" leads from the launcher folder, so a write through that path
    // would change this file.
    writeText(base / "evil.txt", "outside");
    // The bad path comes third, after one replaced file and one added file, so undoing has to
    // rename a backup back and also delete a file that had no predecessor.
    const Manifest manifest = stagedManifest(
        staging, launcherV2, {"quenrith_launcher.exe", "data/plugins/storage.dll", "../evil.txt", "data/app.so"});
    auto updater = makeUpdater();
    try {
        runTask(updater->install(manifest));
        FAIL() << "installed a path outside the folder";
    } catch (const PatchException& e) {
        EXPECT_EQ(e.failure, PatchFailure::unsafePath);
    }
    Files expected = launcherV1;
    EXPECT_EQ(filesIn(launcher), expected); // no backups left, the added plugin deleted
    EXPECT_EQ(readText(base / "evil.txt"), "outside");
    // Without a marker hasTried stays false for this version, so the failed install isn't taken
    // for a tried one.
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(home / "launcher_update_journal.json"));
    updater->close();
}

// The third file can't be copied (it is missing from the staging folder):
// the copies are deleted and every backup renamed back, the third file's own
// too when it had one.
struct CopyFailureCase {
    const char* name;
    std::vector<std::string> order; // the third one is not staged
};

void PrintTo(const CopyFailureCase& row, std::ostream* out)
{
    *out << row.name;
}

class SelfUpdaterCopyFailure : public SelfUpdaterTest, public ::testing::WithParamInterface<CopyFailureCase> { };

TEST_P(SelfUpdaterCopyFailure, PutsTheOldFilesBack)
{
    writeFiles(launcher, launcherV1);
    Files staged = launcherV2;
    // Taken out of the staged files but still in the manifest, so the install fails on this copy
    // with two files already in place.
    staged.erase(GetParam().order[2]);
    const Manifest manifest = stagedManifest(staging, staged, GetParam().order);
    auto updater = makeUpdater();
    EXPECT_THROW(runTask(updater->install(manifest)), SelfUpdateException);
    // Compares the whole folder, so a forgotten ".old" file or a leftover plugin fails the test as
    // well.
    EXPECT_EQ(filesIn(launcher), launcherV1);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(home / "launcher_update_journal.json"));
    updater->close();
}

INSTANTIATE_TEST_SUITE_P(Table, SelfUpdaterCopyFailure,
    ::testing::Values(
        CopyFailureCase{"ThirdFileReplaced", {"quenrith_launcher.exe", "data/plugins/storage.dll", "data/app.so"}},
        CopyFailureCase{"ThirdFileAdded", {"quenrith_launcher.exe", "data/app.so", "data/plugins/storage.dll"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Links inside the launcher folder are never gone through: a link in place
// of a folder refuses the install before anything is written there (and the
// files already replaced are put back); a link in place of a launcher file
// is moved aside as a link. What the links point to stays as it was.
struct LauncherLinkCase {
    const char* name;
    // Either "data", the folder, or "data/app.so", a file in it; the test builds its setup from
    // this value.
    std::string link; // inside the launcher folder, pointing to base/"outside"
    bool refused;
};

void PrintTo(const LauncherLinkCase& row, std::ostream* out)
{
    *out << row.name;
}

class SelfUpdaterLinks : public SelfUpdaterTest, public ::testing::WithParamInterface<LauncherLinkCase> { };

TEST_P(SelfUpdaterLinks, AreNeverWrittenThrough)
{
    const LauncherLinkCase& row = GetParam();
    Files installed = launcherV1;
    // The link needs a free place, so the file it stands for is left out. In the "data" row that
    // is the one file the manifest would write through the link.
    installed.erase(row.link == "data" ? "data/app.so" : row.link);
    // Writing this file would create "data" as a real folder, and the link of that name couldn't
    // be made.
    installed.erase("data/fonts.dat");
    writeFiles(launcher, installed);
    const fs::path outside = base / "outside";
    if (row.link == "data") {
        writeFiles(outside, {{"app.so", "not the launcher's"}});
        fs::create_directory_symlink(outside, launcher / "data");
    } else {
        writeText(outside, "not the launcher's");
        // With both data files left out, nothing else has created the "data" folder that holds the
        // link.
        fs::create_directories((launcher / row.link).parent_path());
        fs::create_symlink(outside, launcher / row.link);
    }
    // What the link points to, as it was.
    const auto outsideNow = [&] {
        // A single file is wrapped in a map under an empty name, so that both rows can be compared
        // in the same way.
        return fs::is_directory(outside) ? filesIn(outside) : Files{{"", readText(outside)}};
    };
    const Files outsideBefore = outsideNow();
    // The program comes first, so in the refused row it has already been replaced when the link is
    // met and must be put back.
    const Manifest manifest = stagedManifest(staging, launcherV2, {"quenrith_launcher.exe", "data/app.so"});
    auto updater = makeUpdater();
    if (row.refused) {
        try {
            runTask(updater->install(manifest));
            FAIL() << "installed through a link";
        } catch (const PatchException& e) {
            EXPECT_EQ(e.failure, PatchFailure::unsafePath);
        }
        EXPECT_EQ(readText(launcher / "quenrith_launcher.exe"), launcherV1.at("quenrith_launcher.exe"));
        EXPECT_FALSE(fs::exists(launcher / "quenrith_launcher.exe.old"));
        EXPECT_FALSE(fs::exists(home / "launcher_update_journal.json"));
    } else {
        runTask(updater->install(manifest));
        // Reading follows links, so this alone could be met by writing through the link; the
        // comparison of the outside content below rules that out.
        EXPECT_EQ(readText(launcher / row.link), launcherV2.at(row.link));
        // is_symlink looks at the entry itself, so a backup made by copying the target's content
        // would fail here.
        EXPECT_TRUE(fs::is_symlink(launcher / (row.link + ".old")));
    }
    EXPECT_EQ(outsideNow(), outsideBefore);
    updater->close();
}

INSTANTIATE_TEST_SUITE_P(Table, SelfUpdaterLinks,
    ::testing::Values(LauncherLinkCase{"LinkInPlaceOfAFolder", "data", true},
        LauncherLinkCase{"LinkInPlaceOfAFile", "data/app.so", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelfUpdaterTest, InstalledFilesKeepTheirPermissions)
{
    writeFiles(launcher, launcherV1);
    const Manifest manifest = stagedManifest(staging, launcherV2, {"quenrith_launcher.exe", "data/app.so"});
    // writeText creates plain files without execute permission, so it is added here; otherwise an
    // install that drops it would go unnoticed.
    fs::permissions(
        staging / "quenrith_launcher.exe", fs::perms::owner_exec | fs::perms::group_exec, fs::perm_options::add);
    // Read back instead of spelled out, because the remaining bits depend on the umask of the test
    // run.
    const fs::perms staged = fs::status(staging / "quenrith_launcher.exe").permissions();
    auto updater = makeUpdater();
    runTask(updater->install(manifest));
    EXPECT_EQ(fs::status(launcher / "quenrith_launcher.exe").permissions(), staged);
    EXPECT_EQ(readText(launcher / "quenrith_launcher.exe"), launcherV2.at("quenrith_launcher.exe"));
    updater->close();
}

TEST_F(SelfUpdaterTest, InstallReplacesAStaleBackup)
{
    writeFiles(launcher, launcherV1);
    writeText(launcher / "data/app.so.old", "left over from an older update");
    const Manifest manifest = stagedManifest(staging, launcherV2, {"quenrith_launcher.exe", "data/app.so"});
    auto updater = makeUpdater();
    runTask(updater->install(manifest));
    EXPECT_EQ(readText(launcher / "data/app.so"), launcherV2.at("data/app.so"));
    // The backup must hold the 1.11.3 library that was just replaced, not the older leftover that
    // had its name.
    EXPECT_EQ(readText(launcher / "data/app.so.old"), launcherV1.at("data/app.so"));
    updater->close();
}

TEST_F(SelfUpdaterTest, AMarkerThatCantBeWrittenKeepsTheNewFiles)
{
    writeFiles(launcher, launcherV1);
    // This makes the marker impossible to write even for root, who could get past permission bits.
    fs::create_directories(marker); // a folder where the marker file should be
    const Manifest manifest = stagedManifest(staging, launcherV2, {"quenrith_launcher.exe"});
    auto updater = makeUpdater();
    // Unlike a failed copy, a failed marker undoes nothing: the files are complete by then, so the
    // new program stays and its backup remains beside it.
    EXPECT_THROW(runTask(updater->install(manifest)), FileSystemError);
    EXPECT_EQ(readText(launcher / "quenrith_launcher.exe"), launcherV2.at("quenrith_launcher.exe"));
    EXPECT_EQ(readText(launcher / "quenrith_launcher.exe.old"), launcherV1.at("quenrith_launcher.exe"));
    updater->close();
}

} // namespace
