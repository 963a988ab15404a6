/*
 * Builds signed key lists for the tests out of throwaway P-256 keys. A ListVersion says what a
 * list holds and who signs it; keyListFile writes it as JSON, lets every signer sign that exact
 * text and returns the file holding both. rootsOf makes the root set such a list is checked
 * against. Nothing here compares signers with roots or threshold, so a test can also build lists
 * that must be refused. Lists point at their TestKeys, which must outlive them.
 */
#pragma once

// Key lists for the tests: fresh P-256 keys, lists signed by chosen root
// keys, and a server that serves them beside a release.

#include "patch/key_list.h"
#include "patch/key_list_trust.h"
#include "support/json.h"

#include <QByteArray>

#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quenrith::testing {

// A P-256 key made for one test.
class TestKey {
public:
    TestKey()
        : key_(EVP_EC_gen("P-256"), EVP_PKEY_free)
    {
        // An uncompressed P-256 point: the byte 0x04, then X and Y of 32 bytes each.
        unsigned char point[65];
        std::size_t length = 0;
        if (!key_
            || EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) != 1
            || length != 65) {
            throw std::runtime_error("cannot make a test key");
        }
        // Leaves out the 0x04 prefix, so 64 bytes of X||Y become 88 Base64 characters.
        publicKey_ = QByteArray(reinterpret_cast<const char*>(point + 1), 64).toBase64().toStdString();
    }

    const std::string& publicKey() const { return publicKey_; }

    // A signature file's text: Base64 of r||s.
    std::string sign(const std::string& message) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        std::size_t length = 0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(message.data());
        // With no output buffer, EVP_DigestSign gives just the largest size the signature can
        // have.
        if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_.get()) != 1
            || EVP_DigestSign(context.get(), nullptr, &length, bytes, message.size()) != 1) {
            throw std::runtime_error("cannot sign with a test key");
        }
        std::vector<unsigned char> der(length);
        // Sets length to the real DER size, which can be smaller than the buffer; decoding must
        // use length, not der.size().
        if (EVP_DigestSign(context.get(), der.data(), &length, bytes, message.size()) != 1) {
            throw std::runtime_error("cannot sign with a test key");
        }
        // d2i_ECDSA_SIG advances the pointer it is given, so it gets a copy.
        const unsigned char* at = der.data();
        std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(
            d2i_ECDSA_SIG(nullptr, &at, long(length)), ECDSA_SIG_free);
        QByteArray raw(64, '\0');
        // Pads on the left to 32 bytes: an r of 31 bytes gets a zero in front, and s still starts
        // at byte 32.
        BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), reinterpret_cast<unsigned char*>(raw.data()), 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), reinterpret_cast<unsigned char*>(raw.data()) + 32, 32);
        return raw.toBase64().toStdString();
    }

private:
    // Copies of a TestKey share one key pair.
    std::shared_ptr<EVP_PKEY> key_;
    std::string publicKey_;
};

struct ListedKey {
    const TestKey* key;
    std::vector<std::string> channels = {"game", "launcher"};
    std::optional<std::int64_t> expires = {};
};

// One key list version: what it holds and who signs it.
struct ListVersion {
    std::int64_t version = 1;
    std::vector<ListedKey> releaseKeys = {};
    std::vector<const TestKey*> roots = {};
    int threshold = 1;
    std::map<std::string, std::int64_t> floors = {};
    std::vector<const TestKey*> signers = {};
    // Unix seconds; the tests' clock starts at 1000. None: a list written
    // before lists expired.
    std::optional<std::int64_t> expires = 1'000'000;
};

inline std::string keyListFile(const ListVersion& wanted)
{
    Json list = Json::object();
    list["version"] = wanted.version;
    Json releaseKeys = Json::array();
    for (const ListedKey& entry : wanted.releaseKeys) {
        Json key = {{"key", entry.key->publicKey()}, {"channels", entry.channels}};
        if (entry.expires) {
            key["expires"] = *entry.expires;
        }
        releaseKeys.push_back(key);
    }
    list["releaseKeys"] = releaseKeys;
    Json roots = Json::array();
    for (const TestKey* root : wanted.roots) {
        roots.push_back(root->publicKey());
    }
    list["rootKeys"] = roots;
    list["threshold"] = wanted.threshold;
    if (!wanted.floors.empty()) {
        list["sequenceFloor"] = wanted.floors;
    }
    if (wanted.expires) {
        list["expires"] = *wanted.expires;
    }
    SignedKeyList file;
    // Signatures cover this text byte for byte, so it is dumped once and kept. A test also
    // searches it for "releaseKeys": [ with that spacing.
    file.signedBytes = list.dump(1);
    // Repeated signers are kept: {r1, r1} gives two entries under one key.
    for (const TestKey* signer : wanted.signers) {
        file.signatures.push_back(RootSignature{signer->publicKey(), signer->sign(file.signedBytes)});
    }
    return file.fileText();
}

inline RootKeys rootsOf(const std::vector<const TestKey*>& keys, int threshold)
{
    RootKeys roots;
    for (const TestKey* key : keys) {
        roots.keys.push_back(key->publicKey());
    }
    roots.threshold = threshold;
    return roots;
}

} // namespace quenrith::testing
