/*
 * Decides in rising order of side effects whether a folder can become the game folder. The path
 * alone is judged first, so a refused path leaves nothing on the disk. prepare then creates the
 * folder and resolves links, and the location rule runs again on the resolved paths. A test file
 * and the protect callback come last, on a folder found empty.
 */
#include "settings/game_folder_check.h"

#include "platform/path_text.h"
#include "settings/launcher_settings.h"
#include "support/background.h"
#include "support/errors.h"

#include <fstream>
#include <system_error>

namespace quenrith {

namespace fs = std::filesystem;

namespace {

const char* const writeTestName = ".quenrith-write-test";

// The folder as the file system sees it once it exists (steps 4 to 6).
struct PreparedFolder {
    bool notEmpty = false;
    fs::path folder;
    fs::path home;
    fs::path launcherFolder;
};

[[noreturn]] void fileSystemFailure(const fs::filesystem_error& error)
{
    // checkGameFolder catches FileSystemError only, so the standard library's exception has to be
    // turned into it here.
    throw FileSystemError(error.what());
}

PreparedFolder prepare(const fs::path& folder, const fs::path& home, const fs::path& launcherFolder)
{
    try {
        // If the path names a plain file, it exists but can't be listed: the iterator throws and
        // the answer becomes notWritable.
        if (fs::exists(folder) && fs::directory_iterator(folder) != fs::directory_iterator()) {
            // The three paths stay empty here, so the caller must look at notEmpty before using
            // them.
            return {true, {}, {}, {}};
        }
        fs::create_directories(folder);
        // canonical needs an existing path, hence after create_directories. Failing on the folder
        // throws, while home and the launcher folder fall back to their unresolved paths.
        return {false, fs::canonical(folder), _resolved(home), _resolved(launcherFolder)};
    } catch (const fs::filesystem_error& error) {
        fileSystemFailure(error);
    }
}

void probeWriting(const fs::path& folder)
{
    const fs::path probe = folder / writeTestName;
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        if (!out) {
            throw FileSystemError("Can't write in " + utf8Of(folder));
        }
        // Closed before the removal below, as Windows refuses to delete a file that is still open
        // this way.
        out.close();
        if (!out) {
            throw FileSystemError("Can't write in " + utf8Of(folder));
        }
    }
    std::error_code error;
    fs::remove(probe, error);
    if (error) {
        throw FileSystemError("Can't delete " + utf8Of(probe) + ": " + error.message());
    }
}

// The default game folder moved onto the resolved home: it need not exist
// yet, so it can't be resolved itself.
fs::path rebased(const fs::path& defaultGameFolder, const fs::path& home, const fs::path& resolvedHome)
{
    // With home "/u/app" resolved to "/data/app", the default "/u/app/game" gives "game" and so
    // "/data/app/game". An empty result means no relative path exists, and the default is kept.
    const fs::path relative = defaultGameFolder.lexically_relative(home);
    return relative.empty() ? defaultGameFolder : (resolvedHome / relative).lexically_normal();
}

} // namespace

fs::path _resolved(const fs::path& path)
{
    std::error_code error;
    fs::path resolved = fs::canonical(path, error);
    return error ? path : resolved;
}

bool _isInsideLauncher(const fs::path& folder, const fs::path& launcherFolder, const fs::path& home,
    const fs::path& defaultGameFolder, const FolderRules& rules)
{
    if (rules.isSameOrWithin(folder, launcherFolder)) {
        return true;
    }
    // With home "/h" and default "/h/game", "/h/game/a" is accepted while "/h/logs" and "/h"
    // itself are refused.
    return rules.isSameOrWithin(folder, home) && !rules.isSameOrWithin(folder, defaultGameFolder);
}

QCoro::Task<std::optional<FolderProblem>> checkGameFolder(fs::path folder, fs::path defaultGameFolder, fs::path home,
    fs::path launcherFolder, ProtectFolder protect, FolderRules rules)
{
    if (!isUsablePath(utf8Of(folder))) {
        co_return FolderProblem::unsupported;
    }
    // All four paths take the same normal form before any is compared with another.
    folder = rules.normalised(folder);
    defaultGameFolder = rules.normalised(defaultGameFolder);
    home = rules.normalised(home);
    launcherFolder = rules.normalised(launcherFolder);
    if (_isInsideLauncher(folder, launcherFolder, home, defaultGameFolder, rules)) {
        co_return FolderProblem::insideLauncher;
    }

    try {
        // Work is named, not a temporary inside co_await: GCC 12 destroys the
        // captures of such a temporary twice.
        auto inspect = [folder, home, launcherFolder] { return prepare(folder, home, launcherFolder); };
        const PreparedFolder prepared = co_await runInBackground(std::move(inspect));
        if (prepared.notEmpty) {
            co_return FolderProblem::notEmpty;
        }
        // Through a link the folder may still reach the launcher's folders.
        if (_isInsideLauncher(prepared.folder, prepared.launcherFolder, prepared.home,
                rebased(defaultGameFolder, home, prepared.home), rules)) {
            co_return FolderProblem::insideLauncher;
        }
        auto probe = [folder] { probeWriting(folder); };
        co_await runInBackground(std::move(probe));
    } catch (const FileSystemError&) {
        co_return FolderProblem::notWritable;
    }

    // Awaited outside the try, so whatever protect throws reaches the caller; only its answer of
    // false becomes notWritable.
    const bool protectedFolder = co_await protect(folder);
    co_return protectedFolder ? std::nullopt : std::optional(FolderProblem::notWritable);
}

} // namespace quenrith
