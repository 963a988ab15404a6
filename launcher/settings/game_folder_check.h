#pragma once

#include "platform/folder_rules.h"
#include "settings/folder_problem.h"

#include <QCoroTask>

#include <filesystem>
#include <functional>
#include <optional>

// Whether a folder the player picked may become the game folder, and making
// it ready when it may. Folders are compared by the platform's rules
// (LauncherPlatform::folderRules).
namespace quenrith {

// Restricts a folder to the current user; true on success
// (LauncherPlatform::protectForCurrentUser).
using ProtectFolder = std::function<QCoro::Task<bool>(std::filesystem::path)>;

// Nothing when the folder has been made ready (created, found writable and
// protected) and may be saved as the game folder; otherwise the first problem
// found: unsupported (isUsablePath), insideLauncher (by path, and again with
// links resolved after the folder is created), notEmpty, notWritable (any
// file-system failure, or protect answering false). A folder created here
// stays when a later step fails. Failures other than file-system ones, for
// example of protect, reach the caller.
QCoro::Task<std::optional<FolderProblem>> checkGameFolder(std::filesystem::path folder,
    std::filesystem::path defaultGameFolder, std::filesystem::path home, std::filesystem::path launcherFolder,
    ProtectFolder protect, FolderRules rules);

// Steps of checkGameFolder, open for tests.

// The existing folder with every link and junction resolved; the path
// unchanged when it can't be resolved (it does not exist, for example).
std::filesystem::path _resolved(const std::filesystem::path& path);

// True when folder is the launcher folder or lies in it, or is the home folder
// or lies in it without being the default game folder or lying in that.
bool _isInsideLauncher(const std::filesystem::path& folder, const std::filesystem::path& launcherFolder,
    const std::filesystem::path& home, const std::filesystem::path& defaultGameFolder, const FolderRules& rules);

} // namespace quenrith
