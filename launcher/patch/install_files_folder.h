#pragma once

#include <filesystem>
#include <system_error>

// The one step of the folder walk that differs between systems.
namespace quenrith::install_files {

// Creates the single folder at path; a folder or anything else already there
// is no error (the walk looks at it again). The system's error otherwise.
std::error_code makeFolder(const std::filesystem::path& path);

} // namespace quenrith::install_files
