#pragma once

#include <QCoroTask>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The player's settings, where the game goes, whether its files are
// downloaded several at a time and how fast downloads may go, and the
// settings file that keeps them: a compact UTF-8 JSON object
// {"downloadLimit":number,"gameFolder":text,"parallelDownloads":boolean},
// "downloadLimit" (MB a second, 1 MB being 1,000,000 bytes) only when a
// limit is set and "gameFolder" only when a folder is set; other keys are
// ignored.
namespace quenrith {

// The path rule for a game folder, by Windows rules on every platform: not
// empty; absolute (a drive letter, ":" and a separator, or a leading
// separator); no ","; not a network path (two leading separators).
bool isUsablePath(std::string_view path);

// A download limit in MB a second that is kept: a finite number from 0.1 to
// 10,000.
bool isUsableDownloadLimit(double megabytesPerSecond);
// The limit offered while none is set.
inline constexpr double defaultDownloadLimit = 5;

// The changes copyWith makes; unset members keep the current value.
struct SettingsChange {
    std::optional<std::string> gameFolder = std::nullopt;
    std::optional<bool> parallelDownloads = std::nullopt;
    // Back to the default game folder: gameFolder becomes none.
    bool defaultFolder = false;
    // A limit that passes isUsableDownloadLimit; or, with noDownloadLimit, none.
    std::optional<double> downloadLimit = std::nullopt;
    bool noDownloadLimit = false;
};

// An immutable value; a changed setting is a new value from copyWith.
class LauncherSettings {
public:
    // No game folder (the default one is used), parallel downloads on, no
    // download limit.
    LauncherSettings() = default;
    LauncherSettings(std::optional<std::string> gameFolder, bool parallelDownloads,
        std::optional<double> downloadLimit = std::nullopt);

    // An absolute path that passed isUsablePath (UTF-8), or none.
    const std::optional<std::string>& gameFolder() const { return gameFolder_; }
    bool parallelDownloads() const { return parallelDownloads_; }
    // MB a second (passed isUsableDownloadLimit), or none: no limit.
    const std::optional<double>& downloadLimit() const { return downloadLimit_; }
    // The limit in bytes a second, or none.
    std::optional<std::int64_t> downloadLimitBytes() const;

    // Reads the settings file. Never fails: a missing, unreadable or
    // malformed file gives the defaults, a member of the wrong type its
    // default, a stored folder that breaks isUsablePath no game folder, and a
    // limit that breaks isUsableDownloadLimit no limit.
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
    std::optional<double> downloadLimit_;
};

} // namespace quenrith
