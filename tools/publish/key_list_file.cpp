/*
 * Keeps the signed key list under a publish root and moves it forward one version at a time. Each
 * change copies the newest list, edits the copy, raises its version and hands it to writeNext
 * together with the roots in force before the change. That one function sets the expiry, signs,
 * counts signatures and writes, so no change gets round its checks. Apart from creating the keys
 * folder, nothing on disk changes until they have passed.
 */
#include "publish/key_list_file.h"

#include "publish/atomic_file.h"
#include "publish/publish_error.h"
#include "publish/signing_key.h"

#include "patch/release_signature.h"
#include "support/json.h"

#include <QByteArrayView>

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>

namespace quenrith::publish {

namespace fs = std::filesystem;

namespace {

fs::path listFile(const fs::path& root)
{
    return root / "keys.json";
}

fs::path versionFile(const fs::path& root, std::int64_t version)
{
    return root / "keys" / (std::to_string(version) + ".json");
}

// A PublishError from reading already names the file and passes through unchanged; a parse error
// does not, so it is wrapped with the path.
SignedKeyList readList(const fs::path& file)
{
    try {
        return SignedKeyList::parse(readWholeFile(file));
    } catch (const PublishError&) {
        throw;
    } catch (const std::exception& e) {
        throw PublishError("cannot read the key list " + file.string() + ": " + e.what());
    }
}

// Builds the content that gets signed. Expiries and sequence floors are left out when not set,
// rather than written as null or empty.
Json listJson(const KeyList& list)
{
    Json json = Json::object();
    json["version"] = list.version;
    Json keys = Json::array();
    for (const ListedReleaseKey& key : list.releaseKeys) {
        Json entry = {{"key", key.key}, {"channels", key.channels}};
        if (key.expires) {
            entry["expires"] = *key.expires;
        }
        keys.push_back(std::move(entry));
    }
    json["releaseKeys"] = std::move(keys);
    json["rootKeys"] = list.roots.keys;
    json["threshold"] = list.roots.threshold;
    if (!list.sequenceFloor.empty()) {
        json["sequenceFloor"] = list.sequenceFloor;
    }
    if (list.expires) {
        json["expires"] = *list.expires;
    }
    return json;
}

std::int64_t nowSeconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Signs next with every signer, checks it the way a launcher that trusts
// `roots` will, and writes it.
SignedKeyList writeNext(const fs::path& root, const RootKeys& roots, KeyList next, const std::vector<fs::path>& signers,
    std::optional<std::int64_t> listExpires)
{
    const std::int64_t now = nowSeconds();
    next.expires = listExpires.value_or(now + defaultListLifetime);
    // The limit itself is refused: with now at 1000, an expiry of 1000 fails and 1001 passes.
    if (*next.expires <= now) {
        throw PublishError("key list version " + std::to_string(next.version)
            + " would be past its expiry at once: every launcher would refuse it");
    }
    try {
        next.roots.check();
    } catch (const std::exception& e) {
        throw PublishError(std::string("the new root keys are unusable: ") + e.what());
    }
    SignedKeyList file;
    // Signatures cover these exact bytes, indentation included, so they are made once and kept as
    // text. The list is then parsed back from them, so what is returned and counted is what a
    // reader of the file will get, and a list that KeyList::parse rejects fails before signing.
    file.signedBytes = listJson(next).dump(2);
    file.list = KeyList::parse(file.signedBytes);
    std::set<std::string> seen;
    for (const fs::path& signerFile : signers) {
        const SigningKey signer = SigningKey::load(signerFile);
        const std::string key = signer.publicKeyBase64();
        const auto isIn = [&key](const RootKeys& set) {
            return std::find(set.keys.begin(), set.keys.end(), key) != set.keys.end();
        };
        // A signer may belong to either set, since a rotation needs both. A key in neither would
        // add nothing to either count, so it is reported as a mistake.
        if (!isIn(roots) && !isIn(next.roots)) {
            throw PublishError(signerFile.string() + " is not a root key of the current or the new list");
        }
        // insert() gives false for a key already seen, so two copies of one key file can't pass
        // for two signers.
        if (!seen.insert(key).second) {
            throw PublishError(signerFile.string() + " is the same root key as another file given");
        }
        file.signatures.push_back(RootSignature{key, signer.sign(file.signedBytes)});
    }
    // One signature can count for both sets. Going from roots A, B to B, C with threshold 2 each,
    // signers A and B give 2 old but only 1 new and are refused; A, B and C give 2 and 2.
    const int old = file.signersAmong(roots);
    const int fresh = file.signersAmong(next.roots);
    if (old < roots.threshold || fresh < next.roots.threshold) {
        throw PublishError("version " + std::to_string(next.version) + " needs " + std::to_string(roots.threshold)
            + " of the current root keys (given " + std::to_string(old) + ") and "
            + std::to_string(next.roots.threshold) + " of its own (given " + std::to_string(fresh)
            + "); nothing was written");
    }
    const std::string text = file.fileText();
    std::error_code error;
    fs::create_directories(root / "keys", error);
    if (error) {
        throw PublishError("cannot create " + (root / "keys").string() + ": " + error.message());
    }
    // Numbered versions are never overwritten. If a run stops between the two writes below,
    // keys.json still says 4 while keys/5.json exists; the next change also makes version 5 and is
    // stopped here.
    if (fs::exists(versionFile(root, next.version))) {
        throw PublishError("key list version " + std::to_string(next.version) + " already exists under " + root.string()
            + "; keys.json is behind it, repair the root first");
    }
    // The numbered file goes first, so whenever keys.json shows a version, its file under keys is
    // already there.
    writeFileAtomically(versionFile(root, next.version), text);
    writeFileAtomically(listFile(root), text);
    return file;
}

SignedKeyList requireList(const fs::path& root)
{
    std::optional<SignedKeyList> current = currentKeyList(root);
    if (!current) {
        throw PublishError("no key list under " + root.string() + "; start one with `root init`");
    }
    return std::move(*current);
}

} // namespace

std::optional<SignedKeyList> currentKeyList(const fs::path& root)
{
    std::error_code error;
    if (!fs::exists(listFile(root), error)) {
        return std::nullopt;
    }
    return readList(listFile(root));
}

std::vector<std::string> everListedReleaseKeys(const fs::path& root)
{
    // The set drops keys repeated from version to version, and makes the result sorted.
    std::set<std::string> keys;
    std::error_code error;
    // A missing keys folder sets error and gives an empty result. Each entry found is parsed as a
    // key list, so a file of another kind in that folder makes the call throw.
    for (auto it = fs::directory_iterator(root / "keys", error); !error && it != fs::directory_iterator();
         it.increment(error)) {
        for (const ListedReleaseKey& key : readList(it->path()).list.releaseKeys) {
            keys.insert(key.key);
        }
    }
    return {keys.begin(), keys.end()};
}

// Version 1 has no predecessor, so its own roots are passed as the current ones too, and both
// threshold checks look at the same keys.
SignedKeyList initRoot(const fs::path& root, int threshold, const std::vector<fs::path>& rootKeyFiles,
    const std::vector<ListedKeyChange>& releaseKeys, std::optional<std::int64_t> listExpires)
{
    if (currentKeyList(root)) {
        throw PublishError("a key list already exists under " + root.string());
    }
    KeyList first;
    first.version = 1;
    for (const fs::path& file : rootKeyFiles) {
        first.roots.keys.push_back(SigningKey::load(file).publicKeyBase64());
    }
    first.roots.threshold = threshold;
    for (const ListedKeyChange& key : releaseKeys) {
        first.releaseKeys.push_back(ListedReleaseKey{key.publicKey, key.channels, key.expires});
    }
    // The launcher's build roots sign version 1: these same keys.
    return writeNext(root, first.roots, first, rootKeyFiles, listExpires);
}

SignedKeyList addReleaseKey(const fs::path& root, const ListedKeyChange& key, const std::vector<fs::path>& signerFiles,
    std::optional<std::int64_t> listExpires)
{
    const SignedKeyList current = requireList(root);
    KeyList next = current.list;
    ++next.version;
    // Removing an entry with the same key first means adding a listed key replaces its channels
    // and expiry and never lists it twice.
    std::erase_if(next.releaseKeys, [&key](const ListedReleaseKey& listed) { return listed.key == key.publicKey; });
    next.releaseKeys.push_back(ListedReleaseKey{key.publicKey, key.channels, key.expires});
    return writeNext(root, current.list.roots, next, signerFiles, listExpires);
}

SignedKeyList revokeReleaseKey(const fs::path& root, const std::string& publicKey,
    const std::map<std::string, std::int64_t>& floors, const std::vector<fs::path>& signerFiles,
    std::optional<std::int64_t> listExpires)
{
    const SignedKeyList current = requireList(root);
    KeyList next = current.list;
    ++next.version;
    // erase_if returns how many entries went; zero means the key was not listed, and the call ends
    // before anything is signed or written.
    if (std::erase_if(next.releaseKeys, [&publicKey](const ListedReleaseKey& key) { return key.key == publicKey; })
        == 0) {
        throw PublishError(
            "the key " + publicKey + " is not in key list version " + std::to_string(current.list.version));
    }
    // Channels not named keep their floor, and a channel without one takes the value given. With a
    // floor of 40, 40 and 41 are accepted and 39 is refused.
    for (const auto& [channel, floor] : floors) {
        const auto old = next.sequenceFloor.find(channel);
        if (old != next.sequenceFloor.end() && floor < old->second) {
            throw PublishError("the " + channel + " floor may only rise (it is " + std::to_string(old->second) + ")");
        }
        next.sequenceFloor[channel] = floor;
    }
    return writeNext(root, current.list.roots, next, signerFiles, listExpires);
}

SignedKeyList rotateRoots(const fs::path& root, const RootKeys& newRoots, const std::vector<fs::path>& signerFiles,
    std::optional<std::int64_t> listExpires)
{
    const SignedKeyList current = requireList(root);
    KeyList next = current.list;
    ++next.version;
    next.roots = newRoots;
    // The old roots come from current, which is untouched, while next already carries the new
    // ones: writeNext needs both to check each threshold.
    return writeNext(root, current.list.roots, next, signerFiles, listExpires);
}

// Only the version changes here; writeNext replaces the copied expiry, as it does for every
// change.
SignedKeyList renewKeyList(
    const fs::path& root, const std::vector<fs::path>& signerFiles, std::optional<std::int64_t> listExpires)
{
    const SignedKeyList current = requireList(root);
    KeyList next = current.list;
    ++next.version;
    return writeNext(root, current.list.roots, next, signerFiles, listExpires);
}

std::string publicKeyOf(const std::string& keyOrFile)
{
    // A key is 64 bytes, which Base64 writes as 22 groups of 4, or 88 characters. Text of that
    // length that is no key is still tried as a file name.
    if (keyOrFile.size() == 88 && ReleaseSignature::isPublicKey(QByteArrayView(keyOrFile))) {
        return keyOrFile;
    }
    std::error_code error;
    if (!fs::is_regular_file(keyOrFile, error)) {
        throw PublishError("\"" + keyOrFile + "\" is neither a public key (88 Base64 characters) nor a key file");
    }
    return SigningKey::load(keyOrFile).publicKeyBase64();
}

std::int64_t parseExpiry(const std::string& text)
{
    std::smatch match;
    if (std::regex_match(text, match, std::regex("([0-9]{4})-([0-9]{2})-([0-9]{2})"))) {
        const std::chrono::year_month_day day{std::chrono::year(std::stoi(match[1])),
            std::chrono::month(static_cast<unsigned>(std::stoi(match[2]))),
            std::chrono::day(static_cast<unsigned>(std::stoi(match[3])))};
        // The pattern checks digits only, so 2027-02-30 gets this far and is refused here.
        if (!day.ok()) {
            throw PublishError("\"" + text + "\" is not a date");
        }
        // Days are counted from 1970-01-01 in UTC, so 1970-01-02 gives 86400.
        return std::chrono::sys_seconds(std::chrono::sys_days(day)).time_since_epoch().count();
    }
    // At most twelve digits, which always fit in 64 bits, so stoll can't overflow. A minus sign
    // does not match and ends in the error below.
    if (std::regex_match(text, std::regex("[0-9]{1,12}"))) {
        return std::stoll(text);
    }
    throw PublishError("an expiry is a date (2027-06-30) or Unix seconds, not \"" + text + "\"");
}

} // namespace quenrith::publish
