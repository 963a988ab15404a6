#include "patch/install_scan.h"

#include "patch/install_files.h"
#include "patch/patch_failure.h"
#include "platform/win_path.h"
#include "support/background_lanes.h"
#include "support/sha256.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <utility>

namespace quenrith {

namespace {

// Enough files per job that handing them out costs little next to the
// system calls, few enough that the workers stay evenly busy.
constexpr std::size_t filesPerStatJob = 1024;

// A job hashes at least one file, and small files together up to about this
// many bytes, so that each job is worth a trip to a worker.
constexpr std::int64_t bytesPerHashJob = 4 << 20;
constexpr std::size_t filesPerHashJob = 256;

std::filesystem::path locationOf(const std::filesystem::path& folder, const PatchFile& file)
{
    auto location = win_path::resolveInside(folder, file.path);
    if (!location) {
        throw PatchException(PatchFailure::unsafePath);
    }
    return std::move(*location);
}

using Text = std::filesystem::path::string_type;
using View = std::basic_string_view<std::filesystem::path::value_type>;
// Folders found real (not links) by the jobs done so far.
using KnownFolders = std::unordered_set<Text>;

// Checks that no folder on the way from the install folder to a file is a
// link (PatchException(unsafePath)), remembering the folders found real, so
// that files side by side cost one look at their folders in all, and jobs
// after the first few look at none.
class FoldersOnTheWay {
public:
    FoldersOnTheWay(const std::filesystem::path& folder, std::shared_ptr<const KnownFolders> known)
        : start_(folder.native().size())
        , known_(std::move(known))
    {
    }

    // The folders this object looked at and found real.
    std::vector<Text> found() && { return std::move(found_); }

    // Whether the file at location can be there: false when a folder on the
    // way is missing (or is a file), so that a fresh install looks once at
    // each missing folder rather than once at each of its files. location
    // must stay alive as long as this object: what is remembered points into
    // it.
    bool check(const std::filesystem::path& location)
    {
        const View text = location.native();
        const std::size_t parentEnd = text.find_last_of(std::filesystem::path::preferred_separator);
        if (parentEnd == View::npos || parentEnd <= start_ || real_.contains(text.substr(0, parentEnd))) {
            return true;
        }
        for (std::size_t end = text.find(std::filesystem::path::preferred_separator, start_ + 1);
             end != View::npos && end <= parentEnd;
             end = text.find(std::filesystem::path::preferred_separator, end + 1)) {
            const View prefix = text.substr(0, end);
            if (real_.contains(prefix)) {
                continue;
            }
            if (missing_.contains(prefix)) {
                return false;
            }
            Text prefixText(prefix);
            if (known_->contains(prefixText)) {
                real_.insert(prefix);
                continue;
            }
            switch (install_files::entryKind(std::filesystem::path(prefixText))) {
            case install_files::EntryKind::folder:
                real_.insert(prefix);
                found_.push_back(std::move(prefixText));
                continue;
            case install_files::EntryKind::link:
                throw PatchException(PatchFailure::unsafePath);
            default:
                // Nothing below it exists: the file is simply missing.
                missing_.insert(prefix);
                return false;
            }
        }
        return true;
    }

private:
    std::size_t start_;
    std::shared_ptr<const KnownFolders> known_;
    std::unordered_set<View> real_;
    std::unordered_set<View> missing_;
    std::vector<Text> found_;
};

struct StatShare {
    std::size_t first = 0;
    std::vector<std::optional<FileStat>> stats;
    std::vector<Text> folders; // found real
};

struct HashShare {
    std::vector<std::size_t> positions;
    std::vector<bool> matches;
};

} // namespace

QCoro::Task<std::vector<std::optional<FileStat>>> statInstalledFiles(
    std::filesystem::path folder, std::shared_ptr<const std::vector<PatchFile>> files)
{
    const std::size_t count = files->size();
    auto stats = std::make_shared<std::vector<std::optional<FileStat>>>(count);
    // Replaced, never changed, as jobs report: each job reads its own copy.
    auto known = std::make_shared<std::shared_ptr<const KnownFolders>>(std::make_shared<const KnownFolders>());
    auto next = [folder, files, count, known, cursor = std::size_t{0}]() mutable {
        std::optional<std::function<StatShare()>> job;
        if (cursor < count) {
            const std::size_t first = cursor;
            const std::size_t last = std::min(count, first + filesPerStatJob);
            cursor = last;
            job = [folder, files, first, last, known = *known] {
                std::vector<std::filesystem::path> locations;
                locations.reserve(last - first);
                for (std::size_t i = first; i < last; ++i) {
                    locations.push_back(locationOf(folder, (*files)[i]));
                }
                StatShare share{first, {}, {}};
                share.stats.reserve(locations.size());
                FoldersOnTheWay folders(folder, known);
                for (const std::filesystem::path& location : locations) {
                    share.stats.push_back(folders.check(location) ? statFile(location) : std::nullopt);
                }
                share.folders = std::move(folders).found();
                return share;
            };
        }
        return job;
    };
    auto done = [stats, known](StatShare share) {
        std::move(share.stats.begin(), share.stats.end(), stats->begin() + static_cast<std::ptrdiff_t>(share.first));
        if (!share.folders.empty()) {
            auto grown = std::make_shared<KnownFolders>(**known);
            grown->insert(std::make_move_iterator(share.folders.begin()), std::make_move_iterator(share.folders.end()));
            *known = std::move(grown);
        }
    };
    co_await runInLanes(backgroundLanes(), std::move(next), std::move(done));
    std::vector<std::optional<FileStat>> result = std::move(*stats);
    co_return result;
}

QCoro::Task<std::vector<bool>> hashInstalledFiles(
    std::filesystem::path folder, std::shared_ptr<const Manifest> manifest, std::vector<std::size_t> positions)
{
    // Largest first: the last jobs are then small, and no worker is left
    // hashing one large file while the others idle.
    std::stable_sort(positions.begin(), positions.end(),
        [&manifest](std::size_t a, std::size_t b) { return manifest->files[a].size > manifest->files[b].size; });
    auto matches = std::make_shared<std::vector<bool>>(manifest->files.size(), false);
    auto next = [folder, manifest, positions = std::move(positions), cursor = std::size_t{0}]() mutable {
        std::optional<std::function<HashShare()>> job;
        if (cursor < positions.size()) {
            std::vector<std::size_t> mine;
            std::int64_t bytes = 0;
            while (cursor < positions.size()
                && (mine.empty() || (bytes < bytesPerHashJob && mine.size() < filesPerHashJob))) {
                bytes += manifest->files[positions[cursor]].size;
                mine.push_back(positions[cursor++]);
            }
            job = [folder, manifest, mine = std::move(mine)] {
                HashShare share{mine, {}};
                share.matches.reserve(mine.size());
                for (const std::size_t position : mine) {
                    const PatchFile& file = manifest->files[position];
                    share.matches.push_back(sha256HexOfFile(locationOf(folder, file)) == file.sha256);
                }
                return share;
            };
        }
        return job;
    };
    auto done = [matches](HashShare share) {
        for (std::size_t k = 0; k < share.positions.size(); ++k) {
            (*matches)[share.positions[k]] = share.matches[k];
        }
    };
    co_await runInLanes(backgroundLanes(), std::move(next), std::move(done));
    std::vector<bool> result = std::move(*matches);
    co_return result;
}

} // namespace quenrith
