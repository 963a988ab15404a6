/*
 * Checks each parent folder once per object and remembers the ones for which the check returned
 * true, until keptBeside clears that mark.
 */
#include "patch/checked_folders.h"

#include "patch/install_files.h"

namespace quenrith {

CheckedFolders::CheckedFolders(std::filesystem::path folder)
    : folder_(std::move(folder))
{
}

void CheckedFolders::prepare(const std::filesystem::path& location)
{
    const std::filesystem::path::string_type parent = location.parent_path().native();
    if (checked_.contains(parent)) {
        return;
    }
    if (install_files::checkFoldersOnTheWay(folder_, location, true)) {
        made_.insert(parent);
    }
    // Added last, so if the check throws, the parent is checked again next time.
    checked_.insert(parent);
}

bool CheckedFolders::isNew(const std::filesystem::path& location) const
{
    return made_.contains(location.parent_path().native());
}

void CheckedFolders::keptBeside(const std::filesystem::path& location)
{
    made_.erase(location.parent_path().native());
}

} // namespace quenrith
