/*
 * Lets a test run the updater against real folders and served releases. publish writes a signed
 * release below root, and the handler set in SetUp answers requests from that same folder, so an
 * updater from makeUpdater sees whatever was published last. Tests fill the launcher and staging
 * folders with writeFiles, run one updater step through runTask and compare the outcome with
 * filesIn. The paths all hang off one temporary folder, and the signing key used by publish must
 * match the public key that options loads.
 */
#pragma once

// Shared pieces of the self-updater tests: launcher releases made by the
// publisher with the test key and served under "/launcher/" by the scripted
// server, a launcher folder and a home folder in a temporary folder, and the
// folder's content as a map for comparisons.

#include "self_update/self_updater.h"

#include "publish/publisher.h"
#include "support/run_task.h"
#include "support/scripted_server.h"

#include "patch/release_signature.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace quenrith::testing {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>; // relative path ('/'-separated) -> content

inline std::string readText(const fs::path& file)
{
    // Binary mode keeps line ends as they are, so that comparisons are exact to the byte.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot open " + file.string());
    }
    // The streambuf iterators copy white space too; formatted reading would skip it.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeText(const fs::path& file, const std::string& content)
{
    // Creates missing parents, so a key such as "data/plugins/storage.dll" needs no setup of its
    // own.
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

inline void writeFiles(const fs::path& folder, const Files& files)
{
    // Adds to the folder or overwrites in it; files that aren't in the map stay.
    for (const auto& [path, content] : files) {
        writeText(folder / path, content);
    }
}

// Every file under folder, with its content.
inline Files filesIn(const fs::path& folder)
{
    Files files;
    // A missing folder counts as empty, because the directory iterator would throw on it.
    if (!fs::exists(folder)) {
        return files;
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // This check follows links: a link to a file is listed with its target's content, while
        // the iterator doesn't descend into a linked folder. Empty folders leave no trace in the
        // map.
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), folder).generic_string()] = readText(entry.path());
        }
    }
    return files;
}

inline QByteArray testKey(const char* name)
{
    QFile file(QStringLiteral(QUENRITH_TEST_KEYS "/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(std::string("cannot open the test key ") + name);
    }
    // Trimmed so that a line end in the key file doesn't become part of the key.
    return file.readAll().trimmed();
}

// Two launcher releases: 1.12.0 changes the program and a library, keeps a
// data file and adds a plugin in a new folder.
inline const Files launcherV1{
    {"quenrith_launcher.exe", "launcher program 1.11.3"},
    {"data/app.so", "library 1.11.3"},
    {"data/fonts.dat", "fonts, never changed"},
};
inline const Files launcherV2{
    {"quenrith_launcher.exe", "launcher program 1.12.0, a little longer"},
    {"data/app.so", "library 1.12.0"},
    {"data/fonts.dat", "fonts, never changed"},
    {"data/plugins/storage.dll", "a plugin new in 1.12.0"},
};

class SelfUpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, which would otherwise work
        // with paths built on an invalid folder.
        ASSERT_TRUE(temporary.isValid());
        // The published layout, read at each request: republishing changes
        // what the server answers.
        server.fallback([root = root](const RecordedRequest& request) {
            const QByteArray path = request.path;
            const QByteArray prefix("/launcher/");
            // Only paths below the prefix are served, and ".." is refused so that a request can't
            // leave root. "/launcher/latest.json" is read from root/"latest.json".
            if (!path.startsWith(prefix) || path.contains("..")) {
                return ScriptedReply(404, "not found");
            }
            QFile file(QString::fromStdString((root / path.mid(prefix.size()).toStdString()).string()));
            if (!file.open(QIODevice::ReadOnly)) {
                return ScriptedReply(404, "not found");
            }
            return ScriptedReply(200, file.readAll());
        });
    }

    void publish(const std::string& version, const Files& files)
    {
        // A source folder for each version keeps files of an earlier release out of a later one.
        const fs::path source = base / ("source-" + version);
        writeFiles(source, files);
        publish::PublishRequest request;
        request.keyFile = fs::path(QUENRITH_TEST_KEYS) / "test_release_key.pem";
        request.channel = "launcher";
        request.root = root;
        request.version = version;
        request.executable = "quenrith_launcher.exe";
        request.folder = source;
        publish::publishRelease(request);
    }

    SelfUpdater::Options options() const
    {
        SelfUpdater::Options options;
        const QByteArray key = testKey("test_release_key.pub.b64");
        // The key is captured by value because the check runs long after this method has returned.
        options.checkSignature = [key](QByteArray message, QString signature) {
            return ReleaseSignature::verify(message, signature.toUtf8(), key);
        };
        // Bounds the wait for a server that doesn't answer, so that a test fails instead of
        // hanging.
        options.timeout = std::chrono::milliseconds(5000);
        return options;
    }

    std::unique_ptr<SelfUpdater> makeUpdater(SelfUpdater::Options withOptions)
    {
        // Creates none of the folders; a test that needs the launcher folder must make it first.
        return std::make_unique<SelfUpdater>(
            marker, server.url(QStringLiteral("/launcher/")), launcher, staging, std::move(withOptions));
    }
    std::unique_ptr<SelfUpdater> makeUpdater() { return makeUpdater(options()); }

    // The staged release as download leaves it.
    Manifest download(SelfUpdater& updater, const QString& version)
    {
        return runTask(updater.download(
            version, [] {}, [](int, int) {}, [](std::int64_t, std::int64_t) {}));
    }

    // Members are initialised in the order of declaration and each path is built from ones above
    // it, so the order matters. The temporary folder comes first and is therefore deleted last,
    // after the server has gone.
    QTemporaryDir temporary;
    fs::path base = temporary.path().toStdString();
    fs::path root = base / "server" / "launcher";
    fs::path launcher = base / "launcher";
    fs::path home = base / "home";
    fs::path marker = home / "launcher_update.txt";
    fs::path staging = home / "LauncherUpdate";
    ScriptedServer server;
};

} // namespace quenrith::testing
