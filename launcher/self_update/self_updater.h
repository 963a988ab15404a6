#pragma once

#include "patch/manifest.h"
#include "patch/patcher.h"
#include "self_update/launcher_version.h"
#include "self_update/self_update_exception.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

// Replaces the running launcher's own files with a newer signed release.
//
// The release is downloaded with the game's patcher into a staging folder,
// then copied over the launcher's files one by one in the manifest's order;
// each replaced file is kept beside itself with ".old" appended. A copy that
// fails half-way puts the replaced files back. After the last file a marker
// file names the version put in place, so that a replacement that did not
// take effect is not tried again and again. The next start's cleanUp removes
// the staging folder and the backups.
//
// Interrupted installs: install keeps a journal beside the marker while it
// changes the launcher folder. cleanUp first rolls back an install that a
// crash or a kill left unfinished (backups renamed back, added files
// deleted), so the folder always holds one whole release.
//
// One SelfUpdater serves one update check and is closed when the check ends.
// Runs on the thread of the event loop; file work runs in background workers,
// one step at a time.
namespace quenrith {

class LauncherPlatform;

class SelfUpdater {
public:
    using OnChecking = Patcher::OnChecking;
    using OnFile = Patcher::OnFile;
    using OnProgress = Patcher::OnProgress;

    // What the launcher itself never changes; tests and tools set them.
    struct Options {
        // The program that restart starts. Empty: the running program, links
        // resolved.
        std::filesystem::path program;
        // Starts restart's process. Null: LauncherPlatform::current().
        const LauncherPlatform* platform = nullptr;
        // Checks launcher manifests. Empty: the release key built into the
        // launcher.
        Patcher::SignatureCheck checkSignature;
        // Set: launcher releases are checked against the signed key list
        // under the build's root keys instead (Patcher::Options::trust).
        std::shared_ptr<const ReleaseTrust> trust;
        // Response and inactivity time-out of the download's requests.
        std::chrono::milliseconds timeout = Patcher::defaultTimeout;
    };

    // marker: "launcher_update.txt" in the launcher's home folder.
    // releases: the launcher releases address, ending in "/".
    // launcherFolder: the folder whose files are replaced.
    // stagingFolder: "LauncherUpdate" in the launcher's home folder.
    SelfUpdater(std::filesystem::path marker, QUrl releases, std::filesystem::path launcherFolder,
        std::filesystem::path stagingFolder);
    SelfUpdater(std::filesystem::path marker, QUrl releases, std::filesystem::path launcherFolder,
        std::filesystem::path stagingFolder, Options options);
    ~SelfUpdater();
    SelfUpdater(const SelfUpdater&) = delete;
    SelfUpdater& operator=(const SelfUpdater&) = delete;

    // The release record "latest.json" under the releases address.
    // PatchException(unavailable) for a status other than 200; NetworkError
    // when the server can't be reached; FormatError for a body that is not
    // JSON; DataError for JSON of the wrong shape.
    QCoro::Task<LauncherRelease> latest();

    // At start-up, before anything else: rolls back an unfinished install,
    // removes the staging folder (failures ignored) and, when canReplace
    // answers true, deletes every file ending in ".old" under the launcher
    // folder (failures on one file ignored). FileSystemError when the
    // launcher folder can't be listed.
    QCoro::Task<void> cleanUp();

    // True when the marker exists and holds exactly version, white space
    // around it ignored. FileSystemError when an existing marker can't be
    // read.
    QCoro::Task<bool> hasTried(QString version);

    // Whether this launcher may replace its own files. Always true on
    // Windows; elsewhere true only when the launcher folder and everything
    // in it are writable by the current user.
    QCoro::Task<bool> canReplace();

    // Fills the staging folder with release `version`, each file checked
    // against its hash, and answers its manifest. PatchException(unsigned)
    // when the newest release is no longer `version`; the patcher's failures
    // unchanged. The launcher folder is not touched.
    QCoro::Task<Manifest> download(QString version, OnChecking onChecking, OnFile onFile, OnProgress onProgress);

    // Copies the staged files of manifest over the launcher's files, then
    // writes the marker. On a file-system failure the replaced files are put
    // back and SelfUpdateException is raised; on a path outside the launcher
    // folder, the same after PatchException(unsafePath). A failure of that
    // undo, or of writing the marker, reaches the caller as it is.
    QCoro::Task<void> install(Manifest manifest);

    // Starts the launcher's program again, detached, without arguments.
    // ProcessStartError when it can't be started.
    QCoro::Task<void> restart();

    // Holds the downloads of the release to limit, shared with the
    // launcher's other downloads (HttpClient::shareSpeedLimit).
    void shareSpeedLimit(std::shared_ptr<SpeedLimit> limit);

    // Closes the HTTP client; running requests fail. Not used afterwards.
    void close();

    // The program restart starts.
    std::filesystem::path program() const;

private:
    QCoro::Task<void> _undo(std::vector<std::filesystem::path> written, std::vector<std::filesystem::path> backedUp);
    // Puts back the release that an interrupted install was replacing.
    // False when a journal is left that could not be rolled back: the
    // backups are still needed then.
    QCoro::Task<bool> _rollBackUnfinished();
    std::filesystem::path _journalFile() const;

    const std::filesystem::path _marker;
    const QUrl _releases;
    const std::filesystem::path _ownFolder;
    const std::filesystem::path _stagingFolder;
    const Options _options;
    std::unique_ptr<HttpClient> _http;
};

} // namespace quenrith
