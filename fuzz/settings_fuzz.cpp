// LauncherSettings::load against any file content. The reader must never
// fail: whatever the bytes, it gives settings, and exactly these:
// - the defaults (no folder, parallel downloads on) unless the bytes are a
//   UTF-8 JSON object;
// - "gameFolder" only when it is text that passes the path rule (checked
//   here by the rule's own words: not empty, absolute by drive letter or
//   leading separator, no ",", not two leading separators);
// - "parallelDownloads" only when it is a boolean, else on.
// Saved again, the settings read back equal.
#include "contract.h"
#include "fuzz_targets.h"
#include "settings/launcher_settings.h"
#include "support/errors.h"
#include "support/json.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace {

using namespace quenrith;
using fuzz::require;

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool followsPathRule(const std::string& path)
{
    if (path.empty() || path.find(',') != std::string::npos) {
        return false;
    }
    const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))
        && path[1] == ':' && isSeparator(path[2]);
    const bool rooted = isSeparator(path[0]);
    const bool network = path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
    return (drive || rooted) && !network;
}

LauncherSettings expectedSettings(std::string_view bytes)
{
    Json root;
    try {
        root = parseJson(bytes);
    } catch (const FormatError&) {
        return {};
    }
    if (!root.is_object()) {
        return {};
    }
    std::optional<std::string> folder;
    if (const auto found = root.find("gameFolder"); found != root.end() && found->is_string()) {
        if (followsPathRule(found->get<std::string>())) {
            folder = found->get<std::string>();
        }
    }
    bool parallel = true;
    if (const auto found = root.find("parallelDownloads"); found != root.end() && found->is_boolean()) {
        parallel = found->get<bool>();
    }
    return LauncherSettings(folder, parallel);
}

std::filesystem::path scratchFile()
{
    static const std::filesystem::path file
        = std::filesystem::temp_directory_path() / ("quenrith_settings_fuzz_" + std::to_string(::getpid()) + ".json");
    return file;
}

void writeFile(const std::filesystem::path& file, std::string_view bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    require(static_cast<bool>(out), "the scratch file can't be written");
}

LauncherSettings loadNeverFailing(const std::filesystem::path& file)
{
    try {
        return LauncherSettings::load(file);
    } catch (...) {
        fuzz::broken("LauncherSettings::load threw");
    }
}

} // namespace

int quenrith::fuzz::settings(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = textOf(data, size);
    const std::filesystem::path file = scratchFile();
    writeFile(file, bytes);
    const LauncherSettings loaded = loadNeverFailing(file);
    require(loaded == expectedSettings(bytes), "settings that differ from what the file says");
    require(!loaded.gameFolder() || isUsablePath(*loaded.gameFolder()), "a loaded folder that breaks the path rule");

    writeFile(file, loaded.toJsonText());
    require(loadNeverFailing(file) == loaded, "saved settings read back different");
    std::filesystem::remove(file);
    return 0;
}
