#pragma once

#include "patch/manifest.h"
#include "patch/update_plan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The install index ".installed.json": for each installed file, the hash the
// release gave it and its modification time when the index was written.
//   {"version":"V","sequence":N,"files":{"<path>":{"sha256":"<hash>","modified":<ms>},...}}
// "sequence" is the installed manifest's sequence, written only when it has one.
// It is a cache: a missing or unreadable index only means every file is hashed.
namespace quenrith {

// One member of "files", as much of it as the patcher uses.
struct IndexEntry {
    std::string path; // the member name, exactly as written
    bool isObject = false; // members that are not objects are listed but never trusted
    std::optional<std::string> sha256; // when "sha256" is text
    std::optional<std::int64_t> modified; // when "modified" is an integer
};

class InstallIndex {
public:
    static constexpr std::string_view fileName = ".installed.json";

    // The members of "files" in index order; a repeated member keeps its first
    // place and its last value. A top level that is not an object, or a
    // "files" that is not an object, gives an empty index. FormatError for
    // bytes that are not UTF-8 JSON. Read in one pass without building the
    // document, so a large index costs time linear in its size.
    static InstallIndex parse(std::string_view bytes);

    const std::vector<IndexEntry>& entries() const { return entries_; }
    // The sequence of the installed release, when the index records one.
    std::optional<std::int64_t> sequence() const { return sequence_; }
    // The entry of a path (exact text), or nothing.
    const IndexEntry* find(std::string_view path) const;

    // The index text for a manifest whose files were all put in place, given
    // each file's modification time (in manifest order). Compact UTF-8 JSON.
    static std::string encode(const Manifest& manifest, const std::vector<std::int64_t>& modifiedMs);

private:
    friend struct IndexReader;
    std::vector<IndexEntry> entries_;
    TextMap<std::size_t> positions_;
    std::optional<std::int64_t> sequence_;
};

} // namespace quenrith
