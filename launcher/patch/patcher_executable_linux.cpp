#include "patch/patcher.h"
#include "support/errors.h"

#include <system_error>

namespace quenrith {

// Gives execute permission to whoever may read the file, like chmod +x under
// the usual umask. Files the release does not mark are left as created.
void Patcher::_markExecutable(const PatchFile& file, const std::filesystem::path& partial)
{
    if (!file.executable) {
        return;
    }
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::perms current = fs::status(partial, error).permissions();
    if (error) {
        throw FileSystemError("Cannot read the permissions of " + partial.string() + ": " + error.message(), error);
    }
    fs::perms added = fs::perms::owner_exec;
    if ((current & fs::perms::group_read) != fs::perms::none) {
        added |= fs::perms::group_exec;
    }
    if ((current & fs::perms::others_read) != fs::perms::none) {
        added |= fs::perms::others_exec;
    }
    fs::permissions(partial, added, fs::perm_options::add, error);
    if (error) {
        throw FileSystemError("Cannot mark " + partial.string() + " executable: " + error.message(), error);
    }
}

} // namespace quenrith
