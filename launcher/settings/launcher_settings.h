#pragma once

#include <QCoroTask>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The player's two settings, where the game goes and whether its files are
// downloaded several at a time, and the settings file that keeps them: a
// compact UTF-8 JSON object {"gameFolder":text,"parallelDownloads":boolean},
// "gameFolder" first and only when a folder is set; other keys are ignored.
namespace quenrith {

// The path rule for a game folder, by Windows rules on every platform: not
// empty; absolute (a drive letter, ":" and a separator, or a leading
// separator); no ","; not a network path (two leading separators).
bool isUsablePath(std::string_view path);

// The changes copyWith makes; unset members keep the current value.
struct SettingsChange {
    std::optional<std::string> gameFolder = std::nullopt;
    std::optional<bool> parallelDownloads = std::nullopt;
    // Back to the default game folder: gameFolder becomes none.
    bool defaultFolder = false;
};

// An immutable value; a changed setting is a new value from copyWith.
class LauncherSettings {
public:
    // No game folder (the default one is used), parallel downloads on.
    LauncherSettings() = default;
    LauncherSettings(std::optional<std::string> gameFolder, bool parallelDownloads);

    // An absolute path that passed isUsablePath (UTF-8), or none.
    const std::optional<std::string>& gameFolder() const { return gameFolder_; }
    bool parallelDownloads() const { return parallelDownloads_; }

    // Reads the settings file. Never fails: a missing, unreadable or
    // malformed file gives the defaults, a member of the wrong type its
    // default, and a stored folder that breaks isUsablePath no game folder.
    static LauncherSettings load(const std::filesystem::path& file);

    // Writes the file through a sibling with ".tmp" appended, renamed over it,
    // so a crash leaves the old file whole. Creates missing parent folders.
    // FileSystemError when a folder can't be made, the ".tmp" file can't be
    // written or the rename is refused; the old file is kept then.
    QCoro::Task<void> save(std::filesystem::path file) const;

    LauncherSettings copyWith(const SettingsChange& change) const;

    // The game folder when set, else defaultFolder.
    std::filesystem::path folderOr(const std::filesystem::path& defaultFolder) const;

    // The settings file's text.
    std::string toJsonText() const;

    bool operator==(const LauncherSettings&) const = default;

private:
    std::optional<std::string> gameFolder_;
    bool parallelDownloads_ = true;
};

} // namespace quenrith
