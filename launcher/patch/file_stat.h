#pragma once

#include "patch/file_stat_info.h"

#include <QByteArrayView>

#include <filesystem>

// The few file-system calls the patcher makes per file, beside statFile.
namespace quenrith {

// The whole file. FileSystemError when it cannot be opened or read.
QByteArray readWholeFile(const std::filesystem::path& path);

// Replaces whatever is at path (a file, or a link as a link) with a new file
// holding data, flushed to the disk before it is closed. Never writes through
// a link. FileSystemError on any failure.
void writeFileDurably(const std::filesystem::path& path, QByteArrayView data);

// The same without the flush to the disk.
void writeWholeFile(const std::filesystem::path& path, QByteArrayView data);

} // namespace quenrith
