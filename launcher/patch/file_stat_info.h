#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

// The metadata the patcher reads per file, in one system call where the
// platform allows it: planning a large install that is already current costs
// one metadata read per file. Free of Qt.
namespace quenrith {

struct FileStat {
    bool isRegular = false; // a regular file; a link is not one, whatever it names
    std::int64_t size = 0;
    // Last modification in whole milliseconds since 1970-01-01 UTC, rounded down.
    std::int64_t modifiedMs = 0;
};

// What is at the path itself, or nothing when nothing is there; a link is not
// followed (on Windows: a symbolic link or junction, not a reparse point
// that holds a file in its own right, as cloud storage placeholders do).
// FileSystemError for any other failure (no permission, an I/O error).
std::optional<FileStat> statFile(const std::filesystem::path& path);

} // namespace quenrith
