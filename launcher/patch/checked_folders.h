#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>

namespace quenrith {

// The folders on the way to the files of one update, each checked (and made
// when missing) once rather than once per file: a release of many small
// files in few folders would otherwise look at the same folders thousands of
// times. A folder this update made holds nothing of an earlier run, so no
// partial file can be waiting there to be continued.
//
// Lives on one thread, for one update; a later update checks again.
class CheckedFolders {
public:
    explicit CheckedFolders(std::filesystem::path folder);

    // Checks the folders between the install folder and location, making the
    // missing ones, unless location's folder was checked by this object
    // already. Throws as install_files::checkFoldersOnTheWay.
    void prepare(const std::filesystem::path& location);

    // Whether location's folder was made by prepare() and no partial file
    // was kept in it since: a file there has no earlier bytes to go on from.
    bool isNew(const std::filesystem::path& location) const;

    // A partial file is being kept beside location, for a later attempt.
    void keptBeside(const std::filesystem::path& location);

private:
    std::filesystem::path folder_;
    std::unordered_set<std::filesystem::path::string_type> checked_;
    std::unordered_set<std::filesystem::path::string_type> made_;
};

} // namespace quenrith
