#include "patch/install_files.h"

#include "patch/install_files_folder.h"
#include "patch/patch_failure.h"
#include "support/errors.h"

#include <string>

namespace quenrith::install_files {

namespace {

[[noreturn]] void cannotCreate(const std::filesystem::path& path, const std::error_code& error)
{
    const std::u8string name = path.u8string();
    throw FileSystemError(
        "Cannot create the folder " + std::string(name.begin(), name.end()) + ": " + error.message(), error);
}

} // namespace

bool checkFoldersOnTheWay(const std::filesystem::path& folder, const std::filesystem::path& location, bool create)
{
    if (create) {
        // The install folder itself is the player's choice, made as it is.
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        if (error) {
            cannotCreate(folder, error);
        }
    }
    const std::filesystem::path relative = location.parent_path().lexically_relative(folder);
    std::filesystem::path at = folder;
    bool made = false;
    for (const std::filesystem::path& part : relative) {
        if (part.empty() || part == ".") {
            continue;
        }
        at /= part;
        made = false;
        switch (entryKind(at)) {
        case EntryKind::folder:
            continue;
        case EntryKind::link:
            throw PatchException(PatchFailure::unsafePath);
        case EntryKind::missing:
            if (!create) {
                return false;
            }
            if (const std::error_code error = makeFolder(at)) {
                cannotCreate(at, error);
            }
            // Made by someone else meanwhile: checked again.
            if (entryKind(at) == EntryKind::link) {
                throw PatchException(PatchFailure::unsafePath);
            }
            made = true;
            continue;
        case EntryKind::file:
        case EntryKind::other:
            if (!create) {
                return false;
            }
            cannotCreate(at, std::make_error_code(std::errc::not_a_directory));
        }
    }
    return made;
}

} // namespace quenrith::install_files
