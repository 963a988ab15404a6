#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The record an install keeps while it changes the launcher folder, so that
// a start after a crash or a kill can put the previous release back whole.
// Written before the first launcher file is touched (to a sibling, then
// renamed into place) and deleted once the last file is in place.
namespace quenrith {

struct InstallJournal {
    struct Entry {
        std::filesystem::path destination;
        // Whether the destination existed before the install: then its
        // original is at destination + ".old" once the install has renamed
        // it; otherwise the install added it.
        bool existed = false;
    };

    std::string version;
    std::vector<Entry> entries;

    // FileSystemError when it can't be written.
    void save(const std::filesystem::path& file) const;
    // FileSystemError when it can't be read, FormatError or DataError when it
    // is not a journal.
    static InstallJournal load(const std::filesystem::path& file);

    // Puts back every original: each renamed one is renamed back, each added
    // file deleted. Safe to run again after it stopped half-way.
    // FileSystemError on the first failure.
    void rollBack() const;
};

// The backup name of a launcher file: its own name with ".old" appended.
std::filesystem::path backupOf(const std::filesystem::path& file);

} // namespace quenrith
