#include "patch/release_names.h"

#include "patch/install_index.h"
#include "patch/patch_failure.h"
#include "platform/win_path.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace quenrith {

namespace {

// The partial file of a path's download, and the record of its blob.
constexpr std::array<std::string_view, 2> partialSuffixes{".part", ".part.blob"};

// The key of a path that is plain ASCII and needs no ".." resolution, built
// in one pass straight into the buffer: the usual case, and the one a large
// release is made of.
bool fastKey(std::string_view path, std::string& key)
{
    key.resize(path.size()); // a key is never longer than its path
    char* const begin = key.data();
    char* out = begin;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        bool dotsOnly = true;
        char* const partStart = out + (out != begin ? 1 : 0);
        char* at = partStart;
        while (end < path.size() && !win_path::isSeparator(path[end])) {
            const auto c = static_cast<unsigned char>(path[end]);
            if (c >= 0x80) {
                return false;
            }
            dotsOnly = dotsOnly && c == '.';
            *at++ = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
            ++end;
        }
        const std::size_t length = end - start;
        if (dotsOnly && length == 2) {
            return false; // ".." needs resolving
        }
        if (length > 0 && !(dotsOnly && length == 1)) {
            if (out != begin) {
                *out = '\\';
            }
            out = at;
        }
        start = end + 1;
    }
    key.resize(static_cast<std::size_t>(out - begin));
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
    // An open-addressing table of key hashes rather than a set of texts: a
    // large release is checked without an allocation per path. Equal hashes
    // are confirmed on the keys themselves, so a collision never refuses a
    // sound release.
    const std::size_t count = manifest.files.size();
    std::size_t size = 16;
    while (size < count * 2) {
        size *= 2;
    }
    const std::size_t mask = size - 1;
    std::vector<std::size_t> hashes(count);
    std::vector<std::uint32_t> slots(size, 0); // position + 1, or 0 when free
    // Positions whose key ends in one of the partial suffixes, with its length.
    std::vector<std::pair<std::size_t, std::size_t>> partials;
    const std::string indexKey = windowsNameKey(InstallIndex::fileName);
    const std::string indexTemporaryKey = indexKey + std::string(InstallIndex::temporarySuffix);
    const auto keyAt = [&manifest](std::size_t position) { return windowsNameKey(manifest.files[position].path); };
    // The position of a listed key equal to key (whose hash is given), if any.
    const auto find = [&](std::string_view key, std::size_t hash) -> std::optional<std::size_t> {
        for (std::size_t at = hash & mask; slots[at] != 0; at = (at + 1) & mask) {
            const std::size_t position = slots[at] - 1;
            if (hashes[position] == hash && keyAt(position) == key) {
                return position;
            }
        }
        return std::nullopt;
    };
    std::string key;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& path = manifest.files[i].path;
        if (!fastKey(path, key)) {
            key = windowsNameKey(path);
        }
        const std::size_t hash = std::hash<std::string_view>{}(key);
        if (key == indexKey || key == indexTemporaryKey || find(key, hash)) {
            throw PatchException(PatchFailure::corrupt);
        }
        for (const std::string_view suffix : partialSuffixes) {
            if (key.size() > suffix.size() && key.ends_with(suffix)) {
                partials.emplace_back(i, suffix.size());
            }
        }
        hashes[i] = hash;
        std::size_t at = hash & mask;
        while (slots[at] != 0) {
            at = (at + 1) & mask;
        }
        slots[at] = static_cast<std::uint32_t>(i + 1);
    }
    // Checked once every name is known: the ".part" name may come first.
    for (const auto& [position, suffixSize] : partials) {
        std::string partial = keyAt(position);
        partial.resize(partial.size() - suffixSize);
        if (find(partial, std::hash<std::string_view>{}(partial))) {
            throw PatchException(PatchFailure::corrupt);
        }
    }
    // A path that is also a folder of another ("a" and "a/b") can never be
    // installed: one of the two always fails to be made.
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& path = manifest.files[i].path;
        if (!fastKey(path, key)) {
            key = windowsNameKey(path);
        }
        for (std::size_t at = key.find('\\'); at != std::string::npos; at = key.find('\\', at + 1)) {
            const std::string_view folder(key.data(), at);
            if (find(folder, std::hash<std::string_view>{}(folder))) {
                throw PatchException(PatchFailure::corrupt);
            }
        }
    }
}

} // namespace quenrith
