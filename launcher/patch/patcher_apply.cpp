#include "patch/delta.h"
#include "patch/disk_space.h"
#include "patch/download_leftovers.h"
#include "patch/file_stat.h"
#include "patch/install_files.h"
#include "patch/install_scan.h"
#include "patch/partial_file.h"
#include "patch/patcher.h"
#include "platform/win_path.h"
#include "support/background.h"
#include "support/errors.h"
#include "support/sha256.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

namespace quenrith {

namespace {

[[noreturn]] void failWith(const char* what, const std::filesystem::path& path, const std::error_code& error)
{
    throw FileSystemError(std::string(what) + " " + path.string() + ": " + error.message(), error);
}

void createFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        failWith("Cannot create the folder", folder, error);
    }
}

// Deletes the stale files. A stale path that names the same file on disk as
// a path of the new release (as "Ü.pak" and "ü.pak" do where names
// ignore case) is kept: deleting it would delete the file just put in place.
// Names are compared by what they name, not by their text. A folder of the
// same name is left alone; a link is deleted as a link; a link on the way
// refuses the deletion (PatchException(unsafePath)), as it would delete
// outside the folder.
void deleteStale(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& stale,
    const std::vector<std::filesystem::path>& released)
{
    std::vector<install_files::FileIdentity> keep;
    keep.reserve(released.size());
    for (const std::filesystem::path& location : released) {
        if (auto identity = install_files::fileIdentity(location)) {
            keep.push_back(*identity);
        }
    }
    for (const std::filesystem::path& location : stale) {
        install_files::checkFoldersOnTheWay(folder, location, false);
        const auto identity = install_files::fileIdentity(location);
        if (!identity || std::find(keep.begin(), keep.end(), *identity) != keep.end()) {
            continue;
        }
        install_files::removeFileOrLink(location);
    }
}

} // namespace

// Progress of one apply call, shared by its fetches; only touched on the
// event loop's thread.
struct Patcher::ApplyState {
    UpdatePlan plan;
    OnChecking onChecking;
    OnFile onFile;
    OnProgress onProgress;
    std::int64_t done = 0;
    std::int64_t total = 0;
    int count = 0;
    int finished = 0;
    PlacedFiles placed; // the changed files in place
    Downloads downloads;
};

QCoro::Task<void> Patcher::apply(UpdatePlan plan, OnChecking onChecking, OnFile onFile, OnProgress onProgress)
{
    // Every path the plan names is checked before anything is written
    // (checked only: the locations are made when they are needed).
    const auto check = [](const std::string& path) {
        if (!win_path::isSafeRelative(path)) {
            throw PatchException(PatchFailure::unsafePath);
        }
    };
    for (const PatchFile& file : plan.manifest.files) {
        check(file.path);
    }
    for (const PatchFile& file : plan.changed) {
        check(file.path);
    }
    std::vector<std::filesystem::path> staleLocations;
    for (const std::string& path : plan.stale) {
        staleLocations.push_back(_localPath(path));
    }

    auto state = std::make_shared<ApplyState>();
    state->total = plan.downloadBytes();
    state->count = static_cast<int>(plan.changed.size());
    state->onChecking = std::move(onChecking);
    state->onFile = std::move(onFile);
    state->onProgress = std::move(onProgress);
    state->plan = std::move(plan);
    // Weak: the state owns the placement, which must not own it back.
    state->downloads = _newDownloads(
        [weakState = std::weak_ptr<ApplyState>(state)](const PatchFile& file, std::optional<std::int64_t> modifiedMs) {
            if (const std::shared_ptr<ApplyState> placedState = weakState.lock()) {
                placedState->placed.insert_or_assign(file.path, modifiedMs);
            }
        });

    // A disk the player can mend (full, read-only, not the user's to write)
    // is told as such, with the room still missing, rather than as an
    // unreachable server.
    const Lifetime::Watch life = life_.watch();
    std::optional<FileSystemError> diskFailure;
    try {
        QCoro::Task<void> applying = _applyAll(state, std::move(staleLocations));
        co_await std::move(applying);
    } catch (const FileSystemError& failure) {
        if (!diskFailureOf(failure.code())) {
            throw;
        }
        diskFailure = failure;
    }
    if (!diskFailure) {
        co_return;
    }
    stopIfClosed(life);
    const PatchFailure kind = *diskFailureOf(diskFailure->code());
    if (kind == PatchFailure::notWritable) {
        throw PatchException(kind, 0, diskFailure->what());
    }
    std::int64_t missing = 0;
    try {
        QCoro::Task<std::int64_t> measuring = _bytesMissing(state);
        missing = co_await std::move(measuring);
    } catch (const FileSystemError&) {
        // The disk is full all the same; the figure is only the least.
    } catch (const PatchException&) {
        // A link on the way to a file still to write (refused when it is
        // written) or a close: the same.
    }
    throw PatchException(kind, std::max<std::int64_t>(missing, 1), diskFailure->what());
}

QCoro::Task<void> Patcher::_applyAll(
    std::shared_ptr<ApplyState> state, std::vector<std::filesystem::path> staleLocations)
{
    const Lifetime::Watch life = life_.watch();
    createFolder(folder);
    {
        // Before the room is measured, so that what they held counts as free.
        auto clear = [folder = folder, released = state->plan.manifest.files, pending = state->plan.changed] {
            removeDownloadLeftovers(folder, released, pending);
        };
        co_await runInBackground(std::move(clear));
        stopIfClosed(life);
    }
    QCoro::Task<void> checking = _checkRoom(state);
    co_await std::move(checking);
    stopIfClosed(life);
    state->onProgress(0, state->total);

    std::unordered_set<std::string> bases;
    for (const auto& [path, base] : state->plan.sources.entries()) {
        if (path != base) {
            bases.insert(base);
        }
    }
    std::vector<PatchFile> first;
    std::vector<PatchFile> second;
    for (const PatchFile& file : state->plan.changed) {
        (bases.contains(file.path) ? second : first).push_back(file);
    }
    // Called by the workers between fetches, so it checks first.
    const FetchRoutine fetch = [this, state, life](PatchFile file) {
        stopIfClosed(life);
        return _fetchOne(state, std::move(file));
    };
    // Delta bases keep their old content until every delta made from them
    // has been applied.
    co_await _fetchAndPlace(state, std::move(first), fetch, downloadsAtOnce);
    stopIfClosed(life);
    co_await _fetchAndPlace(state, std::move(second), fetch, 1);
    stopIfClosed(life);

    if (!staleLocations.empty()) {
        std::vector<std::filesystem::path> released;
        released.reserve(state->plan.manifest.files.size());
        for (const PatchFile& file : state->plan.manifest.files) {
            released.push_back(_localPath(file.path));
        }
        auto job = [folder = folder, stale = std::move(staleLocations), released = std::move(released)] {
            deleteStale(folder, stale, released);
        };
        co_await runInBackground(std::move(job));
        stopIfClosed(life);
    }
    std::vector<std::optional<std::int64_t>> seenTimes;
    seenTimes.reserve(state->plan.manifest.files.size());
    for (const PatchFile& file : state->plan.manifest.files) {
        const auto placed = state->placed.find(file.path);
        seenTimes.push_back(placed != state->placed.end() ? placed->second : std::nullopt);
    }
    co_await _writeIndex(state->plan.manifest, std::move(seenTimes));
}

QCoro::Task<void> Patcher::_fetchAndPlace(
    std::shared_ptr<ApplyState> state, std::vector<PatchFile> files, FetchRoutine fetch, int workers)
{
    std::exception_ptr failure;
    try {
        co_await _fetchAll(std::move(files), std::move(fetch), workers);
    } catch (...) {
        failure = std::current_exception();
    }
    // Also after a failure: no file may still be written when the update
    // goes on or ends. The first failure is the one told.
    try {
        co_await state->downloads.placement->drain();
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> Patcher::_fetchOne(std::shared_ptr<ApplyState> state, PatchFile file)
{
    state->onFile(std::min(state->finished + 1, state->count), state->count);
    auto counted = std::make_shared<std::int64_t>(0);
    // Always given the file's bytes so far in the current attempt, so an
    // attempt that starts over takes its bytes back out of done.
    const OnBytes onBytes = [state, counted](std::int64_t received) {
        if (received == *counted && received != 0) {
            return;
        }
        state->done += received - *counted;
        *counted = received;
        state->onProgress(state->done, state->total);
    };
    const OnChecking onChecking = [state] { state->onChecking(); };
    const Lifetime::Watch life = life_.watch();

    if (const std::string* base = state->plan.sources.find(file.path)) {
        const std::string basePath = *base;
        const bool patched = co_await _patch(file, basePath, onBytes, onChecking);
        stopIfClosed(life);
        if (patched) {
            onBytes(state->plan.bytesFor(file));
            ++state->finished;
            state->placed.try_emplace(file.path);
            co_return;
        }
        // The delta's bytes stay counted; total grows by them and by what the
        // whole file costs beyond the delta.
        state->total += file.size - state->plan.bytesFor(file) + *counted;
        *counted = 0;
        state->onProgress(state->done, state->total);
    }
    QCoro::Task<bool> downloading = _download(file, onBytes, onChecking, state->downloads);
    const bool inPlace = co_await std::move(downloading);
    onBytes(file.size);
    ++state->finished;
    // A file still queued is counted in place by the placement.
    if (inPlace) {
        state->placed.try_emplace(file.path);
    }
}

QCoro::Task<std::int64_t> Patcher::_bytesMissing(std::shared_ptr<ApplyState> state)
{
    // What the files still to write need on the disk, against what it has
    // free: the shortfall in bytes, 0 when they fit or the free space can't
    // be told. A file already there is replaced, so its bytes come back.
    std::int64_t pathBytes = 0;
    for (const PatchFile& file : state->plan.manifest.files) {
        pathBytes += static_cast<std::int64_t>(file.path.size());
    }
    auto toWrite = std::make_shared<std::vector<PatchFile>>();
    toWrite->reserve(state->plan.changed.size() - std::min(state->plan.changed.size(), state->placed.size()));
    for (const PatchFile& file : state->plan.changed) {
        if (!state->placed.contains(file.path)) {
            toWrite->push_back(file);
        }
    }
    const Lifetime::Watch life = life_.watch();
    const std::vector<std::optional<FileStat>> stats = co_await statInstalledFiles(folder, toWrite);
    stopIfClosed(life);
    // The bytes their downloads go on from are on the disk already.
    auto measureKept = [folder = folder, toWrite] {
        std::vector<std::int64_t> kept;
        kept.reserve(toWrite->size());
        for (const PatchFile& file : *toWrite) {
            const std::optional<std::filesystem::path> location = win_path::resolveInside(folder, file.path);
            kept.push_back(location ? PartialFile::keptOf(PartialFile::of(*location), file.sha256, file.size) : 0);
        }
        return kept;
    };
    const std::vector<std::int64_t> kept = co_await runInBackground(std::move(measureKept));
    stopIfClosed(life);
    std::vector<FileToWrite> writes;
    writes.reserve(toWrite->size());
    for (std::size_t i = 0; i < toWrite->size(); ++i) {
        FileToWrite write{(*toWrite)[i].size, std::nullopt, kept[i]};
        if (stats[i] && stats[i]->isRegular) {
            write.replaced = stats[i]->size;
        }
        writes.push_back(write);
    }
    const std::int64_t needed
        = spaceNeeded(writes, downloadsAtOnce, indexBytesFor(state->plan.manifest.files.size(), pathBytes));
    auto measure = [folder = folder, freeSpace = freeSpace] { return freeSpace(folder); };
    const std::optional<std::int64_t> free = co_await runInBackground(std::move(measure));
    co_return free&&* free < needed ? needed - *free : 0;
}

QCoro::Task<void> Patcher::_checkRoom(std::shared_ptr<ApplyState> state)
{
    // The new index's own name serves as the probe: no release may name it.
    std::filesystem::path probe = _indexFile();
    probe += std::string(InstallIndex::temporarySuffix);
    auto tryWriting = [probe] {
        install_files::NewFile file(probe);
        file.close();
        install_files::removeFileOrLink(probe);
    };
    const Lifetime::Watch life = life_.watch();
    co_await runInBackground(std::move(tryWriting));
    stopIfClosed(life);
    QCoro::Task<std::int64_t> measuring = _bytesMissing(state);
    const std::int64_t missing = co_await std::move(measuring);
    if (missing > 0) {
        throw PatchException(PatchFailure::noSpace, missing,
            "The update needs " + std::to_string(missing) + " bytes more than the disk has free");
    }
}

QCoro::Task<void> Patcher::removeLeftovers(std::filesystem::path folder, std::vector<PatchFile> released)
{
    auto clear = [folder = std::move(folder), released = std::move(released)] {
        removeDownloadLeftovers(folder, released, {});
    };
    co_await runInBackground(std::move(clear));
}

QCoro::Task<bool> Patcher::_patch(PatchFile file, std::string basePath, OnBytes onBytes, OnChecking onChecking)
{
    const std::filesystem::path target = _localPath(file.path);
    const std::filesystem::path partial = PartialFile::of(target);
    if (!file.delta) {
        co_return false;
    }
    // Bytes of the whole file kept from an earlier attempt: the delta failed
    // then, and writing its result would throw them away.
    if (PartialFile::keptOf(partial, file.sha256, file.size) > 0) {
        co_return false;
    }
    const PatchDelta delta = *file.delta;
    const Lifetime::Watch life = life_.watch();
    try {
        std::optional<QByteArray> bytes;
        // A second try only after a network failure or a wrong length; a
        // status answer ends the tries (as an exception).
        for (int attempt = 0; attempt < 2 && !bytes; ++attempt) {
            stopIfClosed(life);
            const QString blob = QStringLiteral("blobs/") + QString::fromStdString(delta.sha256);
            bytes = co_await _getLimited(blob, delta.size, onBytes);
        }
        stopIfClosed(life);
        if (!bytes) {
            co_return false;
        }
        onChecking();
        install_files::checkFoldersOnTheWay(folder, target, true);
        const std::filesystem::path baseLocation = _localPath(basePath);
        // The delta's result takes the partial file's place.
        PartialFile::forget(partial);
        std::function<QCoro::Task<bool>()> action
            = [baseLocation, deltaBytes = std::move(*bytes), deltaSha256 = delta.sha256, partial, size = file.size,
                  sha256 = file.sha256]() {
                  return _applyInBackground(baseLocation, deltaBytes, deltaSha256, partial, size, sha256);
              };
        const bool applied = co_await _oneAtATime(std::move(action));
        if (!applied) {
            co_return false;
        }
        _markExecutable(file, partial);
        install_files::replaceWith(partial, target);
        co_return true;
    } catch (const PatchException& failure) {
        if (failure.failure == PatchFailure::unauthorised) {
            throw;
        }
        co_return false;
    } catch (const std::exception&) {
        // Anything else: the whole file is downloaded instead.
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        co_return false;
    }
}

QCoro::Task<bool> Patcher::_applyInBackground(std::filesystem::path base, QByteArray delta, std::string deltaSha256,
    std::filesystem::path partial, std::int64_t size, std::string sha256)
{
    auto job = [base = std::move(base), delta = std::move(delta), deltaSha256 = std::move(deltaSha256),
                   partial = std::move(partial), size, sha256 = std::move(sha256)]() {
        try {
            if (sha256Hex(delta) != deltaSha256) {
                return false;
            }
            // Read whole before the partial file is written: the base may be
            // the target itself, which is only replaced by the rename.
            const QByteArray old = readWholeFile(base);
            const QByteArray result = Delta::apply(old, delta, size);
            if (sha256Hex(result) != sha256) {
                return false;
            }
            writeFileDurably(partial, result);
            return true;
        } catch (...) {
            std::error_code ignored;
            std::filesystem::remove(partial, ignored);
            return false;
        }
    };
    co_return co_await runInBackground(std::move(job));
}

} // namespace quenrith
