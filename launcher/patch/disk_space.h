#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

// How much room an update needs on the disk of its folder, told before the
// first byte is fetched. Free of Qt.
namespace quenrith {

// Bytes the current user may still write on the disk that holds path, or
// nothing when that can't be told. Never throws.
std::optional<std::int64_t> freeSpaceOf(const std::filesystem::path& path) noexcept;

// One file an update writes.
struct FileToWrite {
    std::int64_t size = 0; // the released size
    // The size of the file it replaces, or nothing when none is there.
    std::optional<std::int64_t> replaced;
    // Bytes of it already on the disk: the partial file kept by an earlier
    // attempt, which its download goes on from.
    std::int64_t kept = 0;
};

// The most room the update takes at once beyond what the folder already
// holds: what each file grows the folder by; plus, while a file is written
// beside the one it replaces (its partial file lives with the old file until
// it is renamed over it), the room both take at once, for the atOnce largest
// such files (downloads run side by side); plus the new install index,
// written beside the old one. Kept bytes of a file are on the disk already
// and count as present. Sizes count in whole blocks of 4 KiB, as disks
// allocate them.
std::int64_t spaceNeeded(const std::vector<FileToWrite>& files, int atOnce, std::int64_t indexBytes);

// The size of the index written for a manifest of these many paths of this
// total length, rounded up (its entries are the path, a hash and a time).
std::int64_t indexBytesFor(std::size_t fileCount, std::int64_t pathBytes);

// Megabytes (millions of bytes) the player must free for a shortfall of
// bytes, rounded up; at least 1.
std::int64_t megabytesToFree(std::int64_t bytes);

} // namespace quenrith
