/*
 * Answers yes for every folder without looking at the disk.
 */
#include "self_update/launcher_folder_access.h"

namespace quenrith {

bool canReplaceFilesIn(const std::filesystem::path&) noexcept
{
    return true;
}

} // namespace quenrith
