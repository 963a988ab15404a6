#pragma once

#include "patch/checked_folders.h"
#include "patch/completion.h"
#include "patch/file_placement.h"
#include "patch/install_index.h"
#include "patch/key_list_trust.h"
#include "patch/manifest.h"
#include "patch/patch_failure.h"
#include "patch/update_plan.h"
#include "platform/launcher_config.h"
#include "support/http_client.h"
#include "support/json.h"
#include "support/lifetime.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

// The patcher: brings one install folder to the newest signed release of one
// channel. latest() finds and checks the release, plan() compares it with the
// folder, apply() fetches what changed (as deltas where possible), removes
// what the release no longer has and rewrites the install index.
//
// Failures the player must see are PatchException; file-system errors are
// FileSystemError; the token source's own failure propagates unchanged. Every
// path from a manifest or an index is checked to stay strictly inside the
// folder (win_path::resolveInside) before a file is touched, and nothing is
// written, renamed over or deleted through a link inside the folder
// (install_files): a link in place of a released file is replaced as a link,
// a link in place of a folder on the way refuses the update with
// PatchException(unsafePath).
//
// Runs on the thread of the event loop; hashing, JSON, delta and disk work run
// in background workers (a download of up to 64 KiB is hashed as it arrives,
// which costs less than the hand-off). A Patcher serves one update and is
// then closed.
//
// It may be closed or destroyed at any moment, also while an operation runs:
// the operation then fails with PatchException(unavailable) when it next
// wakes, without touching the patcher again, and starts no further request
// to the server.
namespace quenrith {

class Patcher {
    // First, so that the client it holds exists before `client` points to it.
    std::unique_ptr<HttpClient> ownClient_;

public:
    using TokenSource = std::function<QCoro::Task<QString>()>;
    // (manifest bytes as served, signature file text) -> valid
    using SignatureCheck = std::function<bool(QByteArray, QString)>;
    using OnChecking = std::function<void()>;
    using OnFile = std::function<void(int number, int count)>;
    using OnProgress = std::function<void(std::int64_t done, std::int64_t total)>;
    using OnBytes = std::function<void(std::int64_t received)>;
    // Bytes the user may still write on the disk of a folder, or nothing when
    // that can't be told. Called on a background worker.
    using FreeSpace = std::function<std::optional<std::int64_t>(std::filesystem::path)>;

    static constexpr std::chrono::milliseconds defaultTimeout{30'000};

    struct Options {
        QString channel = QStringLiteral("game");
        // The platform a manifest must name: this build's unless given.
        QString platform = releasePlatform();
        int downloadsAtOnce = 1;
        // Empty: the release signature check with the key built into the launcher.
        SignatureCheck checkSignature = {};
        // Set: releases are checked against the signed key list ("keys.json"
        // beside "latest.json") under these root keys instead, and
        // checkSignature is not used.
        std::shared_ptr<const ReleaseTrust> trust = {};
        // Response and inactivity time-out of blob downloads, and inactivity
        // time-out of "latest.json", the manifest and its signature.
        std::chrono::milliseconds timeout = defaultTimeout;
        // Empty: the disk's own answer (freeSpaceOf).
        FreeSpace freeSpace = {};
    };

    // base: the patch server's base address, ending in "/". client: borrowed
    // and never closed here; when null the patcher makes and owns one.
    Patcher(QUrl base, HttpClient* client, std::filesystem::path folder, TokenSource token, Options options);
    Patcher(QUrl base, HttpClient* client, std::filesystem::path folder, TokenSource token);
    ~Patcher();
    Patcher(const Patcher&) = delete;
    Patcher& operator=(const Patcher&) = delete;

    // Stops the running operations and closes the HTTP client when the
    // patcher made it; a borrowed client stays open.
    void close();

    // The newest release of the channel, its signature checked before it is
    // parsed. PatchException: unauthorised (401), unavailable (unreachable,
    // silent for `timeout`, another status, or a reply longer than its cap:
    // 64 KiB for "latest.json", 64 MiB for a manifest, 4 KiB for a
    // signature), unsigned (no or a bad signature, a signed manifest for
    // another channel, platform or version, or one below the key list's
    // sequence floor), corrupt (a bad file entry).
    // FormatError for text that is not JSON, DataError for JSON of the wrong
    // shape. With a trust, the key list is brought up to date first (see
    // key_list_trust.h); a list that does not verify, or is older than the
    // trusted one or the one the installed release came with, is unsigned
    // and leaves the trusted one as it was; a newest list past its expiry is
    // keysUnconfirmed. The manifest then carries the list it was accepted
    // under (Manifest::keyList), which the install index keeps.
    // olderRelease: a release older (by "sequence") than the one the index
    // names; the installed game is then still what installed() fetches.
    // Each PatchException says in its text why, for engineers.
    QCoro::Task<Manifest> latest();

    // The version "latest.json" names, unchecked: one small request, to tell
    // whether latest() could give anything new. Its failures are those of
    // latest() before the manifest.
    QCoro::Task<std::string> latestVersion();

    // The installed release: the manifest of the version the folder's index
    // names, fetched from the server and checked as latest() checks the
    // newest (signature, channel, platform and version). For a folder whose
    // server offers only an older release, so the game there stays
    // playable. PatchException(olderRelease) when the index names no version;
    // otherwise the failures of latest().
    QCoro::Task<Manifest> installed();

    // How plan() tells that a present file of the release's size is current.
    enum class FileCheck {
        trustIndex, // the index vouches for it when its hash and modification time match
        hashEverything, // it is always hashed: a repair that trusts nothing
    };

    // Compares the folder with a manifest. A file whose size, indexed hash and
    // modification time match is current without being read (unless check is
    // hashEverything); any other file present is hashed; a link in place of a
    // file is never current.
    // PatchException(unsafePath) for a manifest path or a delta base from the
    // index that leaves the folder, or for a folder on the way that is a link;
    // PatchException(corrupt) for a manifest that names one file twice under
    // Windows rules, names the index, or names another file's partial file
    // (checkReleaseNames). Nothing is written, except the index when every
    // file is current but some had to be hashed because the index was
    // missing, unreadable or behind (apply would never run to write it); a
    // failure to write it then is ignored.
    QCoro::Task<UpdatePlan> plan(Manifest manifest, FileCheck check = FileCheck::trustIndex);

    // Carries out a plan: every changed file is fetched (from its delta where
    // planned, falling back to the whole file) and put in place only once its
    // hash matches; files that are delta bases are fetched last. Then stale
    // files are deleted (except those that are the same file on disk as a
    // released one) and the index is rewritten. On failure files already
    // put in place stay, and the previous index stays.
    //
    // Before the first byte is fetched, what interrupted downloads left in
    // the folder is removed, except the partial files it goes on from
    // (removeLeftovers); then the folder must take a new file and its disk
    // must have room for the update (spaceNeeded, kept bytes counted as
    // present):
    // PatchException(notWritable) or PatchException(noSpace) with the bytes
    // missing. A full disk, a read-only medium or a folder the user may not
    // write met later fails the same way (noSpace with the bytes still
    // missing for the files not yet in place, at least 1) instead of as a
    // FileSystemError; no partial file is left.
    QCoro::Task<void> apply(UpdatePlan plan, OnChecking onChecking, OnFile onFile, OnProgress onProgress);

    // Removes what interrupted downloads left in folder: the partial files
    // kept for later attempts with their records, the partial files of the
    // files of released, and the index's new file of a cut write; never a
    // file of released (download_leftovers.h). For a folder that apply does
    // not run on: one found current by plan, one the player leaves (released
    // empty). apply does the same itself before its room check, keeping only
    // what its downloads go on from. Never fails; what cannot be removed is
    // left for the next time.
    static QCoro::Task<void> removeLeftovers(std::filesystem::path folder, std::vector<PatchFile> released);

    // Whether the manifest's executable exists in folder with the manifest's
    // hash (always hashed). PatchException(unsafePath) when the executable is
    // not one of the files or not a safe path.
    static QCoro::Task<bool> isExecutableIntact(Manifest manifest, std::filesystem::path folder);

    const QUrl base;
    const bool ownsClient;
    HttpClient* const client;
    const std::filesystem::path folder;
    const TokenSource token;
    const QString channel;
    const QString platform;
    const SignatureCheck checkSignature;
    const std::shared_ptr<const ReleaseTrust> trust;
    const std::chrono::milliseconds timeout;
    const int downloadsAtOnce;
    const FreeSpace freeSpace;

private:
    friend struct PatcherProbe; // tests reach the download engine directly
    struct ApplyState;
    using FetchRoutine = std::function<QCoro::Task<void>(PatchFile)>;

    // Requests.
    QUrl _url(const QString& path) const;
    QCoro::Task<HttpHeaders> _headers();
    QCoro::Task<Json> _getJson();
    QCoro::Task<QByteArray> _getBytes(
        QString path, qint64 maxBytes, std::optional<PatchFailure> missing = std::nullopt);
    static QCoro::Task<Json> _decodeInBackground(QByteArray bytes);
    static QCoro::Task<Manifest> _readManifestInBackground(QByteArray bytes);
    // A release by its version: the signed manifest, checked, the trusted
    // keys it was checked with and the install index read for them (when
    // there is a trust).
    struct SignedRelease {
        Manifest manifest;
        std::optional<ReleaseTrust::State> keys;
        std::optional<InstallIndex> installed;
    };
    QCoro::Task<SignedRelease> _signedRelease(Json version);
    // The trusted key list, after walking to the one the server names, which
    // must not be older than the one the installed release came with.
    QCoro::Task<ReleaseTrust::State> _trustedKeys(std::optional<KeyListMark> installedUnder);
    // Saves the trusted state; a file-system failure is logged, not raised.
    QCoro::Task<void> _keepTrust(ReleaseTrust::State state);

    // Index and plan.
    std::filesystem::path _indexFile() const;
    QCoro::Task<InstallIndex> _readIndex();
    // Paths of files just put in place, with the modification time seen
    // then (nothing when it was not read).
    using PlacedFiles = std::unordered_map<std::string, std::optional<std::int64_t>>;
    // Writes the index of the files in place. seenTimes holds, for each file
    // of the manifest, the modification time it was seen with when placed,
    // if any (or is empty): only the others are looked at.
    QCoro::Task<void> _writeIndex(Manifest manifest, std::vector<std::optional<std::int64_t>> seenTimes = {});
    // _writeIndex after a plan that found every file current without an
    // index to vouch for them; a failure to write is dropped.
    QCoro::Task<void> _rewriteLostIndex(Manifest manifest);
    static QCoro::Task<void> _saveInBackground(std::filesystem::path path, std::string json);
    std::filesystem::path _localPath(const std::string& path) const;
    static QCoro::Task<std::string> _hashInBackground(std::filesystem::path path);

    // Download engine.
    // What the downloads of one apply share: each folder on the way checked
    // once, and small files put in place in batches behind the downloads.
    struct Downloads {
        std::shared_ptr<CheckedFolders> folders;
        std::shared_ptr<FilePlacement> placement;
    };
    Downloads _newDownloads(FilePlacement::OnPlaced onPlaced) const;
    // True when the file is in place; false when it is queued on
    // downloads.placement, checked and waiting to be written.
    QCoro::Task<bool> _download(PatchFile file, OnBytes onBytes, OnChecking onChecking, Downloads downloads);
    QCoro::Task<bool> _downloadOnce(PatchFile file, OnBytes onBytes, OnChecking onChecking, Downloads downloads);
    QCoro::Task<bool> _receiveSmall(PatchFile file, std::unique_ptr<HttpStream> stream, std::filesystem::path target,
        OnBytes onBytes, OnChecking onChecking, Downloads downloads, bool freshFolder);
    QCoro::Task<std::optional<QByteArray>> _getLimited(QString path, std::int64_t limit, OnBytes onBytes);
    QCoro::Task<void> _fetchAll(std::vector<PatchFile> files, FetchRoutine routine, int workers);
    template <typename T> QCoro::Task<T> _oneAtATime(std::function<QCoro::Task<T>()> action);
    static void _markExecutable(const PatchFile& file, const std::filesystem::path& partial);

    // Applying.
    QCoro::Task<void> _applyAll(std::shared_ptr<ApplyState> state, std::vector<std::filesystem::path> staleLocations);
    QCoro::Task<void> _checkRoom(std::shared_ptr<ApplyState> state);
    QCoro::Task<std::int64_t> _bytesMissing(std::shared_ptr<ApplyState> state);
    QCoro::Task<void> _fetchOne(std::shared_ptr<ApplyState> state, PatchFile file);
    // _fetchAll, then waits for the small files still being placed.
    QCoro::Task<void> _fetchAndPlace(
        std::shared_ptr<ApplyState> state, std::vector<PatchFile> files, FetchRoutine fetch, int workers);
    QCoro::Task<bool> _patch(PatchFile file, std::string basePath, OnBytes onBytes, OnChecking onChecking);
    static QCoro::Task<bool> _applyInBackground(std::filesystem::path base, QByteArray delta, std::string deltaSha256,
        std::filesystem::path partial, std::int64_t size, std::string sha256);

    // Ends a coroutine that woke after close() or the patcher's end.
    static void stopIfClosed(const Lifetime::Watch& life);

    // End of the last action queued on _oneAtATime; starts completed.
    std::shared_ptr<Completion> lockTail;
    Lifetime life_;
};

template <typename T> QCoro::Task<T> Patcher::_oneAtATime(std::function<QCoro::Task<T>()> action)
{
    auto mine = std::make_shared<Completion>();
    const std::shared_ptr<Completion> previous = std::exchange(lockTail, mine);
    co_await previous->done();
    // Completed however the action ends, so the next one always runs.
    struct Release {
        std::shared_ptr<Completion> completion;
        ~Release() { completion->complete(); }
    } release{mine};
    if constexpr (std::is_void_v<T>) {
        co_await action();
    } else {
        co_return co_await action();
    }
}

} // namespace quenrith
