#pragma once

#include "platform/launcher_platform.h"

// The platform of the Linux build, following the freedesktop conventions:
// home in the XDG data folder, folders and links shown through xdg-open,
// folders protected by their permission bits. POSIX folder rules.
namespace quenrith {

class LinuxPlatform : public LauncherPlatform {
public:
    // "Quenrith" in $XDG_DATA_HOME, or in ~/.local/share when that is unset,
    // empty or relative.
    std::filesystem::path home() const override;
    std::filesystem::path launcherFolder() const override;

    // xdg-open with the folder's absolute path as its one argument.
    void openFolder(std::filesystem::path folder) const override;
    // xdg-open with the link's encoded text as its one argument.
    void openLink(QUrl uri) const override;
    // Mode 0700 on the folder (owner only); false when it can't be set.
    QCoro::Task<bool> protectForCurrentUser(std::filesystem::path folder) const override;
    // The Linux build has no picker of its own yet: the screen brings one.
    // Always nothing.
    QCoro::Task<std::optional<std::filesystem::path>> pickFolder(
        std::filesystem::path startFolder, QString confirmText) const override;

    FolderRules folderRules() const override { return FolderRules::posix(); }
};

} // namespace quenrith
