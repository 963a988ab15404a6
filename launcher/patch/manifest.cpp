/*
 * Builds a release's description from parsed JSON and finds its executable on disk.
 * Manifest::fromJson reads the release's own members and hands each element of "files" to
 * PatchFile::fromJson, where sizes and hashes pass through sizeAt and hashAt, so one bad entry
 * ends the whole read with an exception. File paths are taken as plain text; executableIn resolves
 * the executable's against a folder.
 */
#include "patch/manifest.h"

#include "patch/patch_failure.h"
#include "platform/win_path.h"

#include <algorithm>

namespace quenrith {

namespace {

std::int64_t sizeAt(const Json& object)
{
    const std::int64_t size = integerAt(object, "size");
    if (size < 0) {
        throw PatchException(PatchFailure::corrupt);
    }
    return size;
}

std::string hashAt(const Json& object, std::string_view key)
{
    std::string hash = stringAt(object, key);
    if (!isHash(hash)) {
        throw PatchException(PatchFailure::corrupt);
    }
    return hash;
}

} // namespace

bool isHash(std::string_view text)
{
    // Upper-case digits are refused, not folded, so two accepted hashes can be compared as text.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

PatchFile PatchFile::fromJson(const Json& object)
{
    PatchFile file;
    file.size = sizeAt(object);
    file.sha256 = hashAt(object, "sha256");
    const auto delta = object.find("delta");
    // A "delta" of another type, such as null, counts as no delta.
    if (delta != object.end() && delta->is_object()) {
        PatchDelta offered;
        offered.size = sizeAt(*delta);
        // Both must be texts before either is checked as a hash.
        stringAt(*delta, "from");
        // With a malformed "from" and no "sha256", the missing key is what gets reported.
        stringAt(*delta, "sha256");
        offered.from = hashAt(*delta, "from");
        offered.sha256 = hashAt(*delta, "sha256");
        file.delta = std::move(offered);
    }
    file.path = stringAt(object, "path");
    const auto executable = object.find("executable");
    // The type is tested before get, so a text "true" or a 1 gives false.
    file.executable = executable != object.end() && executable->is_boolean() && executable->get<bool>();
    return file;
}

Manifest Manifest::fromJson(const Json& object)
{
    Manifest manifest;
    manifest.version = stringAt(object, "version");
    manifest.executable = stringAt(object, "executable");
    for (const Json& entry : arrayAt(object, "files")) {
        manifest.files.push_back(PatchFile::fromJson(asObject(entry)));
    }
    manifest.channel = optionalStringAt(object, "channel");
    manifest.platform = optionalStringAt(object, "platform");
    manifest.sequence = optionalIntegerAt(object, "sequence");
    return manifest;
}

std::filesystem::path Manifest::executableIn(const std::filesystem::path& folder) const
{
    // The comparison is exact, case included, and an empty file list never matches.
    const bool listed
        = std::any_of(files.begin(), files.end(), [this](const PatchFile& file) { return file.path == executable; });
    if (!listed) {
        throw PatchException(PatchFailure::unsafePath);
    }
    auto resolved = win_path::resolveInside(folder, executable);
    if (!resolved) {
        throw PatchException(PatchFailure::unsafePath);
    }
    return *resolved;
}

} // namespace quenrith
