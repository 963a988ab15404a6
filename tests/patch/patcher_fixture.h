#pragma once

// Shared pieces of the patcher tests: releases signed with the test key and
// served by the scripted server, deltas made from old and new content, a
// temporary install folder, and access to the download engine.

#include "patch/patcher.h"
#include "patch/release_signature.h"
#include "support/run_task.h"
#include "support/scripted_server.h"
#include "support/sha256.h"
#include "support/test_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenrith {

// The download engine and the lock, reached directly by the tests.
struct PatcherProbe {
    // One download as an apply runs it: ended once the file is in place.
    static QCoro::Task<void> download(Patcher& p, PatchFile f, Patcher::OnBytes b, Patcher::OnChecking c)
    {
        const Patcher::Downloads downloads = p._newDownloads({});
        std::exception_ptr failure;
        try {
            QCoro::Task<bool> downloading = p._download(std::move(f), std::move(b), std::move(c), downloads);
            co_await std::move(downloading);
        } catch (...) {
            failure = std::current_exception();
        }
        co_await downloads.placement->drain();
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    static QCoro::Task<std::optional<QByteArray>> getLimited(
        Patcher& p, QString path, std::int64_t limit, Patcher::OnBytes b)
    {
        return p._getLimited(std::move(path), limit, std::move(b));
    }
    static QCoro::Task<void> fetchAll(
        Patcher& p, std::vector<PatchFile> files, std::function<QCoro::Task<void>(PatchFile)> routine, int workers)
    {
        return p._fetchAll(std::move(files), std::move(routine), workers);
    }
    static QCoro::Task<bool> oneAtATime(Patcher& p, std::function<QCoro::Task<bool>()> action)
    {
        return p._oneAtATime(std::move(action));
    }
};

namespace testing {

inline QByteArray readFixture(const QString& name)
{
    QFile file(QStringLiteral(QUENRITH_TEST_FIXTURES "/") + name);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot open fixture " + name.toStdString());
    }
    return file.readAll();
}

inline QByteArray testPublicKey()
{
    return readFixture(QStringLiteral("release_signature/test_release_key.pub.b64"));
}

// The signature file for a manifest: Base64 of r||s, made with the test key.
inline QByteArray signWithTestKey(const QByteArray& message)
{
    const QByteArray pem = readFixture(QStringLiteral("release_signature/test_release_key.pem"));
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t length = 0;
    if (!key || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1
        || EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.constData()),
               std::size_t(message.size()))
            != 1) {
        throw std::runtime_error("cannot sign with the test key");
    }
    std::vector<unsigned char> der(length);
    if (EVP_DigestSign(context.get(), der.data(), &length, reinterpret_cast<const unsigned char*>(message.constData()),
            std::size_t(message.size()))
        != 1) {
        throw std::runtime_error("cannot sign with the test key");
    }
    const unsigned char* at = der.data();
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(
        d2i_ECDSA_SIG(nullptr, &at, long(length)), ECDSA_SIG_free);
    QByteArray raw(64, '\0');
    BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), reinterpret_cast<unsigned char*>(raw.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
    return raw.toBase64();
}

// size bytes of lower-case letters in a pattern that repeats only every 26
// bytes, so a byte in the wrong place shows.
inline QByteArray patternedBytes(int size, int step = 7)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = char('a' + (i * step) % 26);
    }
    return bytes;
}

inline std::string hashOf(const QByteArray& bytes)
{
    return sha256Hex(bytes);
}

// A delta file: blocks of the new content that the old content has at the
// same place are copied, the rest is carried as literals.
inline QByteArray makeDelta(const QByteArray& old, const QByteArray& now, std::uint32_t blockSize = 4)
{
    QByteArray body("QRD1");
    char number[8];
    qToLittleEndian(blockSize, number);
    body.append(number, 4);
    qToLittleEndian(std::int64_t(now.size()), number);
    body.append(number, 8);
    for (qsizetype at = 0; at < now.size(); at += blockSize) {
        const QByteArray piece = now.mid(at, blockSize);
        const bool same = old.mid(at, blockSize) == piece;
        body.append(same ? '\x01' : '\x02');
        qToLittleEndian(std::uint32_t(same ? at / blockSize : piece.size()), number);
        body.append(number, 4);
        if (!same) {
            body.append(piece);
        }
    }
    uLongf size = compressBound(uLong(body.size()));
    QByteArray packed(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(body.constData()),
        uLong(body.size()));
    packed.resize(qsizetype(size));
    return packed;
}

// One file of a test release.
struct ReleaseFile {
    std::string path;
    QByteArray content;
    std::optional<QByteArray> deltaFrom = {}; // old content a delta is offered for
    bool executable = false;
};

// A release as the publisher lays it out: manifest, its signature, blobs.
struct Release {
    std::string version;
    Json json;
    QByteArray manifestBytes;
    std::map<QByteArray, QByteArray> blobs; // server path -> body

    Manifest manifest() const { return Manifest::fromJson(json); }
};

inline Release makeRelease(const std::string& version, const std::vector<ReleaseFile>& files)
{
    Release release;
    release.version = version;
    Json list = Json::array();
    for (const ReleaseFile& file : files) {
        Json entry = {{"path", file.path}, {"size", file.content.size()}, {"sha256", hashOf(file.content)}};
        release.blobs["/blobs/" + QByteArray::fromStdString(hashOf(file.content))] = file.content;
        if (file.deltaFrom) {
            const QByteArray delta = makeDelta(*file.deltaFrom, file.content);
            entry["delta"] = {{"from", hashOf(*file.deltaFrom)}, {"sha256", hashOf(delta)}, {"size", delta.size()}};
            release.blobs["/blobs/" + QByteArray::fromStdString(hashOf(delta))] = delta;
        }
        if (file.executable) {
            entry["executable"] = true;
        }
        list.push_back(entry);
    }
    release.json = {{"version", version}, {"executable", files.empty() ? "" : files.front().path}, {"files", list},
        {"channel", "game"}, {"platform", releasePlatform().toStdString()}};
    release.manifestBytes = QByteArray::fromStdString(release.json.dump());
    return release;
}

// Serves the release's latest.json, manifest, signature and blobs from the
// fallback; scripted replies for a path take precedence.
inline void serve(ScriptedServer& server, const Release& release)
{
    auto files = std::make_shared<std::map<QByteArray, QByteArray>>(release.blobs);
    const QByteArray manifest = "/manifests/" + QByteArray::fromStdString(release.version) + ".json";
    (*files)["/latest.json"] = QByteArray::fromStdString(Json{{"version", release.version}}.dump());
    (*files)[manifest] = release.manifestBytes;
    (*files)[manifest + ".sig"] = signWithTestKey(release.manifestBytes) + "\n";
    server.fallback([files](const RecordedRequest& request) {
        const auto found = files->find(request.path);
        return found == files->end() ? ScriptedReply(404, "not found") : ScriptedReply(200, found->second);
    });
}

inline QCoro::Task<QString> testToken()
{
    co_return QStringLiteral("test-token");
}

// A scripted server, a temporary install folder and a patcher over both.
class PatcherTest : public ::testing::Test {
protected:
    PatcherTest()
    {
        if (!temp.isValid()) {
            throw std::runtime_error("no temporary folder");
        }
        folder = std::filesystem::path(temp.path().toStdString()) / "game";
    }

    std::unique_ptr<Patcher> makePatcher(Patcher::Options options = {})
    {
        if (!options.checkSignature) {
            options.checkSignature = [key = testPublicKey()](QByteArray message, QString signature) {
                return ReleaseSignature::verify(message, signature.toUtf8(), key);
            };
        }
        return std::make_unique<Patcher>(server.url("/"), &client, folder, testToken, std::move(options));
    }

    std::filesystem::path at(const std::string& relative) const { return folder / relative; }

    // Files under the folder, as relative paths with "/".
    std::vector<std::string> listFolder() const
    {
        std::vector<std::string> found;
        if (!std::filesystem::exists(folder)) {
            return found;
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                found.push_back(entry.path().lexically_relative(folder).generic_string());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // Installs a release the way the launcher does.
    void install(Patcher& patcher, const Release& release)
    {
        serve(server, release);
        UpdatePlan plan = runTask(patcher.plan(release.manifest()));
        runTask(patcher.apply(
            std::move(plan), [] {}, [](int, int) {}, [](std::int64_t, std::int64_t) {}));
    }

    QTemporaryDir temp;
    std::filesystem::path folder;
    ScriptedServer server;
    HttpClient client;
};

inline std::vector<std::string> pathsOf(const std::vector<PatchFile>& files)
{
    std::vector<std::string> paths;
    for (const PatchFile& file : files) {
        paths.push_back(file.path);
    }
    return paths;
}

} // namespace testing
} // namespace quenrith
