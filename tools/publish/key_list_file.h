#pragma once

#include "patch/key_list.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The signed release key list under a publish root, beside latest.json:
//   keys/<N>.json   every version, so a launcher can walk from the one it
//                   trusts to the newest, checking each in turn
//   keys.json       the newest version, replaced last
// Each change writes version N + 1, signed with the root key files given
// (kept offline by the studio), and is refused unless it is signed by the
// threshold of the current roots and the threshold of its own roots: exactly
// what the launcher will demand. The list format is key_list.h's.
//
// Every version names when it expires (listExpires; a year after it is
// written unless given). A launcher refuses a list past its expiry, so the
// studio renews the newest one before then (renewKeyList): a mirror that
// withholds newer lists can hold players on an old one only that long.
namespace quenrith::publish {

class SigningKey;

// How long a list stays fresh when no expiry is given: a year.
constexpr std::int64_t defaultListLifetime = 365 * 24 * 3600;

struct ListedKeyChange {
    std::string publicKey; // Base64 of X||Y
    std::vector<std::string> channels;
    std::optional<std::int64_t> expires; // Unix seconds
};

// The newest list under root, or none when root has no keys.json.
// PublishError when it cannot be read.
std::optional<SignedKeyList> currentKeyList(const std::filesystem::path& root);

// Every release key any version under root has listed: a release published
// before a rotation stays a valid base for deltas and sequences.
std::vector<std::string> everListedReleaseKeys(const std::filesystem::path& root);

// Version 1: the root keys (every file signs), their threshold and the first
// release keys. PublishError when root already has a list.
SignedKeyList initRoot(const std::filesystem::path& root, int threshold,
    const std::vector<std::filesystem::path>& rootKeyFiles, const std::vector<ListedKeyChange>& releaseKeys,
    std::optional<std::int64_t> listExpires = {});

// The next version with a release key added (or its channels and expiry
// replaced).
SignedKeyList addReleaseKey(const std::filesystem::path& root, const ListedKeyChange& key,
    const std::vector<std::filesystem::path>& signerFiles, std::optional<std::int64_t> listExpires = {});

// The next version without a release key, with the sequence floors given
// (a floor may only rise). PublishError when the key is not listed.
SignedKeyList revokeReleaseKey(const std::filesystem::path& root, const std::string& publicKey,
    const std::map<std::string, std::int64_t>& floors, const std::vector<std::filesystem::path>& signerFiles,
    std::optional<std::int64_t> listExpires = {});

// The next version with a new root set; the signers must hold the threshold
// of the old roots and of the new.
SignedKeyList rotateRoots(const std::filesystem::path& root, const RootKeys& newRoots,
    const std::vector<std::filesystem::path>& signerFiles, std::optional<std::int64_t> listExpires = {});

// The next version with the same keys, roots and floors and a new expiry:
// the studio's renewal of a list before it goes stale.
SignedKeyList renewKeyList(const std::filesystem::path& root, const std::vector<std::filesystem::path>& signerFiles,
    std::optional<std::int64_t> listExpires = {});

// A public key given on the command line: the Base64 text itself, or a key
// file whose public half is meant. PublishError for anything else.
std::string publicKeyOf(const std::string& keyOrFile);

// "2027-06-30" (midnight UTC) or Unix seconds. PublishError otherwise.
std::int64_t parseExpiry(const std::string& text);

} // namespace quenrith::publish
