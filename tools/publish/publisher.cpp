/*
 * Turns a folder into a signed release under a root folder. publishRelease first does the work
 * that writes nothing: checking the request, loading the key, scanning the folder and reading the
 * key list and earlier releases. Only then does it store each file as a blob named by its hash,
 * add a delta where one pays off, and write the manifest, its signature and latest.json in that
 * order. A Signers value decides which earlier manifests are accepted, both for the next sequence
 * and as a source of deltas. Blobs have to be stored before deltas are made, because
 * makeDeltaEntry reads the new content back from its blob.
 */
#include "publish/publisher.h"

#include "publish/atomic_file.h"
#include "publish/key_list_file.h"
#include "publish/publish_error.h"
#include "publish/signing_key.h"

#include "delta_encoder/delta_encoder.h"
#include "patch/delta.h"
#include "patch/manifest.h"
#include "patch/release_signature.h"
#include "platform/win_path.h"
#include "support/errors.h"
#include "support/json.h"
#include "support/sha256.h"

#include <QByteArrayView>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <vector>

namespace quenrith::publish {

namespace fs = std::filesystem;

namespace {

// One file found by scanFolder: path is the name that goes into the manifest, location is where
// the content is read from.
struct SourceFile {
    std::string path; // relative, "/" separators
    fs::path location;
    bool executableBit = false;
};

// The hash and size of content as it was read, not as the file system reported it. The hash is
// also the blob's file name.
struct Stored {
    std::string sha256;
    std::uint64_t size = 0;
};

// A file of the previous release: where its content is and, when a signed
// manifest names it, the hash it must have.
struct PreviousFile {
    fs::path location;
    // Unset when the previous release is a plain folder; makeDeltaEntry then has to hash the
    // content to learn what it is.
    std::optional<std::string> sha256;
};

// 1 MiB: files are hashed and copied in pieces of this size, so memory use does not grow with the
// file.
constexpr std::size_t chunkSize = 1 << 20;

std::string lowerAscii(std::string text)
{
    // The character goes through unsigned char because tolower is undefined for negative values,
    // which the bytes of a UTF-8 name become where char is signed.
    std::transform(
        text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Versions become file names and URL path segments on the server.
void checkVersionName(const std::string& version, const char* what)
{
    // The first character must be a letter or digit, so "..", ".hidden" and "-x" are refused, and
    // no separator can appear anywhere. "1.4.0-beta+2" passes. The pattern is static so that it is
    // compiled once.
    static const std::regex plain("[0-9A-Za-z][0-9A-Za-z._+-]*");
    if (!std::regex_match(version, plain)) {
        throw PublishError(std::string(what) + " \"" + version
            + "\" is not a plain version name (letters, digits, '.', '_', '+', '-')");
    }
}

// Every regular file under folder, sorted by path. A path the launcher
// would refuse on Windows, or two paths that are one file there, would
// stop every player's update, so they are refused here.
std::vector<SourceFile> scanFolder(const fs::path& folder)
{
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        throw PublishError("no such folder: " + folder.string());
    }
    std::vector<SourceFile> files;
    std::map<std::string, std::string> byFoldedName;
    try {
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
            // symlink_status looks at the link itself and not at its target, so a link to a file
            // or to a folder fails the regular file test below. Folders are skipped, which means
            // an empty folder leaves no trace in the release.
            const fs::file_status status = it->symlink_status();
            if (fs::is_directory(status)) {
                continue;
            }
            if (!fs::is_regular_file(status)) {
                throw PublishError("not a regular file (links are not published): " + it->path().string());
            }
            SourceFile file;
            file.location = it->path();
            file.path = it->path().lexically_relative(folder).generic_string();
            file.executableBit = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
            // On Linux a backslash is an ordinary character in a file name, while Windows reads it
            // as a separator: "a\b" would be one file here and a file in a folder there.
            if (file.path.find('\\') != std::string::npos || !win_path::isSafeRelative(file.path)) {
                throw PublishError("the launcher cannot install a file named \"" + file.path + "\" on Windows");
            }
            // The lower-case path is the key and the original spelling the value, so the message
            // can show both names. "Data/Map.bin" and "data/map.bin" both fold to "data/map.bin",
            // and the second one is refused.
            const auto [clash, fresh] = byFoldedName.emplace(lowerAscii(file.path), file.path);
            if (!fresh) {
                throw PublishError("\"" + clash->second + "\" and \"" + file.path + "\" are the same file on Windows");
            }
            files.push_back(std::move(file));
        }
    } catch (const fs::filesystem_error& e) {
        // Only errors of the directory walk are translated here; the PublishErrors thrown inside
        // the loop pass through with their own message.
        throw PublishError(std::string("cannot list the folder: ") + e.what());
    }
    // Directory order differs between file systems. Sorting makes the manifest list the same
    // folder in the same order every time.
    std::sort(files.begin(), files.end(), [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
    return files;
}

Stored hashFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw PublishError("cannot open " + file.string());
    }
    Sha256 hash;
    Stored stored;
    std::vector<char> buffer(chunkSize);
    // The last read usually comes up short and sets the stream's end and fail bits, yet gcount
    // still tells how many bytes arrived, so they are added before the loop tests the stream. A
    // file of 2.5 MiB takes reads of 1, 1 and 0.5 MiB.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        hash.add(buffer.data(), got);
        stored.size += got;
    }
    // Reaching the end sets eof and fail but not bad, so bad marks a real read error. Without this
    // test a partly read file would be hashed as if it were complete.
    if (in.bad()) {
        throw PublishError("cannot read " + file.string());
    }
    stored.sha256 = hash.hex();
    return stored;
}

// blobs/<sha256> of the file, copied in unless already there. The copy is
// hashed as it is written, so a blob's name always matches its content.
Stored storeFileBlob(const fs::path& source, const fs::path& blobs, std::size_t& blobsWritten)
{
    // The file is read once to learn its name and a second time to copy it. Two files with equal
    // content get the same name, so the second finds the blob there and is not copied again.
    const Stored stored = hashFile(source);
    const fs::path target = blobs / stored.sha256;
    if (fs::exists(target)) {
        return stored;
    }
    std::ifstream in(source, std::ios::binary);
    if (!in) {
        throw PublishError("cannot open " + source.string());
    }
    AtomicFile out(target);
    Sha256 hash;
    std::vector<char> buffer(chunkSize);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        hash.add(buffer.data(), got);
        out.write(std::string_view(buffer.data(), got));
    }
    if (in.bad()) {
        throw PublishError("cannot read " + source.string());
    }
    // The source may have been written to between the two reads. The test stands before commit, so
    // content that does not fit the name is never committed under it.
    if (hash.hex() != stored.sha256) {
        throw PublishError(source.string() + " changed while it was being published");
    }
    out.commit();
    ++blobsWritten;
    return stored;
}

// The keys whose signature of an earlier release under the root is taken:
// this key alone, or with a key list every key it has ever listed.
struct Signers {
    std::vector<std::string> keys;

    // One matching key is enough. The signature is checked against each key in turn, and with no
    // keys at all nothing is accepted.
    bool signedIt(const std::string& bytes, const std::string& signature) const
    {
        return std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
            return ReleaseSignature::verify(QByteArrayView(bytes), QByteArrayView(signature), QByteArrayView(key));
        });
    }
};

std::string manifestName(const std::string& version)
{
    return version + ".json";
}

// The files of the previous release by path: from its signed manifest
// and the blobs under root, or from a folder.
std::map<std::string, PreviousFile> previousRelease(
    const std::string& previous, const fs::path& root, const Signers& signers)
{
    std::map<std::string, PreviousFile> files;
    const fs::path manifestFile = root / "manifests" / manifestName(previous);
    std::error_code error;
    // A version is tried before a folder, so if both exist under the same name the published
    // version is used. The name is matched first because it becomes part of a path: "../old" is
    // not looked up under manifests and can only be meant as a folder.
    if (std::regex_match(previous, std::regex("[0-9A-Za-z][0-9A-Za-z._+-]*"))
        && fs::is_regular_file(manifestFile, error)) {
        const std::string bytes = readWholeFile(manifestFile);
        const std::string signature = readWholeFile(manifestFile.string() + ".sig");
        // Deltas are built from what the previous manifest names: it must
        // be the one this key (or the key list) signed.
        if (!signers.signedIt(bytes, signature)) {
            throw PublishError("the signature of " + manifestFile.string() + " does not match this key");
        }
        Manifest manifest;
        try {
            manifest = Manifest::fromJson(parseJsonObject(bytes));
        } catch (const std::exception& e) {
            throw PublishError("cannot read " + manifestFile.string() + ": " + e.what());
        }
        for (const PatchFile& file : manifest.files) {
            // Whether the blob exists is not looked at here; makeDeltaEntry finds out when it
            // needs the file, and it also compares the content with this hash.
            files[file.path] = PreviousFile{root / "blobs" / file.sha256, file.sha256};
        }
        return files;
    }
    if (fs::is_directory(previous, error)) {
        // The old folder goes through the same scan as the new one, so a link or a name unfit for
        // Windows in it stops the publication too.
        for (SourceFile& file : scanFolder(previous)) {
            files[file.path] = PreviousFile{std::move(file.location), std::nullopt};
        }
        return files;
    }
    throw PublishError(
        "the previous release \"" + previous + "\" is neither a version under " + root.string() + " nor a folder");
}

// The sequence of the release "latest.json" names under root, plus one; 1
// when there is none yet or it has no sequence; never below the key list's
// floor for the channel. Its manifest must carry an accepted signature, like
// a previous release's.
std::int64_t nextSequence(const fs::path& root, const Signers& signers, std::int64_t floor)
{
    const fs::path latestFile = root / "latest.json";
    std::error_code error;
    if (!fs::is_regular_file(latestFile, error)) {
        // The first release gets 1, or the floor when that is higher: with a floor of 50 it gets
        // 50.
        return std::max<std::int64_t>(1, floor);
    }
    try {
        const std::string version = stringAt(parseJsonObject(readWholeFile(latestFile)), "version");
        const fs::path manifestFile = root / "manifests" / manifestName(version);
        const std::string bytes = readWholeFile(manifestFile);
        const std::string signature = readWholeFile(manifestFile.string() + ".sig");
        if (!signers.signedIt(bytes, signature)) {
            throw PublishError("the signature of " + manifestFile.string() + " does not match this key");
        }
        // If the current release has sequence 7, the next gets 8 with a floor of 0 and 20 with a
        // floor of 20. A manifest without a sequence counts as 0 and leads to 1.
        return std::max(Manifest::fromJson(parseJsonObject(bytes)).sequence.value_or(0) + 1, floor);
    } catch (const PublishError&) {
        // Passed on unchanged, so that a signature failure or a PublishError from reading a file
        // is not wrapped in the general message below.
        throw;
    } catch (const std::exception& e) {
        throw PublishError("cannot read the current release under " + root.string() + ": " + e.what());
    }
}

// A delta from the previous version of a file to the new one, stored as
// a blob, when the file changed and the delta is clearly smaller.
std::optional<Json> makeDeltaEntry(const PreviousFile& old, const Stored& now, const std::string& path,
    const fs::path& blobs, std::size_t& blobsWritten)
{
    // Both versions are held in memory at once to make a delta, so sizes are tested before
    // anything is read. Returning nullopt is not a failure: the manifest entry simply carries no
    // delta.
    if (now.size > largestDeltaFile) {
        return std::nullopt;
    }
    std::error_code error;
    const auto oldSize = fs::file_size(old.location, error);
    if (error) {
        throw PublishError("cannot read the previous version of " + path + " at " + old.location.string());
    }
    // With a hash from a manifest, an unchanged file is recognized here without reading it. For a
    // folder the hash is unknown and the comparison waits until the content has been hashed below.
    if (oldSize > largestDeltaFile || (old.sha256 && *old.sha256 == now.sha256)) {
        return std::nullopt;
    }
    const std::string oldBytes = readWholeFile(old.location);
    const std::string from = sha256Hex(oldBytes);
    // A damaged old blob would give a delta that starts from content no player has, so the hash is
    // computed again and not taken from the file name.
    if (old.sha256 && from != *old.sha256) {
        throw PublishError("blob " + old.location.string() + " does not match its name");
    }
    if (from == now.sha256) {
        return std::nullopt;
    }
    // Read from the blob and not from the source folder, so the delta leads to exactly the content
    // the manifest names, even if the source has been edited since.
    const std::string newBytes = readWholeFile(blobs / now.sha256);
    const std::string delta = makeDelta(oldBytes, newBytes);
    // Whole-number form of "at least 90 percent". For a file of 1000 bytes a delta of 899 is kept
    // (89900 < 90000) and one of 900 is dropped. An empty new file never gets a delta, since its
    // right side is 0. The size limit above keeps the products far from 64-bit overflow.
    if (delta.size() * 100 >= now.size * deltaPercentLimit) {
        return std::nullopt;
    }
    // Never publish a delta the launcher cannot turn back into the file.
    try {
        const QByteArray rebuilt
            = Delta::apply(QByteArrayView(oldBytes), QByteArrayView(delta), static_cast<std::int64_t>(now.size));
        if (QByteArrayView(rebuilt) != QByteArrayView(newBytes)) {
            // Thrown to reach the handler just below, so a wrong result and a delta that cannot be
            // applied are reported in the same way.
            throw FormatError("it rebuilds another file");
        }
    } catch (const FormatError& e) {
        throw PublishError("the delta made for " + path + " is unusable: " + e.what());
    }
    const std::string deltaSha = sha256Hex(delta);
    // Deltas share the blobs folder with whole files and are named the same way, so an identical
    // delta from an earlier run is reused. A new one is counted in blobsWritten as well.
    if (!fs::exists(blobs / deltaSha)) {
        writeFileAtomically(blobs / deltaSha, delta);
        ++blobsWritten;
    }
    Json entry = Json::object();
    // The hash of the content the delta starts from, which tells for which old file it is valid.
    entry["from"] = from;
    entry["sha256"] = deltaSha;
    entry["size"] = delta.size();
    return entry;
}

// Returns the program's path as the manifest spells it, which publishRelease relies on when it
// compares the path with each file to mark the executable.
std::string chooseExecutable(const PublishRequest& request, const std::vector<SourceFile>& files)
{
    if (request.executable) {
        std::string wanted = *request.executable;
        // Lets the operator type "bin\game.exe" for "bin/game.exe". Case still has to match,
        // because the comparison is with the exact paths of the scan.
        std::replace(wanted.begin(), wanted.end(), '\\', '/');
        const bool listed
            = std::any_of(files.begin(), files.end(), [&](const SourceFile& file) { return file.path == wanted; });
        if (!listed) {
            throw PublishError("the executable \"" + *request.executable + "\" is not a file of the release");
        }
        return wanted;
    }
    std::vector<std::string> programs;
    for (const SourceFile& file : files) {
        const std::string lower = lowerAscii(file.path);
        // The ending is tested in lower case, so "Game.EXE" counts. A folder with two such files,
        // or with none as is usual for Linux programs, needs --executable.
        if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".exe") == 0) {
            programs.push_back(file.path);
        }
    }
    if (programs.size() != 1) {
        throw PublishError(
            "name the program to start with --executable (" + std::to_string(programs.size()) + " files end in .exe)");
    }
    return programs.front();
}

// The text is built once and the same string is then signed and written. Serializing a second time
// for the file would risk bytes that the signature does not cover.
std::string jsonText(const Json& value)
{
    try {
        return value.dump(2) + "\n";
    } catch (const Json::exception& e) {
        // Only a file name that is not UTF-8 gets here.
        throw PublishError(std::string("cannot write the manifest: ") + e.what());
    }
}

// A launcher that trusts the list would refuse what this key signs.
void checkListed(const SignedKeyList& keyList, const std::string& key, const std::string& channel)
{
    const std::int64_t now
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // The age of the list comes first, since with an expired list no key would help and the
    // operator needs "renew", not another key. The same moment is used for the list and for the
    // key's own expiry.
    if (!keyList.list.isFreshAt(now)) {
        throw PublishError("key list version " + std::to_string(keyList.list.version)
            + " is past its expiry (or names none), so every launcher would refuse the release; renew it with "
              "`quenrith-publish keys renew` first");
    }
    const auto& keys = keyList.list.releaseKeys;
    // Keys are compared as Base64 text. A key can stand in more than one entry; a single entry
    // that allows the channel now is enough.
    const bool allowed = std::any_of(keys.begin(), keys.end(),
        [&](const ListedReleaseKey& listed) { return listed.key == key && listed.allows(channel, now); });
    if (!allowed) {
        throw PublishError("key list version " + std::to_string(keyList.list.version) + " does not allow the key " + key
            + " to sign " + channel + " releases (not listed, revoked, expired or for other channels)");
    }
}

} // namespace

PublishSummary publishRelease(const PublishRequest& request)
{
    if (request.channel != "game" && request.channel != "launcher") {
        throw PublishError("the channel must be \"game\" or \"launcher\", not \"" + request.channel + "\"");
    }
    if (request.platform != "windows" && request.platform != "linux") {
        throw PublishError("the platform must be \"windows\" or \"linux\", not \"" + request.platform + "\"");
    }
    checkVersionName(request.version, "the version");
    const fs::path manifests = request.root / "manifests";
    const fs::path blobs = request.root / "blobs";
    const fs::path manifestFile = manifests / manifestName(request.version);
    // A client may be halfway through a published version: its manifest and
    // signature are never replaced.
    if (fs::exists(manifestFile)) {
        throw PublishError("version " + request.version + " is already published (" + manifestFile.string() + ")");
    }
    // From here to the creation of the folders things are only read, so a bad key, folder or
    // earlier release is reported with the root still untouched.
    const SigningKey key = SigningKey::load(request.keyFile);
    const std::vector<SourceFile> files = scanFolder(request.folder);
    const std::string executable = chooseExecutable(request, files);
    const std::optional<SignedKeyList> keyList = currentKeyList(request.root);
    // Without a key list, earlier releases must have been signed by this very key. Publishing with
    // a different key under the same root then stops at the signature of the current release.
    Signers signers{{key.publicKeyBase64()}};
    std::int64_t floor = 0;
    if (keyList) {
        checkListed(*keyList, key.publicKeyBase64(), request.channel);
        // Two different rules: the signing key must be allowed now, while earlier releases may
        // carry the signature of any key ever listed. Otherwise revoking a key would block every
        // later publication, because nextSequence could no longer accept the release that key
        // signed.
        signers.keys = everListedReleaseKeys(request.root);
        const auto found = keyList->list.sequenceFloor.find(request.channel);
        floor = found == keyList->list.sequenceFloor.end() ? 0 : found->second;
    }
    const std::int64_t sequence = nextSequence(request.root, signers, floor);
    std::map<std::string, PreviousFile> previous;
    if (request.previous) {
        previous = previousRelease(*request.previous, request.root, signers);
    }

    std::error_code error;
    fs::create_directories(blobs, error);
    // The second call would clear the error of the first, so it is made only when the first
    // succeeded; one test afterwards then covers both.
    if (!error) {
        fs::create_directories(manifests, error);
    }
    if (error) {
        throw PublishError("cannot create folders under " + request.root.string() + ": " + error.message());
    }

    PublishSummary summary;
    Json entries = Json::array();
    for (const SourceFile& file : files) {
        const Stored stored = storeFileBlob(file.location, blobs, summary.blobsWritten);
        Json entry = Json::object();
        entry["path"] = file.path;
        entry["size"] = stored.size;
        entry["sha256"] = stored.sha256;
        // The chosen program is marked even when its owner-execute bit is not set, so it can be
        // started after installation. Other files are marked only if they have the bit, and the
        // field is left out where it does not apply.
        if (file.executableBit || file.path == executable) {
            entry["executable"] = true;
        }
        // Files are matched by exact path, so a renamed or moved file counts as new and gets no
        // delta. Without a previous release the map is empty and no file matches.
        if (const auto old = previous.find(file.path); old != previous.end()) {
            if (auto delta = makeDeltaEntry(old->second, stored, file.path, blobs, summary.blobsWritten)) {
                entry["delta"] = std::move(*delta);
                ++summary.deltas;
            }
        }
        entries.push_back(std::move(entry));
        ++summary.files;
        // Counts every path, unlike the blobs: two files of 100 bytes with equal content add 200
        // bytes here but at most one new blob.
        summary.bytes += stored.size;
    }

    Json manifest = Json::object();
    manifest["version"] = request.version;
    manifest["sequence"] = sequence;
    manifest["channel"] = request.channel;
    manifest["platform"] = request.platform;
    manifest["executable"] = executable;
    manifest["files"] = std::move(entries);
    const std::string manifestText = jsonText(manifest);
    const std::string signature = key.sign(manifestText) + "\n";
    // The signature is checked together with its line break, exactly as it is written to the .sig
    // file, and against the public key of the key that made it. This comes before the manifest is
    // written, so a failed check leaves the version name free.
    if (!ReleaseSignature::verify(
            QByteArrayView(manifestText), QByteArrayView(signature), QByteArrayView(key.publicKeyBase64()))) {
        throw PublishError("the new signature does not verify; nothing was published");
    }

    // On the next run nextSequence follows latest.json to this manifest and its signature, so both
    // must exist before latest.json names the version. If a write here fails, the exception leaves
    // latest.json pointing at the release before.
    writeFileAtomically(manifestFile, manifestText);
    writeFileAtomically(manifestFile.string() + ".sig", signature);
    Json latest = Json::object();
    latest["version"] = request.version;
    writeFileAtomically(request.root / "latest.json", jsonText(latest));
    return summary;
}

} // namespace quenrith::publish
