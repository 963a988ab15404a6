#pragma once

#include "platform/folder_rules.h"
#include "platform/processes.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <filesystem>
#include <optional>

// What the launcher needs from the operating system: its folders, showing a
// folder or a web page to the player, restricting a folder to the current
// user, child processes, the folder picker and the platform's rules for
// comparing folders. Implementations keep no state: every call reads the
// environment afresh. Tests replace the platform by deriving from it.
namespace quenrith {

class LauncherPlatform {
public:
    virtual ~LauncherPlatform() = default;

    // The platform of this build, made on first use and shared by the whole
    // launcher: WindowsPlatform on Windows, LinuxPlatform elsewhere.
    static LauncherPlatform& current();

    // The launcher's home folder: settings, the default game folder, the
    // launcher update's staging. Only named, not created.
    virtual std::filesystem::path home() const = 0;
    // The folder of the running launcher program (links followed).
    virtual std::filesystem::path launcherFolder() const = 0;
    // "launcher.json" in launcherFolder. Only named: nothing reads it.
    std::filesystem::path configFile() const;

    // Shows the folder in the file manager. ProcessStartError when the file
    // manager can't be started; what it does afterwards is not observed.
    virtual void openFolder(std::filesystem::path folder) const = 0;
    // Shows an https page in the default browser. Links that isOpenableLink
    // refuses are silently not opened. ProcessStartError as for openFolder.
    virtual void openLink(QUrl uri) const = 0;
    // Restricts the folder to the current user (and, where the platform has
    // them, the system and the administrators). True on success; false when
    // the platform's tools are missing or fail.
    virtual QCoro::Task<bool> protectForCurrentUser(std::filesystem::path folder) const = 0;

    // Asks the player for a folder, starting in startFolder; confirmText
    // labels the confirming button. Nothing when the player cancels or the
    // platform has no picker.
    virtual QCoro::Task<std::optional<std::filesystem::path>> pickFolder(
        std::filesystem::path startFolder, QString confirmText) const = 0;

    // How this platform compares and normalises local folders.
    virtual FolderRules folderRules() const = 0;

    // Child processes: startDetachedProcess and runProgram unless a test
    // replaces them. Everything above that starts a program goes through these.
    virtual void startDetached(DetachedStart start) const;
    virtual QCoro::Task<ProgramResult> run(QString program, QStringList arguments) const;
};

// True for a link that openLink may hand to the browser: a valid address with
// the scheme "https" and a host.
bool isOpenableLink(const QUrl& uri);

} // namespace quenrith
