#include "patch/file_stat.h"
#include "patch/patcher.h"
#include "platform/win_path.h"
#include "support/background.h"
#include "support/errors.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace quenrith {

namespace {

// Whether the file at location is current without reading it: nothing there
// or a size other than the release's means no; a matching index entry means
// yes; anything else must be decided by hashing.
enum class Quick { current, notCurrent, hash };

Quick quickCheck(const std::optional<FileStat>& stat, const PatchFile& file, const IndexEntry* entry)
{
    if (!stat || !stat->isRegular || stat->size != file.size) {
        return Quick::notCurrent;
    }
    if (entry != nullptr && entry->isObject && entry->sha256 == file.sha256 && entry->modified == stat->modifiedMs) {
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
        if (!statFile(file)) {
            return InstallIndex();
        }
        const QByteArray bytes = readWholeFile(file);
        try {
            return InstallIndex::parse(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        } catch (const FormatError&) {
            // The index is only a cache: unreadable, every file gets hashed.
            return InstallIndex();
        }
    };
    co_return co_await runInBackground(std::move(job));
}

QCoro::Task<bool> Patcher::_isCurrent(PatchFile file, std::optional<IndexEntry> entry)
{
    const std::filesystem::path location = _localPath(file.path);
    switch (quickCheck(statFile(location), file, entry ? &*entry : nullptr)) {
    case Quick::current:
        co_return true;
    case Quick::notCurrent:
        co_return false;
    case Quick::hash:
        break;
    }
    const std::string hash = co_await _hashInBackground(location);
    co_return hash == file.sha256;
}

namespace {

// Where each file of a manifest lives and what is there now.
struct Survey {
    Manifest manifest;
    std::vector<std::filesystem::path> locations;
    std::vector<std::optional<FileStat>> stats;
};

} // namespace

QCoro::Task<UpdatePlan> Patcher::plan(Manifest manifest)
{
    // The index is read while the files are looked at: both are only reads,
    // and they run in two workers so that a large install neither blocks the
    // event loop nor waits for one after the other. Every manifest path is
    // checked before its file is looked at.
    QCoro::Task<InstallIndex> indexRead = _readIndex();
    auto job = [folder = folder, manifest = std::move(manifest)]() mutable {
        Survey survey;
        survey.locations.reserve(manifest.files.size());
        for (const PatchFile& file : manifest.files) {
            auto location = win_path::resolveInside(folder, file.path);
            if (!location) {
                throw PatchException(PatchFailure::unsafePath);
            }
            survey.locations.push_back(std::move(*location));
        }
        survey.stats.reserve(manifest.files.size());
        for (const std::filesystem::path& location : survey.locations) {
            survey.stats.push_back(statFile(location));
        }
        survey.manifest = std::move(manifest);
        return survey;
    };
    const Lifetime::Watch life = life_.watch();
    std::optional<Survey> survey;
    std::optional<InstallIndex> index;
    std::exception_ptr failure;
    try {
        survey = co_await runInBackground(std::move(job));
    } catch (...) {
        failure = std::current_exception();
    }
    // Waited for even after a failure: the read must not outlive the plan.
    try {
        index = co_await std::move(indexRead);
    } catch (...) {
        if (!failure) {
            failure = std::current_exception();
        }
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    stopIfClosed(life);
    manifest = std::move(survey->manifest);
    const std::vector<std::filesystem::path>& locations = survey->locations;
    const std::vector<IndexEntry>& entries = index->entries();

    UpdatePlan plan;
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        const PatchFile& file = manifest.files[i];
        // The index is written in manifest order, so the entry is usually at
        // the same place.
        const IndexEntry* entry
            = i < entries.size() && entries[i].path == file.path ? &entries[i] : index->find(file.path);
        bool current = false;
        switch (quickCheck(survey->stats[i], file, entry)) {
        case Quick::current:
            current = true;
            break;
        case Quick::notCurrent:
            break;
        case Quick::hash:
            const std::string hash = co_await _hashInBackground(locations[i]);
            stopIfClosed(life);
            current = hash == file.sha256;
            break;
        }
        if (!current) {
            plan.changed.push_back(file);
        }
    }

    std::unordered_set<std::string_view> released;
    for (const PatchFile& file : manifest.files) {
        released.insert(file.path);
    }
    for (const IndexEntry& entry : entries) {
        if (!released.contains(entry.path)) {
            plan.stale.push_back(entry.path);
        }
    }
    const bool anyDelta = std::any_of(
        plan.changed.begin(), plan.changed.end(), [](const PatchFile& file) { return file.delta.has_value(); });
    if (!anyDelta) {
        plan.manifest = std::move(manifest);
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

QCoro::Task<void> Patcher::_writeIndex(Manifest manifest)
{
    const Lifetime::Watch life = life_.watch();
    std::vector<std::filesystem::path> locations;
    locations.reserve(manifest.files.size());
    for (const PatchFile& file : manifest.files) {
        locations.push_back(_localPath(file.path));
    }
    auto job = [manifest = std::move(manifest), locations = std::move(locations)] {
        std::vector<std::int64_t> modified;
        modified.reserve(locations.size());
        for (const std::filesystem::path& location : locations) {
            const std::optional<FileStat> stat = statFile(location);
            if (!stat) {
                throw FileSystemError("An installed file has gone missing: " + location.string());
            }
            modified.push_back(stat->modifiedMs);
        }
        return InstallIndex::encode(manifest, modified);
    };
    std::string json = co_await runInBackground(std::move(job));
    stopIfClosed(life);
    const std::filesystem::path indexFile = _indexFile();
    co_await _saveInBackground(indexFile, std::move(json));
}

QCoro::Task<void> Patcher::_saveInBackground(std::filesystem::path path, std::string json)
{
    auto job = [path = std::move(path), json = std::move(json)] { writeWholeFile(path, QByteArrayView(json)); };
    co_await runInBackground(std::move(job));
}

} // namespace quenrith
