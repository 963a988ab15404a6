#pragma once

#include "patch/file_stat_info.h"

#include <QByteArrayView>

#include <filesystem>

// The few file-system calls the patcher makes per file, beside statFile.
namespace quenrith {

// The whole file. FileSystemError when it cannot be opened or read.
QByteArray readWholeFile(const std::filesystem::path& path);

// Creates or truncates the file, writes data and flushes it to the disk
// before closing. FileSystemError on any failure.
void writeFileDurably(const std::filesystem::path& path, QByteArrayView data);

// Creates or truncates the file and writes data (no flush to the disk).
void writeWholeFile(const std::filesystem::path& path, QByteArrayView data);

} // namespace quenrith
