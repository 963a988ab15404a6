/*
 * Checks, loads, changes and writes the launcher's settings, held as an immutable value. Both load
 * and copyWith build their result through the constructor, which drops a limit out of range. A
 * folder is checked with isUsablePath in load only; copyWith takes it as given. Saving copies the
 * value into a coroutine, which makes the JSON text on the calling thread and leaves the disk work
 * to a pool thread.
 */
#include "settings/launcher_settings.h"

#include "platform/path_text.h"
#include "platform/win_path.h"
#include "support/background.h"
#include "support/errors.h"
#include "support/json.h"

#include <QFile>

#include <cmath>
#include <system_error>
#include <utility>

namespace quenrith {

namespace fs = std::filesystem;

namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Runs on a pool thread; what it throws reaches the coroutine awaiting save.
void writeSettingsFile(const fs::path& file, const std::string& text)
{
    std::error_code error;
    // A bare file name has an empty parent, which create_directories would report as an error.
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path(), error);
        if (error) {
            throw FileSystemError("Can't create the settings folder: " + error.message());
        }
    }
    fs::path temporary = file;
    // += appends to the name without a separator, so "a.json" becomes "a.json.tmp" in the same
    // folder and the rename stays on one volume.
    temporary += ".tmp";
    QFile out(temporary);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw FileSystemError("Can't write the settings: " + out.errorString().toStdString());
    }
    const auto size = static_cast<qint64>(text.size());
    // QFile buffers writes, so without the flush a full disk could go unnoticed until after this
    // check, and a cut file would replace the good one.
    if (out.write(text.data(), size) != size || !out.flush()) {
        throw FileSystemError("Can't write the settings: " + out.errorString().toStdString());
    }
    // Closed before the rename, since Windows can refuse to move a file that is still open.
    out.close();
    fs::rename(temporary, file, error);
    if (error) {
        throw FileSystemError("Can't replace the settings file: " + error.message());
    }
}

// A coroutine of its own that holds the settings by value, so saving never
// depends on the object it was started from.
QCoro::Task<void> saveSettings(LauncherSettings settings, fs::path file)
{
    // Named, not a temporary inside co_await: GCC 12 destroys the captures of
    // such a temporary twice.
    auto write = [text = settings.toJsonText(), file] { writeSettingsFile(file, text); };
    co_await runInBackground(std::move(write));
}

} // namespace

bool isUsablePath(std::string_view path)
{
    if (path.empty()) {
        return false;
    }
    // The size test comes first and guards the three indexes. "C:\Games" passes; "C:Games"
    // doesn't, being relative to the drive's current folder.
    const bool drive = path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == ':' && win_path::isSeparator(path[2]);
    if (!drive && !win_path::isSeparator(path[0])) {
        return false;
    }
    if (path.find(',') != std::string_view::npos) {
        return false;
    }
    // Any two leading separators make a network path on Windows, "\/" and
    // "/\" as much as "\\" and "//".
    return !(path.size() >= 2 && win_path::isSeparator(path[0]) && win_path::isSeparator(path[1]));
}

bool isUsableDownloadLimit(double megabytesPerSecond)
{
    // Also false for NaN.
    return megabytesPerSecond >= 0.1 && megabytesPerSecond <= 10000;
}

LauncherSettings::LauncherSettings(
    std::optional<std::string> gameFolder, bool parallelDownloads, std::optional<double> downloadLimit)
    : gameFolder_(std::move(gameFolder))
    , parallelDownloads_(parallelDownloads)
    , downloadLimit_(downloadLimit && isUsableDownloadLimit(*downloadLimit) ? downloadLimit : std::nullopt)
{
}

std::optional<std::int64_t> LauncherSettings::downloadLimitBytes() const
{
    if (!downloadLimit_) {
        return std::nullopt;
    }
    // Rounded, so a product a hair under a whole number doesn't lose a byte. The limits 0.1 and
    // 10,000 give 100,000 and 10,000,000,000, and the latter needs more than 32 bits.
    return static_cast<std::int64_t>(std::llround(*downloadLimit_ * 1'000'000));
}

LauncherSettings LauncherSettings::load(const fs::path& file)
{
    // With an error code, a failed lookup gives false instead of throwing.
    std::error_code error;
    if (!fs::exists(file, error)) {
        return {};
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = in.readAll();
    // readAll returns what it got before a failure, so only error() tells a cut read from a short
    // file.
    if (in.error() != QFileDevice::NoError) {
        return {};
    }
    Json value;
    try {
        value = parseJson(bytes);
    } catch (const RecoverableError&) {
        return {};
    }
    if (!value.is_object()) {
        return {};
    }
    std::optional<std::string> gameFolder;
    if (const auto found = value.find("gameFolder"); found != value.end() && found->is_string()) {
        std::string text = found->get<std::string>();
        if (isUsablePath(text)) {
            gameFolder = std::move(text);
        }
    }
    bool parallelDownloads = true;
    if (const auto found = value.find("parallelDownloads"); found != value.end() && found->is_boolean()) {
        parallelDownloads = found->get<bool>();
    }
    std::optional<double> downloadLimit;
    if (const auto found = value.find("downloadLimit"); found != value.end() && found->is_number()) {
        // Whole numbers are converted too; the range is left to the constructor.
        downloadLimit = found->get<double>();
    }
    return LauncherSettings(std::move(gameFolder), parallelDownloads, downloadLimit);
}

QCoro::Task<void> LauncherSettings::save(fs::path file) const
{
    return saveSettings(*this, std::move(file));
}

LauncherSettings LauncherSettings::copyWith(const SettingsChange& change) const
{
    std::optional<std::string> gameFolder = gameFolder_;
    // defaultFolder wins when a gameFolder is given as well.
    if (change.defaultFolder) {
        gameFolder.reset();
    } else if (change.gameFolder) {
        gameFolder = change.gameFolder;
    }
    std::optional<double> downloadLimit = downloadLimit_;
    if (change.noDownloadLimit) {
        downloadLimit.reset();
    } else if (change.downloadLimit) {
        // A limit the constructor rejects, such as 0, ends as no limit, not as the former one.
        downloadLimit = change.downloadLimit;
    }
    return LauncherSettings(
        std::move(gameFolder), change.parallelDownloads.value_or(parallelDownloads_), downloadLimit);
}

fs::path LauncherSettings::folderOr(const fs::path& defaultFolder) const
{
    return gameFolder_ ? pathFromUtf8(*gameFolder_) : defaultFolder;
}

std::string LauncherSettings::toJsonText() const
{
    Json object = Json::object();
    if (downloadLimit_) {
        object["downloadLimit"] = *downloadLimit_;
    }
    if (gameFolder_) {
        object["gameFolder"] = *gameFolder_;
    }
    object["parallelDownloads"] = parallelDownloads_;
    // Qualified, because the member of the same name hides the free function.
    return quenrith::toJsonText(object);
}

} // namespace quenrith
