#pragma once

#include <filesystem>

// Whether the running launcher may replace the files of its own folder.
namespace quenrith {

// Always true on Windows, where the launcher lives in a folder of the
// player's. Elsewhere true only when the folder exists and it and every
// folder and file under it are writable by the current user: a launcher
// installed by the system's package manager is left to that manager.
// Symbolic links are not followed; their folder decides. Never throws.
bool canReplaceFilesIn(const std::filesystem::path& folder) noexcept;

} // namespace quenrith
