#pragma once

#include "patch/key_list.h"
#include "support/json.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// One signed release as published: its files with their sizes and hashes,
// and the deltas the launcher may use instead of whole files. The records are
// immutable values; fromJson builds them from the manifest's JSON.
namespace quenrith {

// True for exactly 64 lowercase hexadecimal characters.
bool isHash(std::string_view text);

// A delta offered for one file: it turns the installed file whose hash is
// `from` into this file. The delta file is served as blobs/<sha256>.
struct PatchDelta {
    std::string from;
    std::string sha256;
    std::int64_t size = 0;

    bool operator==(const PatchDelta&) const = default;
};

struct PatchFile {
    std::string path; // relative to the install folder, as published; checked before use
    std::int64_t size = 0;
    std::string sha256;
    std::optional<PatchDelta> delta;
    bool executable = false;

    // Checks in order: "size" (an integer; negative: corrupt), "sha256" (text;
    // not a hash: corrupt), "delta" when it is an object (integer "size",
    // texts "from" and "sha256", each checked as above), "path" (text).
    // PatchException(corrupt) for bad values, DataError for missing keys and
    // wrong JSON types. Only JSON true marks a file executable.
    static PatchFile fromJson(const Json& object);

    bool operator==(const PatchFile&) const = default;
};

struct Manifest {
    std::string version; // compared as text, never parsed
    std::string executable;
    std::vector<PatchFile> files; // order kept: it is the processing order
    std::optional<std::string> channel;
    std::optional<std::string> platform;
    // Increases with every release of the channel; signed with the rest, so
    // an older release cannot pass for a newer one. Absent in releases
    // published before it existed.
    std::optional<std::int64_t> sequence;
    // Not part of the signed file: the key list the release was accepted
    // under, when releases are checked against one (set by Patcher::latest
    // and kept in the install index, so that no lower list is taken later).
    std::optional<KeyListMark> keyList;

    // DataError for a missing key or a wrong JSON type; the file rules of
    // PatchFile::fromJson for each entry.
    static Manifest fromJson(const Json& object);

    // The executable's native path inside folder. PatchException(unsafePath)
    // when no file entry has the executable's path, or that path is not a
    // safe relative path that stays strictly inside the folder.
    std::filesystem::path executableIn(const std::filesystem::path& folder) const;

    bool operator==(const Manifest&) const = default;
};

} // namespace quenrith
