#include "patch/download_leftovers.h"

#include "patch/install_files.h"
#include "patch/install_index.h"
#include "patch/partial_file.h"
#include "patch/release_names.h"
#include "platform/win_path.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quenrith {

namespace {

constexpr std::string_view partSuffix = ".part";
constexpr std::string_view recordSuffix = ".blob";

// A path below the folder as a release would name it, "/" between parts.
std::string relativeName(const std::filesystem::path& folder, const std::filesystem::path& path)
{
    const std::u8string name = path.lexically_relative(folder).generic_u8string();
    return std::string(name.begin(), name.end());
}

bool endsWith(std::string_view text, std::string_view suffix)
{
    return text.size() > suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Whether the file holds the record of a blob, as PartialFile writes it: 64
// lowercase hexadecimal digits and nothing else. Anything else is not ours.
bool holdsBlobRecord(const std::filesystem::path& path)
{
    if (install_files::entryKind(path) != install_files::EntryKind::file) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text(65, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

void removeQuietly(const std::filesystem::path& path) noexcept
{
    try {
        install_files::removeFileOrLink(path);
    } catch (const std::exception&) {
        // Left for the next time.
    }
}

// The names under the folder that end in ".part" or ".part.blob", each
// folder looked at once; links to folders are not entered.
void findCandidates(const std::filesystem::path& folder, std::vector<std::filesystem::path>& found)
{
    std::vector<std::filesystem::path> folders{folder};
    while (!folders.empty()) {
        const std::filesystem::path at = std::move(folders.back());
        folders.pop_back();
        std::error_code error;
        std::filesystem::directory_iterator entries(at, error);
        for (const std::filesystem::directory_iterator end{}; !error && entries != end; entries.increment(error)) {
            const std::filesystem::path& path = entries->path();
            std::error_code kindError;
            const std::filesystem::file_status status = entries->symlink_status(kindError);
            if (kindError) {
                continue;
            }
            if (std::filesystem::is_directory(status)) {
                folders.push_back(path);
                continue;
            }
            const std::u8string name = path.filename().u8string();
            const std::string_view text(reinterpret_cast<const char*>(name.data()), name.size());
            if (endsWith(text, partSuffix) || endsWith(text, ".part.blob")) {
                found.push_back(path);
            }
        }
        // A folder is entered only when it is one, not a link or a junction
        // that leads elsewhere.
        std::erase_if(folders, [](const std::filesystem::path& path) {
            try {
                return install_files::entryKind(path) != install_files::EntryKind::folder;
            } catch (const std::exception&) {
                return true;
            }
        });
    }
}

} // namespace

void removeDownloadLeftovers(const std::filesystem::path& folder, const std::vector<PatchFile>& released,
    const std::vector<PatchFile>& pending) noexcept
{
    try {
        std::filesystem::path newIndex = folder / std::string(InstallIndex::fileName);
        newIndex += std::string(InstallIndex::temporarySuffix);
        if (install_files::entryKind(newIndex) == install_files::EntryKind::file) {
            removeQuietly(newIndex);
        }

        std::vector<std::filesystem::path> candidates;
        findCandidates(folder, candidates);
        if (candidates.empty()) {
            return;
        }
        std::unordered_set<std::string> releasedKeys;
        releasedKeys.reserve(released.size());
        for (const PatchFile& file : released) {
            releasedKeys.insert(windowsNameKey(file.path));
        }
        std::unordered_map<std::string, const PatchFile*> pendingByKey;
        for (const PatchFile& file : pending) {
            pendingByKey.emplace(windowsNameKey(file.path), &file);
        }
        // Whether the partial file at path (named key) is one a download
        // will go on from.
        const auto continued = [&](const std::filesystem::path& path, const std::string& key) {
            const auto found = pendingByKey.find(key.substr(0, key.size() - partSuffix.size()));
            return found != pendingByKey.end()
                && PartialFile::keptOf(path, found->second->sha256, found->second->size) > 0;
        };

        std::unordered_set<std::string> handled;
        // Records first: each takes its partial file along.
        for (const std::filesystem::path& path : candidates) {
            const std::string key = windowsNameKey(relativeName(folder, path));
            if (!endsWith(key, ".part.blob") || releasedKeys.contains(key) || !holdsBlobRecord(path)) {
                continue;
            }
            std::filesystem::path partial = path;
            partial.replace_extension();
            const std::string partialKey = key.substr(0, key.size() - recordSuffix.size());
            handled.insert(partialKey);
            if (continued(partial, partialKey)) {
                continue;
            }
            if (!releasedKeys.contains(partialKey)) {
                removeQuietly(partial);
            }
            removeQuietly(path);
        }
        // Partial files without a record: those of the release's files.
        for (const std::filesystem::path& path : candidates) {
            const std::string key = windowsNameKey(relativeName(folder, path));
            if (!endsWith(key, partSuffix) || handled.contains(key) || releasedKeys.contains(key)
                || !releasedKeys.contains(key.substr(0, key.size() - partSuffix.size())) || continued(path, key)) {
                continue;
            }
            removeQuietly(path);
        }
    } catch (const std::exception&) {
        // Only tidying: what is left is removed next time.
    }
}

} // namespace quenrith
