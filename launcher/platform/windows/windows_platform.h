#pragma once

#include "platform/launcher_platform.h"

// The platform of the Windows build. Home in the user's local application
// data, folders shown by the Windows file manager, links by the default
// browser through url.dll, folders restricted with whoami and icacls. Every
// system tool is started by full path from the Windows folder, with its
// arguments passed one by one (no shell). Windows folder rules.
namespace quenrith {

class WindowsPlatform : public LauncherPlatform {
public:
    // "Quenrith" in %LOCALAPPDATA%; when that is unset, in the local
    // application data folder the system reports for the user.
    std::filesystem::path home() const override;
    std::filesystem::path launcherFolder() const override;

    void openFolder(std::filesystem::path folder) const override;
    void openLink(QUrl uri) const override;
    QCoro::Task<bool> protectForCurrentUser(std::filesystem::path folder) const override;
    // The picker comes with the screen; until then, always nothing.
    QCoro::Task<std::optional<std::filesystem::path>> pickFolder(
        std::filesystem::path startFolder, QString confirmText) const override;

    FolderRules folderRules() const override { return FolderRules::windows(); }
};

} // namespace quenrith
