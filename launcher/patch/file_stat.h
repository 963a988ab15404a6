#pragma once

#include <QByteArrayView>

#include <cstdint>
#include <filesystem>
#include <optional>

// The few file-system calls the patcher makes per file, each in one system
// call where the platform allows it: planning a large install that is already
// current costs one metadata read per file.
namespace quenrith {

struct FileStat {
    bool isRegular = false; // a regular file (links followed)
    std::int64_t size = 0;
    // Last modification in whole milliseconds since 1970-01-01 UTC, rounded down.
    std::int64_t modifiedMs = 0;
};

// What is at the path, or nothing when nothing is there. FileSystemError for
// any other failure (no permission, an I/O error).
std::optional<FileStat> statFile(const std::filesystem::path& path);

// The whole file. FileSystemError when it cannot be opened or read.
QByteArray readWholeFile(const std::filesystem::path& path);

// Creates or truncates the file, writes data and flushes it to the disk
// before closing. FileSystemError on any failure.
void writeFileDurably(const std::filesystem::path& path, QByteArrayView data);

// Creates or truncates the file and writes data (no flush to the disk).
void writeWholeFile(const std::filesystem::path& path, QByteArrayView data);

} // namespace quenrith
