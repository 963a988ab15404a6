// quenrith-patch install against a release made by the publisher and served
// on 127.0.0.1: here, beside the publisher's tests, because it needs the
// publisher to make the release.

#include "publish/atomic_file.h" // readWholeFile
#include "publish/publisher.h"
#include "publish/signing_key.h"

#include "tools/patch/patch_command.h"

#include "platform/launcher_config.h"
#include "support/run_task.h"
#include "support/scripted_server.h"
#include "support/sha256.h"
#include "support/test_files.h"

#include <QTemporaryDir>
#include <QTextStream>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace quenrith;
using namespace quenrith::publish;
using quenrith::testing::RecordedRequest;
using quenrith::testing::ScriptedReply;
using quenrith::testing::ScriptedServer;

namespace {

// Lets the test pass std::string content, such as a hash or part of world, to the support
// function, which is given a QByteArray.
void writeFile(const fs::path& file, const std::string& content)
{
    quenrith::testing::writeFile(file, QByteArray::fromStdString(content));
}

// Gives paths relative to the folder, with forward slashes, and leaves out directories. Sorting is
// needed because the directory iterator promises no order, and the result is compared with a fixed
// list.
std::vector<std::string> filesUnder(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            found.push_back(entry.path().lexically_relative(folder).generic_string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// An install with nothing to fetch still removes what unfinished downloads
// left: the partial file of a file the release no longer has, and that of a
// file that became current another way, each with the record of its blob.
TEST(PatchInstall, NothingToFetchLeavesNoPartialFiles)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const fs::path base = temporary.path().toStdString();
    const std::string world(50'000, 'w');
    writeFile(base / "content" / "game.exe", "MZ game");
    writeFile(base / "content" / "data" / "world.pak", world);
    // The publisher reads the private key from the saved file, while install gets the public half
    // through --key, so both must come from this one object.
    const SigningKey key = SigningKey::generate();
    key.saveNew(base / "test_release_key.pem");
    PublishRequest request;
    request.keyFile = base / "test_release_key.pem";
    request.channel = "game";
    // Taken from the launcher's own function, so that the release is made for the platform this
    // build runs on.
    request.platform = releasePlatform().toStdString();
    request.root = base / "server";
    request.version = "1.0.0";
    request.executable = "game.exe";
    request.folder = base / "content";
    publishRelease(request);
    ScriptedServer server;
    server.fallback([root = request.root](const RecordedRequest& asked) {
        // mid(1) drops the leading slash: "/a/b" becomes "a/b". Joining an absolute path would
        // discard root.
        const fs::path file = root / asked.path.mid(1).toStdString();
        std::error_code error;
        // The error_code overload makes a missing file a 404 reply instead of an exception.
        if (asked.path.contains("..") || !fs::is_regular_file(file, error)) {
            return ScriptedReply(404, "not found");
        }
        return ScriptedReply(200, QByteArray::fromStdString(readWholeFile(file)));
    });
    const fs::path game = base / "game";
    const auto install = [&] {
        QString out;
        QString err;
        QTextStream output(&out);
        QTextStream errors(&err);
        const int exitCode = quenrith::testing::runTask(
            tools::runPatchCommand(tools::parsePatchCommand({"install", "--base", server.url("/").toString(),
                                       "--folder", QString::fromStdString(game.string()), "--key",
                                       QString::fromStdString(key.publicKeyBase64()), "--quiet"}),
                &output, &errors));
        EXPECT_EQ(err, "");
        return exitCode;
    };
    // The second run means nothing unless this one has installed the whole release, hence ASSERT.
    ASSERT_EQ(install(), 0);
    writeFile(game / "data" / "gone.bin.part", "kept bytes");
    writeFile(game / "data" / "gone.bin.part.blob", sha256Hex(std::string("a withdrawn file")));
    // A true beginning of the file, 1,000 of its 50,000 bytes, with the matching hash beside it.
    // It looks fit to be resumed, yet must go because world.pak is already complete.
    writeFile(game / "data" / "world.pak.part", world.substr(0, 1000));
    writeFile(game / "data" / "world.pak.part.blob", sha256Hex(world));

    EXPECT_EQ(install(), 0);

    // Comparing the full list shows that the four planted files are gone and that the installed
    // files and .installed.json have stayed.
    EXPECT_EQ(filesUnder(game), (std::vector<std::string>{".installed.json", "data/world.pak", "game.exe"}));
}

} // namespace
