#include "patch/release_names.h"

#include "patch/install_index.h"
#include "patch/patch_failure.h"
#include "platform/win_path.h"

#include <QString>

#include <unordered_set>

namespace quenrith {

namespace {

constexpr std::string_view partialSuffix = ".part";

// The key of a path that is plain ASCII and needs no ".." resolution, built
// in one pass: the usual case, and the one a large release is made of.
bool fastKey(std::string_view path, std::string& key)
{
    key.clear();
    key.reserve(path.size());
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !win_path::isSeparator(path[end])) {
            ++end;
        }
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            return false;
        }
        if (!part.empty() && part != ".") {
            if (!key.empty()) {
                key += '\\';
            }
            for (const char c : part) {
                if (static_cast<unsigned char>(c) >= 0x80) {
                    return false;
                }
                key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            }
        }
        start = end + 1;
    }
    return true;
}

} // namespace

std::string windowsNameKey(std::string_view path)
{
    std::string key;
    if (fastKey(path, key)) {
        return key;
    }
    const auto components = win_path::safeComponents(path);
    std::string joined;
    if (components) {
        for (const std::string& part : *components) {
            if (!joined.empty()) {
                joined += '\\';
            }
            joined += part;
        }
    } else {
        joined = win_path::normalise(path);
    }
    // Qt's case folding is Unicode's simple (one-to-one) folding.
    return QString::fromUtf8(joined.data(), static_cast<qsizetype>(joined.size())).toCaseFolded().toStdString();
}

void checkReleaseNames(const Manifest& manifest)
{
    std::unordered_set<std::string> keys;
    keys.reserve(manifest.files.size());
    const std::string indexKey = windowsNameKey(InstallIndex::fileName);
    for (const PatchFile& file : manifest.files) {
        std::string key = windowsNameKey(file.path);
        if (key == indexKey || !keys.insert(std::move(key)).second) {
            throw PatchException(PatchFailure::corrupt);
        }
    }
    // Checked once every name is known: the ".part" name may come first.
    for (const std::string& key : keys) {
        if (key.size() > partialSuffix.size() && key.ends_with(partialSuffix)
            && keys.contains(key.substr(0, key.size() - partialSuffix.size()))) {
            throw PatchException(PatchFailure::corrupt);
        }
    }
}

} // namespace quenrith
