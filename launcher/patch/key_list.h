#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The release key list: which keys may sign releases of which channel, under
// a small set of root keys that sign the list itself and are kept offline.
//
// keys.json, as served beside latest.json (and every version as
// keys/<version>.json):
//
//   {
//     "signed": "<the list, JSON text inside a JSON string>",
//     "signatures": [{"key": "<root public key>", "signature": "<r||s>"}, ...]
//   }
//
// The signed message is the UTF-8 bytes of the "signed" string's value,
// exactly as it decodes; the list is then parsed from those bytes. Nothing is
// re-serialised to check a signature, so a server's or editor's formatting of
// the outer file never matters. The list inside:
//
//   {
//     "version": 3,                          // integer >= 1
//     "releaseKeys": [{"key": "<P-256 public key>",
//                      "channels": ["game", "launcher"],
//                      "expires": 1798761600}],  // optional, Unix seconds
//     "rootKeys": ["<P-256 public key>", ...],    // sign version + 1
//     "threshold": 2,                             // 1..number of root keys
//     "sequenceFloor": {"game": 1000},            // optional, per channel
//     "expires": 1830297600                       // Unix seconds
//   }
//
// Keys are the release signature's text form: standard Base64 of the public
// point X||Y (88 characters); signatures are its signature file's form.
//
// A list is refused whole when any object in it, or in the outer file,
// repeats a member, or when it lists one release key twice: a reader that
// took the first or the last copy could see another list than the signers
// did. "expires" makes a list stale: a launcher trusts no list past it, so a
// mirror that withholds newer lists can hold players on an old one only until
// then. Lists written before it existed have none and are never fresh.
namespace quenrith {

// Root keys and how many of them, counted once each, must sign a list.
struct RootKeys {
    std::vector<std::string> keys;
    int threshold = 1;

    // DataError unless every key is a P-256 public key, no key is given
    // twice and 1 <= threshold <= number of keys.
    void check() const;
    bool operator==(const RootKeys&) const = default;
};

struct ListedReleaseKey {
    std::string key;
    std::vector<std::string> channels;
    std::optional<std::int64_t> expires; // Unix seconds; none: never

    // Whether the key may sign a release of channel at the time now (Unix
    // seconds). A key expires at the second named, not after it.
    bool allows(std::string_view channel, std::int64_t now) const;
};

struct KeyList {
    std::int64_t version = 0;
    std::vector<ListedReleaseKey> releaseKeys;
    RootKeys roots; // the keys that sign the next version
    std::map<std::string, std::int64_t> sequenceFloor;
    std::optional<std::int64_t> expires; // Unix seconds; none: never fresh

    // Whether the list may be trusted as the newest at the time now (Unix
    // seconds): it names an expiry, and now is before it.
    bool isFreshAt(std::int64_t now) const { return expires && now < *expires; }

    // The list in the signed bytes. FormatError for text that is not JSON,
    // DataError for a list of the wrong shape (see above).
    static KeyList parse(std::string_view signedBytes);
};

// The key list a release was accepted under: its version, and the sequence
// floor it named for the release's channel.
struct KeyListMark {
    std::int64_t version = 0;
    std::optional<std::int64_t> sequenceFloor;
    bool operator==(const KeyListMark&) const = default;
};

struct RootSignature {
    std::string key;
    std::string signature;
};

// One keys.json file as served: the signed bytes, their signatures and the
// list they hold. Whether it is trusted is key_list_trust.h's question.
struct SignedKeyList {
    // (message, signature file text, public key) -> valid
    using Verify = std::function<bool(std::string_view message, std::string_view signature, std::string_view key)>;
    // The release signature check.
    static bool verifySignature(std::string_view message, std::string_view signature, std::string_view key);

    std::string signedBytes;
    std::vector<RootSignature> signatures;
    KeyList list;

    // FormatError / DataError as KeyList::parse, also for the outer file.
    static SignedKeyList parse(std::string_view fileBytes);

    // The file's text for the list's signed bytes and signatures.
    std::string fileText() const;

    // The keys among candidates that made a valid signature of the signed
    // bytes. Each entry is verified at most once, and none of a key already
    // found valid; entries of other keys are not verified at all.
    std::set<std::string> validSigners(
        const std::set<std::string>& candidates, const Verify& verify = verifySignature) const;

    // How many distinct keys of roots made a valid signature of the signed
    // bytes. A key that signs twice, or a key outside roots, adds nothing.
    int signersAmong(const RootKeys& roots) const;
    bool signedBy(const RootKeys& roots) const { return signersAmong(roots) >= roots.threshold; }
};

// How many keys of roots are among signers.
int countAmong(const std::set<std::string>& signers, const RootKeys& roots);

} // namespace quenrith
