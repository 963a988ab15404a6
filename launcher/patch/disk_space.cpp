#include "patch/disk_space.h"

#include <algorithm>
#include <functional>
#include <system_error>

namespace quenrith {

namespace {

constexpr std::int64_t block = 4096;

std::int64_t blocksOf(std::int64_t bytes)
{
    return (std::max<std::int64_t>(bytes, 0) + block - 1) / block * block;
}

} // namespace

std::optional<std::int64_t> freeSpaceOf(const std::filesystem::path& path) noexcept
{
    // A folder not made yet lies on the disk of its nearest existing ancestor.
    std::filesystem::path at = path;
    for (;;) {
        std::error_code error;
        const std::filesystem::space_info space = std::filesystem::space(at, error);
        if (!error) {
            return static_cast<std::int64_t>(std::min<std::uintmax_t>(space.available, INT64_MAX));
        }
        if (!at.has_relative_path() || at.parent_path() == at) {
            return std::nullopt;
        }
        at = at.parent_path();
    }
}

std::int64_t spaceNeeded(const std::vector<FileToWrite>& files, int atOnce, std::int64_t indexBytes)
{
    std::int64_t growth = 0;
    // Beyond the growth, a file written beside the one it replaces holds
    // the smaller of the two sizes twice until the rename.
    std::vector<std::int64_t> beside;
    for (const FileToWrite& file : files) {
        // What its partial file still takes, beyond the kept bytes it holds.
        const std::int64_t toCome = std::max<std::int64_t>(blocksOf(file.size) - blocksOf(file.kept), 0);
        const std::int64_t before = file.replaced ? blocksOf(*file.replaced) : 0;
        growth += std::max<std::int64_t>(toCome - before, 0);
        if (file.replaced) {
            beside.push_back(std::min(toCome, before));
        }
    }
    const auto counted = std::min<std::size_t>(beside.size(), static_cast<std::size_t>(std::max(atOnce, 1)));
    std::partial_sort(beside.begin(), beside.begin() + static_cast<std::ptrdiff_t>(counted), beside.end(),
        std::greater<std::int64_t>());
    std::int64_t together = 0;
    for (std::size_t i = 0; i < counted; ++i) {
        together += beside[i];
    }
    return growth + together + blocksOf(indexBytes);
}

std::int64_t indexBytesFor(std::size_t fileCount, std::int64_t pathBytes)
{
    // {"<path>":{"sha256":"<64>","modified":<up to 20 digits>}, with room
    // for escapes in the path.
    constexpr std::int64_t perEntry = 120;
    return 256 + static_cast<std::int64_t>(fileCount) * perEntry + 2 * pathBytes;
}

std::int64_t megabytesToFree(std::int64_t bytes)
{
    constexpr std::int64_t megabyte = 1'000'000;
    return std::max<std::int64_t>((bytes + megabyte - 1) / megabyte, 1);
}

} // namespace quenrith
