/*
 * Decides by asking the system for write permission on the folder and then on each entry below it,
 * stopping at the first refusal. Nothing is written to find out. Errors and exceptions count as a
 * no.
 */
#include "self_update/launcher_folder_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace quenrith {

namespace fs = std::filesystem;

namespace {

// With the effective user's rights, as the launcher's own writes would get.
bool isWritable(const fs::path& path)
{
    return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

} // namespace

bool canReplaceFilesIn(const fs::path& folder) noexcept
{
    try {
        std::error_code error;
        if (!fs::is_directory(folder, error) || !isWritable(folder)) {
            return false;
        }
        fs::recursive_directory_iterator walk(folder, fs::directory_options::none, error);
        if (error) {
            return false;
        }
        for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
            if (error) {
                return false;
            }
            const fs::file_status status = walk->symlink_status(error);
            if (error) {
                return false;
            }
            if (!fs::is_symlink(status) && !isWritable(walk->path())) {
                return false;
            }
        }
        // A failed increment can turn the iterator into the end one, which leaves the loop before
        // its own check; without this a half-walked folder would pass.
        return !error;
    } catch (...) {
        return false;
    }
}

} // namespace quenrith
