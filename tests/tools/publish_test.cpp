/*
 * Publishes a small two-version game into a temporary server folder and reads the result back with
 * the launcher's own signature, manifest and delta code. The fixture prepares a signing key and
 * both version folders, so a test only has to build a request, publish it and inspect the files
 * under the root. One parameterised suite checks a good second release, another spoils a single
 * part of that release and checks that the first is still intact. The last two tests cover the key
 * file on disk and the command-line program, which they run as a separate process.
 */
#include "publish/publish_error.h"
#include "publish/publisher.h"
#include "publish/signing_key.h"

#include "patch/delta.h"
#include "patch/manifest.h"
#include "patch/release_signature.h"
#include "support/json.h"
#include "support/sha256.h"

#include "support/random_bytes.h"

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <random>
#include <string>

namespace fs = std::filesystem;
using namespace quenrith;
using namespace quenrith::publish;

namespace {

// Reads in binary so that hashes, sizes and signatures are taken over the exact bytes on disk. A
// file that can't be opened throws, which fails the calling test, while an empty file gives an
// empty string.
std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + file.string());
    }
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& file, const std::string& content)
{
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

using quenrith::testing::randomBytes;

// Two versions of a small game: one big file with local edits (worth a
// delta), a program rewritten completely (a delta would not be smaller), an
// unchanged file, a file dropped and a file added.
struct Game {
    std::string world1 = randomBytes(300'000, 1);
    // Reads world1 through this, so world1 must stay declared above it: members are initialised in
    // declaration order. The edits are applied in turn, and each offset counts in the already
    // edited string. The length goes from 300,000 to 299,258: the replacement keeps it, the
    // insertion adds 25, the erasure takes 777 and the tail adds 10.
    std::string world2 = [this] {
        std::string changed = world1;
        changed.replace(1000, 50, randomBytes(50, 2));
        changed.insert(150'000, "new content in the middle");
        changed.erase(250'000, 777);
        return changed + "and a tail";
    }();
    std::string program1 = randomBytes(20'000, 3);
    std::string program2 = randomBytes(20'000, 4);
    std::string readme = "Welcome to KORVESSAN.\n";

    void writeVersion1(const fs::path& folder) const
    {
        writeFile(folder / "korvessan.exe", program1);
        writeFile(folder / "data/world.pak", world1);
        writeFile(folder / "readme.txt", readme);
        writeFile(folder / "data/old.txt", "dropped in 2.0.0");
    }
    void writeVersion2(const fs::path& folder) const
    {
        writeFile(folder / "korvessan.exe", program2);
        writeFile(folder / "data/world.pak", world2);
        writeFile(folder / "readme.txt", readme);
        writeFile(folder / "data/sub/new.txt", "added in 2.0.0");
    }
};

class Publishing : public ::testing::Test {
protected:
    // Runs after the members are built, so base already points into the temporary folder. The key
    // must be on disk before a request is published, because requests carry the key's path and not
    // the key itself.
    void SetUp() override
    {
        ASSERT_TRUE(temporary.isValid());
        const SigningKey generated = SigningKey::generate();
        generated.saveNew(keyFile);
        publicKey = generated.publicKeyBase64();
        game.writeVersion1(base / "v1");
        game.writeVersion2(base / "v2");
    }

    // Leaves platform and previous at their defaults. readRelease expects "windows" for a release
    // made this way, so the default platform is tested too.
    PublishRequest request(const std::string& version, const fs::path& folder) const
    {
        PublishRequest r;
        r.keyFile = keyFile;
        r.channel = "game";
        r.root = root;
        r.version = version;
        r.executable = "korvessan.exe";
        r.folder = folder;
        return r;
    }

    // The release as the launcher reads it: signature, manifest, blobs.
    Manifest readRelease(const std::string& version) const
    {
        const std::string bytes = readFile(root / "manifests" / (version + ".json"));
        const std::string signature = readFile(root / "manifests" / (version + ".json.sig"));
        // The signature covers the manifest's raw bytes, so it is checked on the file as read and
        // not on a parsed and rewritten form. EXPECT lets the remaining checks run and report as
        // well.
        EXPECT_TRUE(ReleaseSignature::verify(QByteArrayView(bytes), QByteArrayView(signature), publicKey.c_str()));
        const Manifest manifest = Manifest::fromJson(parseJsonObject(bytes));
        EXPECT_EQ(manifest.version, version);
        EXPECT_EQ(manifest.channel, "game");
        EXPECT_EQ(manifest.platform, "windows");
        EXPECT_EQ(manifest.executable, "korvessan.exe");
        // A blob's file name is the hash of its content, so name, content and recorded size must
        // all agree. A missing blob throws in readFile and fails the test.
        for (const PatchFile& file : manifest.files) {
            const std::string blob = readFile(root / "blobs" / file.sha256);
            EXPECT_EQ(sha256Hex(blob), file.sha256) << file.path;
            EXPECT_EQ(static_cast<std::int64_t>(blob.size()), file.size) << file.path;
        }
        return manifest;
    }

    std::string latestVersion() const { return stringAt(parseJsonObject(readFile(root / "latest.json")), "version"); }

    // The order of these members matters: base is taken from temporary, and keyFile and root from
    // base. Being declared first, temporary is also destroyed last, and the folder is removed with
    // it.
    QTemporaryDir temporary;
    fs::path base = temporary.path().toStdString();
    fs::path keyFile = base / "test_release_key.pem";
    fs::path root = base / "server";
    std::string publicKey;
    Game game;
};

// Returns a reference into the manifest, so the manifest must outlive it; callers keep theirs in a
// local variable. A path that isn't listed throws instead of returning something empty.
const PatchFile& fileAt(const Manifest& manifest, const std::string& path)
{
    for (const PatchFile& file : manifest.files) {
        if (file.path == path) {
            return file;
        }
    }
    throw std::runtime_error("no file " + path);
}

// The second release names the first as a published version or as a folder;
// either way the launcher's own code must rebuild every new file.
struct PreviousForm {
    // Becomes the last part of the test's name, so it has to be unique within the suite and hold
    // only letters, digits or underscores.
    const char* name;
    // A function, because the rows are created before a fixture exists and the temporary folder's
    // path is known only once the test runs.
    std::function<std::string(const fs::path& base)> previous;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// PreviousForm. Failure messages then show the row's name instead of the object's raw bytes.
void PrintTo(const PreviousForm& form, std::ostream* out)
{
    *out << form.name;
}

class PublishingTwice : public Publishing, public ::testing::WithParamInterface<PreviousForm> { };

TEST_P(PublishingTwice, LauncherVerifiesAndRebuildsEveryFile)
{
    publishRelease(request("1.0.0", base / "v1"));
    ASSERT_EQ(latestVersion(), "1.0.0");

    PublishRequest second = request("2.0.0", base / "v2");
    second.previous = GetParam().previous(base);
    const PublishSummary summary = publishRelease(second);
    EXPECT_EQ(latestVersion(), "2.0.0");
    // Counts the files of version 2 alone: data/old.txt was dropped and plays no part.
    EXPECT_EQ(summary.files, 4u);
    EXPECT_EQ(summary.deltas, 1u);
    // The new program, the new world, the new file and one delta; the
    // unchanged readme's blob is already there.
    EXPECT_EQ(summary.blobsWritten, 4u);

    const Manifest first = readRelease("1.0.0");
    const Manifest manifest = readRelease("2.0.0");
    // Each release of the channel is signed with the next sequence.
    EXPECT_EQ(first.sequence, 1);
    // The two requests set no sequence, so the second number has to come from what is already
    // published under the root.
    EXPECT_EQ(manifest.sequence, 2);

    std::vector<std::string> paths;
    for (const PatchFile& file : manifest.files) {
        paths.push_back(file.path);
    }
    // Compares order as well as content: the manifest lists its paths sorted, whatever order the
    // folder was walked in.
    EXPECT_EQ(paths, (std::vector<std::string>{"data/sub/new.txt", "data/world.pak", "korvessan.exe", "readme.txt"}));
    EXPECT_TRUE(fileAt(manifest, "korvessan.exe").executable);
    EXPECT_FALSE(fileAt(manifest, "readme.txt").executable);
    EXPECT_EQ(readFile(root / "blobs" / fileAt(manifest, "data/world.pak").sha256), game.world2);

    const PatchFile& world = fileAt(manifest, "data/world.pak");
    // ASSERT and not EXPECT, since the lines below dereference the delta.
    ASSERT_TRUE(world.delta.has_value());
    EXPECT_EQ(world.delta->from, fileAt(first, "data/world.pak").sha256);
    const std::string delta = readFile(root / "blobs" / world.delta->sha256);
    EXPECT_EQ(sha256Hex(delta), world.delta->sha256);
    EXPECT_EQ(static_cast<std::int64_t>(delta.size()), world.delta->size);
    // Whole-number form of "less than 90 percent of the full file". For the 299,258 bytes of the
    // new world the delta may take at most 269,332.
    EXPECT_LT(world.delta->size * 10, world.size * 9);
    // Found through the delta's from hash, as a client holding version 1 would have it. This also
    // shows that the second publication left the first release's blob in place.
    const std::string old = readFile(root / "blobs" / world.delta->from);
    const QByteArray rebuilt = Delta::apply(QByteArrayView(old), QByteArrayView(delta), world.size);
    EXPECT_EQ(sha256Hex(rebuilt), world.sha256);
    EXPECT_TRUE(QByteArrayView(rebuilt) == QByteArrayView(game.world2));

    // Rewritten, unchanged and added files carry no delta.
    EXPECT_FALSE(fileAt(manifest, "korvessan.exe").delta.has_value());
    EXPECT_FALSE(fileAt(manifest, "readme.txt").delta.has_value());
    EXPECT_FALSE(fileAt(manifest, "data/sub/new.txt").delta.has_value());
}

INSTANTIATE_TEST_SUITE_P(Publisher, PublishingTwice,
    ::testing::Values(PreviousForm{"PreviousVersion", [](const fs::path&) { return std::string("1.0.0"); }},
        PreviousForm{"PreviousFolder", [](const fs::path& base) { return (base / "v1").string(); }}),
    [](const ::testing::TestParamInfo<PreviousForm>& info) { return std::string(info.param.name); });

// Each row spoils one part of a second publication. It must fail before
// anything a client reads changes: latest.json still names 1.0.0 and there is
// no 2.0.0 manifest.
struct BadRequest {
    const char* name;
    // May change the request, the folders on disk or the published files, since it gets both the
    // request and the base path.
    std::function<void(PublishRequest&, const fs::path& base)> spoil;
    const char* reason; // part of the error message
};

void PrintTo(const BadRequest& row, std::ostream* out)
{
    *out << row.name;
}

class RefusedPublication : public Publishing, public ::testing::WithParamInterface<BadRequest> { };

TEST_P(RefusedPublication, LeavesThePublishedReleaseAlone)
{
    publishRelease(request("1.0.0", base / "v1"));
    // Kept to compare byte for byte at the end. That matters most for the row that publishes 1.0.0
    // again, where a mere check that the file exists would miss a rewrite.
    const std::string manifest1 = readFile(root / "manifests/1.0.0.json");
    PublishRequest second = request("2.0.0", base / "v2");
    // Set before spoil runs, so that a row can replace it, as PreviousUnknown does.
    second.previous = "1.0.0";
    GetParam().spoil(second, base);

    try {
        publishRelease(second);
        ADD_FAILURE() << "published";
    } catch (const PublishError& e) {
        // Matching the reason keeps a row from passing because the request was refused for
        // something else. Only PublishError is caught here; any other exception fails the test.
        EXPECT_THAT(e.what(), ::testing::HasSubstr(GetParam().reason));
    }
    EXPECT_EQ(latestVersion(), "1.0.0");
    EXPECT_FALSE(fs::exists(root / "manifests/2.0.0.json"));
    EXPECT_EQ(readFile(root / "manifests/1.0.0.json"), manifest1);
}

INSTANTIATE_TEST_SUITE_P(Publisher, RefusedPublication,
    ::testing::Values(
        BadRequest{"UnknownChannel", [](PublishRequest& r, const fs::path&) { r.channel = "beta"; }, "channel must be"},
        BadRequest{
            "UnknownPlatform", [](PublishRequest& r, const fs::path&) { r.platform = "macos"; }, "platform must be"},
        BadRequest{"VersionClimbingOut", [](PublishRequest& r, const fs::path&) { r.version = "../2.0.0"; },
            "not a plain version name"},
        BadRequest{"VersionWithSlash", [](PublishRequest& r, const fs::path&) { r.version = "2/0"; },
            "not a plain version name"},
        BadRequest{"VersionAlreadyPublished", [](PublishRequest& r, const fs::path&) { r.version = "1.0.0"; },
            "already published"},
        BadRequest{"ExecutableNotAFile", [](PublishRequest& r, const fs::path&) { r.executable = "game.exe"; },
            "is not a file of the release"},
        BadRequest{"NoExecutableAndTwoPrograms",
            [](PublishRequest& r, const fs::path& base) {
                // With no executable named, the choice would have to come from the folder, which
                // now holds both korvessan.exe and tools/editor.exe.
                r.executable.reset();
                writeFile(base / "v2/tools/editor.exe", "MZ");
            },
            "2 files end in .exe"},
        BadRequest{
            "PreviousUnknown", [](PublishRequest& r, const fs::path&) { r.previous = "0.9.0"; }, "neither a version"},
        BadRequest{"PreviousSignedByAnotherKey",
            [](PublishRequest&, const fs::path& base) {
                // Signs the unchanged manifest with a fresh key, so the signature fits the bytes
                // but not the key of the request. Only the .sig file changes, so the manifest
                // comparison at the end still holds.
                const fs::path manifest = base / "server/manifests/1.0.0.json";
                writeFile(manifest.string() + ".sig", SigningKey::generate().sign(readFile(manifest)));
            },
            "does not match this key"},
        BadRequest{"LinkInFolder",
            [](PublishRequest&, const fs::path& base) {
                // The target is an ordinary file, so the refusal must come from the link itself
                // and not from what it points to.
                fs::create_symlink(base / "v1/readme.txt", base / "v2/link.txt");
            },
            "not a regular file"},
        BadRequest{"DeviceNameOnWindows",
            [](PublishRequest&, const fs::path& base) { writeFile(base / "v2/data/nul.txt", "x"); },
            "cannot install a file named \"data/nul.txt\""},
        BadRequest{"ColonInName", [](PublishRequest&, const fs::path& base) { writeFile(base / "v2/a:b", "x"); },
            "cannot install a file named \"a:b\""},
        BadRequest{"SameFileOnWindows",
            [](PublishRequest&, const fs::path& base) { writeFile(base / "v2/README.txt", "x"); },
            "are the same file on Windows"},
        BadRequest{
            "FolderMissing", [](PublishRequest& r, const fs::path& base) { r.folder = base / "v3"; }, "no such folder"},
        BadRequest{"KeyMissing", [](PublishRequest& r, const fs::path& base) { r.keyFile = base / "none.pem"; },
            "cannot open key file"}),
    [](const ::testing::TestParamInfo<BadRequest>& info) { return std::string(info.param.name); });

TEST(SigningKeyFile, IsPrivateToItsOwnerAndNeverReplaced)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const fs::path file = fs::path(temporary.path().toStdString()) / "test_release_key.pem";
    const SigningKey key = SigningKey::generate();
    key.saveNew(file);

    // The struct keyword is needed because a function named stat hides the type of the same name.
    struct stat info { };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions; 0600 is read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(SigningKey::load(file).publicKeyBase64(), key.publicKeyBase64());
    // Base64 writes three bytes as four characters, so 88 characters stand for 64 to 66 bytes,
    // depending on padding.
    EXPECT_EQ(key.publicKeyBase64().size(), 88u);

    const std::string before = readFile(file);
    // Tries a different key on the same path, so an overwrite would show up in the comparison
    // below.
    EXPECT_THROW(SigningKey::generate().saveNew(file), PublishError);
    EXPECT_EQ(readFile(file), before);
}

// The command line over the same functions, as an operator runs it.
TEST(PublishCommand, MakesAKeyAndPublishes)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const fs::path base = temporary.path().toStdString();
    // Runs the program to its end and returns its exit code, or -1 after a crash, so that a crash
    // can't be mistaken for the ordinary failure code 1. Standard output is handed over only when
    // the caller passes a buffer.
    const auto run = [](const QStringList& arguments, QByteArray* output = nullptr) {
        QProcess process;
        process.start(QStringLiteral(QUENRITH_PUBLISH_PROGRAM), arguments);
        EXPECT_TRUE(process.waitForFinished(60'000));
        if (output != nullptr) {
            *output = process.readAllStandardOutput();
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    const QString key = QString::fromStdString((base / "test_release_key.pem").string());
    QByteArray printed;
    ASSERT_EQ(run({"keygen", "--out", key}, &printed), 0);
    const QByteArray publicKey = printed.trimmed();
    EXPECT_EQ(publicKey.size(), 88);
    // Reads the key back from the file in a second process, so it shows that keygen saved the same
    // key it printed.
    ASSERT_EQ(run({"pubkey", "--key", key}, &printed), 0);
    EXPECT_EQ(printed.trimmed(), publicKey);

    Game().writeVersion1(base / "v1");
    const QString root = QString::fromStdString((base / "server").string());
    EXPECT_EQ(run({"publish", "--key", key, "--channel", "launcher", "--out", root, "--version", "1.0.0", "--platform",
                  "linux", QString::fromStdString((base / "v1").string())}),
        0);
    const std::string manifest = readFile(base / "server/manifests/1.0.0.json");
    // Verifies with the key that keygen printed, which ties the printed text, the saved file and
    // the signature together.
    EXPECT_TRUE(ReleaseSignature::verify(
        QByteArrayView(manifest), QByteArrayView(readFile(base / "server/manifests/1.0.0.json.sig")), publicKey));
    EXPECT_EQ(Manifest::fromJson(parseJsonObject(manifest)).channel, "launcher");
    EXPECT_EQ(Manifest::fromJson(parseJsonObject(manifest)).platform, "linux");

    // Failures exit with 1; a key file is never overwritten.
    EXPECT_EQ(run({"keygen", "--out", key}), 1);
    // The root already holds version 1.0.0 from the launcher channel above. Only the exit code is
    // checked here, not the reason for the refusal.
    EXPECT_EQ(run({"publish", "--key", key, "--channel", "game", "--out", root, "--version", "1.0.0",
                  QString::fromStdString((base / "v1").string())}),
        1);
}

} // namespace
