#include "patch/file_stat.h"
#include "patch/install_files.h"
#include "patch/install_scan.h"
#include "patch/patcher.h"
#include "patch/release_names.h"
#include "support/background.h"
#include "support/errors.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace quenrith {

namespace {

// Whether the file at location is current without reading it: nothing there
// or a size other than the release's means no; a matching index entry means
// yes, unless the index is not to be trusted; anything else must be decided
// by hashing.
enum class Quick { current, notCurrent, hash };

Quick quickCheck(
    const std::optional<FileStat>& stat, const PatchFile& file, const IndexEntry* entry, Patcher::FileCheck check)
{
    if (!stat || !stat->isRegular || stat->size != file.size) {
        return Quick::notCurrent;
    }
    if (check == Patcher::FileCheck::trustIndex && entry != nullptr && entry->isObject && entry->sha256 == file.sha256
        && entry->modified == stat->modifiedMs) {
        return Quick::current;
    }
    return Quick::hash;
}

} // namespace

std::filesystem::path Patcher::_indexFile() const
{
    return folder / std::string(InstallIndex::fileName);
}

QCoro::Task<InstallIndex> Patcher::_readIndex()
{
    std::filesystem::path file = _indexFile();
    auto job = [file = std::move(file)] {
        // A link in its place is not the index (and is replaced when the
        // index is written).
        const std::optional<FileStat> stat = statFile(file);
        if (!stat || !stat->isRegular) {
            return InstallIndex();
        }
        try {
            return InstallIndex::parse(readWholeFile(file));
        } catch (const FormatError&) {
            // The index is only a cache: unreadable, every file gets hashed.
            return InstallIndex();
        }
    };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<UpdatePlan> Patcher::plan(Manifest manifest, FileCheck check)
{
    // The index is read while the files are looked at, and both the metadata
    // reads and the hashing are spread over several workers; the manifest is
    // shared with them, read-only, until they are all done. Every manifest
    // path is checked before its file is looked at.
    QCoro::Task<InstallIndex> indexRead = _readIndex();
    const Lifetime::Watch life = life_.watch();
    auto shared = std::make_shared<Manifest>(std::move(manifest));
    auto checkNames = [shared] { checkReleaseNames(*shared); };
    QCoro::Task<void> namesChecked = runInBackground(std::move(checkNames));
    std::vector<std::optional<FileStat>> stats;
    std::optional<InstallIndex> index;
    std::exception_ptr failure;
    try {
        stats = co_await statInstalledFiles(
            folder, std::shared_ptr<const std::vector<PatchFile>>(shared, &shared->files));
    } catch (...) {
        failure = std::current_exception();
    }
    // Waited for even after a failure: neither may outlive the plan.
    try {
        index = co_await std::move(indexRead);
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    try {
        co_await std::move(namesChecked);
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    stopIfClosed(life);
    const std::vector<IndexEntry>& entries = index->entries();

    std::vector<char> current(shared->files.size(), 0);
    std::vector<std::size_t> toHash;
    // Whether every index entry sits at the place of the manifest file of the
    // same path, as when the index was written for this manifest.
    bool aligned = entries.size() <= shared->files.size();
    for (std::size_t i = 0; i < shared->files.size(); ++i) {
        const PatchFile& file = shared->files[i];
        // The index is written in manifest order, so the entry is usually at
        // the same place.
        const bool inPlace = i < entries.size() && entries[i].path == file.path;
        aligned = aligned && (inPlace || i >= entries.size());
        const IndexEntry* entry = inPlace ? &entries[i] : index->find(file.path);
        switch (quickCheck(stats[i], file, entry, check)) {
        case Quick::current:
            current[i] = 1;
            break;
        case Quick::notCurrent:
            break;
        case Quick::hash:
            toHash.push_back(i);
            break;
        }
    }
    const bool anyHashed = !toHash.empty();
    if (!toHash.empty()) {
        const std::vector<bool> matches = co_await hashInstalledFiles(folder, shared, std::move(toHash));
        stopIfClosed(life);
        for (std::size_t i = 0; i < matches.size(); ++i) {
            current[i] = current[i] || matches[i];
        }
    }
    manifest = std::move(*shared);

    UpdatePlan plan;
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        if (!current[i]) {
            plan.changed.push_back(manifest.files[i]);
        }
    }

    // An index aligned with the manifest lists no path the manifest lacks.
    if (!aligned) {
        std::unordered_set<std::string_view> released;
        for (const PatchFile& file : manifest.files) {
            released.insert(file.path);
        }
        for (const IndexEntry& entry : entries) {
            if (!released.contains(entry.path)) {
                plan.stale.emplace_back(entry.path);
            }
        }
    }
    const bool anyDelta = std::any_of(
        plan.changed.begin(), plan.changed.end(), [](const PatchFile& file) { return file.delta.has_value(); });
    if (!anyDelta) {
        plan.manifest = std::move(manifest);
        // Nothing to apply, so apply would never write the index again: one
        // that is lost, unreadable or behind the files (its last write
        // failed) is written here, or every later update would be fetched
        // whole and every start would hash what it does not vouch for.
        if (plan.isUpToDate() && anyHashed) {
            QCoro::Task<void> rewriting = _rewriteLostIndex(plan.manifest);
            co_await std::move(rewriting);
        }
        co_return plan;
    }

    std::unordered_map<std::string_view, std::vector<std::string_view>> pathsByHash;
    for (const IndexEntry& entry : entries) {
        if (entry.isObject && entry.sha256) {
            pathsByHash[*entry.sha256].push_back(entry.path);
        }
    }

    std::unordered_set<std::string_view> changedPaths;
    for (const PatchFile& file : plan.changed) {
        changedPaths.insert(file.path);
    }
    for (const PatchFile& file : plan.changed) {
        if (!file.delta || file.size > deltaSizeLimit) {
            continue;
        }
        const auto recorded = pathsByHash.find(file.delta->from);
        if (recorded == pathsByHash.end()) {
            continue;
        }
        // Bases that are not replaced themselves come first: they still hold
        // the old content when the delta is applied.
        std::vector<std::string_view> candidates = recorded->second;
        std::stable_sort(candidates.begin(), candidates.end(), [&](std::string_view a, std::string_view b) {
            return !changedPaths.contains(a) && changedPaths.contains(b);
        });
        for (std::string_view candidate : candidates) {
            const std::filesystem::path location = _localPath(std::string(candidate));
            const std::optional<FileStat> stat = statFile(location);
            if (stat && stat->isRegular) {
                plan.sources.set(file.path, std::string(candidate));
                break;
            }
        }
    }
    plan.manifest = std::move(manifest);
    co_return plan;
}

QCoro::Task<void> Patcher::_writeIndex(Manifest manifest, std::vector<std::optional<std::int64_t>> seenTimes)
{
    const Lifetime::Watch life = life_.watch();
    auto shared = std::make_shared<const Manifest>(std::move(manifest));
    std::vector<std::int64_t> modified(shared->files.size(), 0);
    std::vector<std::size_t> unseenAt;
    for (std::size_t i = 0; i < shared->files.size(); ++i) {
        if (i < seenTimes.size() && seenTimes[i]) {
            modified[i] = *seenTimes[i];
        } else {
            unseenAt.push_back(i);
        }
    }
    if (!unseenAt.empty()) {
        std::shared_ptr<const std::vector<PatchFile>> unseen(shared, &shared->files);
        if (unseenAt.size() < shared->files.size()) {
            auto some = std::make_shared<std::vector<PatchFile>>();
            some->reserve(unseenAt.size());
            for (const std::size_t i : unseenAt) {
                some->push_back(shared->files[i]);
            }
            unseen = std::move(some);
        }
        const std::vector<std::optional<FileStat>> stats = co_await statInstalledFiles(folder, unseen);
        stopIfClosed(life);
        for (std::size_t k = 0; k < unseenAt.size(); ++k) {
            if (!stats[k]) {
                throw FileSystemError("An installed file has gone missing: " + _localPath((*unseen)[k].path).string());
            }
            modified[unseenAt[k]] = stats[k]->modifiedMs;
        }
    }
    auto encode = [shared, modified = std::move(modified)] { return InstallIndex::encode(*shared, modified); };
    std::string json = co_await runInBackground(std::move(encode));
    stopIfClosed(life);
    const std::filesystem::path indexFile = _indexFile();
    co_await _saveInBackground(indexFile, std::move(json));
}

QCoro::Task<void> Patcher::_rewriteLostIndex(Manifest manifest)
{
    try {
        QCoro::Task<void> writing = _writeIndex(std::move(manifest));
        co_await std::move(writing);
    } catch (const FileSystemError&) {
        // Only a cache: a folder that can't be written to (a read-only
        // medium) still plays, its files are just hashed at each start.
    }
}

QCoro::Task<void> Patcher::_saveInBackground(std::filesystem::path path, std::string json)
{
    // Written beside the index and renamed over it, so a kill at any moment
    // leaves the old index or the new one, never none or a torn one.
    auto job = [path = std::move(path), json = std::move(json)] {
        std::filesystem::path temporary = path;
        temporary += std::string(InstallIndex::temporarySuffix);
        try {
            writeFileDurably(temporary, QByteArrayView(json));
            install_files::replaceWith(temporary, path);
        } catch (...) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw;
        }
    };
    co_await runInBackground(std::move(job));
}

} // namespace quenrith
