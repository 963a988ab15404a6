#pragma once

#include "patch/manifest.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The install index ".installed.json": for each installed file, the hash the
// release gave it and its modification time when the index was written.
//   {"version":"V","sequence":N,"keyList":K,"sequenceFloor":F,
//    "files":{"<path>":{"sha256":"<hash>","modified":<ms>},...}}
// "sequence" is the installed manifest's sequence, written only when it has one.
// "keyList" is the version of the release key list the release was accepted
// under and "sequenceFloor" the floor that list set for its channel, each
// written only when there is one (indexes written before them lack both).
// It is a cache: a missing or unreadable index only means every file is hashed.
namespace quenrith {

// One member of "files", as much of it as the patcher uses. The texts are
// views into the InstallIndex the entry came from, valid while it lives.
struct IndexEntry {
    std::string_view path; // the member name, exactly as written
    bool isObject = false; // members that are not objects are listed but never trusted
    std::optional<std::string_view> sha256; // when "sha256" is text
    std::optional<std::int64_t> modified; // when "modified" is an integer
};

class InstallIndex {
public:
    static constexpr std::string_view fileName = ".installed.json";
    // Appended to fileName for the new index while it is written, before it
    // is renamed over the old one.
    static constexpr std::string_view temporarySuffix = ".tmp";

    InstallIndex();
    ~InstallIndex();
    InstallIndex(InstallIndex&&) noexcept;
    InstallIndex& operator=(InstallIndex&&) noexcept;
    // Entries point into the index's own storage: not copied.
    InstallIndex(const InstallIndex&) = delete;
    InstallIndex& operator=(const InstallIndex&) = delete;

    // The members of "files" in index order; a repeated member keeps its first
    // place and its last value. A top level that is not an object, or a
    // "files" that is not an object, gives an empty index. FormatError for
    // bytes that are not UTF-8 JSON. An index as encode() writes it is read in
    // one pass over the bytes, which it keeps, without an allocation per
    // entry; any other JSON goes through the general parser.
    static InstallIndex parse(QByteArray bytes);

    const std::vector<IndexEntry>& entries() const { return entries_; }
    // The sequence of the installed release, when the index records one.
    std::optional<std::int64_t> sequence() const { return sequence_; }
    // The key list the installed release was accepted under, when the index
    // records one.
    std::optional<KeyListMark> keyList() const
    {
        return _keyListVersion ? std::optional(KeyListMark{*_keyListVersion, _sequenceFloor}) : std::nullopt;
    }
    // The installed release's version, when "version" is text.
    const std::optional<std::string>& version() const { return version_; }
    // The entry of a path (exact text), or nothing.
    const IndexEntry* find(std::string_view path) const;

    // The index text for a manifest whose files were all put in place, given
    // each file's modification time (in manifest order). Compact UTF-8 JSON.
    static std::string encode(const Manifest& manifest, const std::vector<std::int64_t>& modifiedMs);

private:
    friend struct IndexReader;
    friend struct CompactIndexReader;

    // The entry of path, added at the end when the index has none yet;
    // otherwise the existing one, emptied, so the last value wins in place.
    IndexEntry& entryFor(std::string_view path);
    void clear();
    // Storage for decoded text, which lives as long as the index: where the
    // next text goes, the text written there, and a copy of a text.
    char* decodedEnd();
    std::string_view commitDecoded(const char* begin, const char* end);
    std::string_view keep(std::string_view text);

    QByteArray bytes_; // the index as read; entries of compact text point into it
    std::unique_ptr<char[]> decoded_; // texts that had escapes; never longer than bytes_
    std::size_t decodedSize_ = 0;
    std::vector<IndexEntry> entries_;
    // Open addressing over entries_: position + 1, or 0 for a free slot.
    std::vector<std::uint32_t> slots_;
    std::optional<std::int64_t> sequence_;
    std::optional<std::int64_t> _keyListVersion;
    std::optional<std::int64_t> _sequenceFloor;
    std::optional<std::string> version_;
};

} // namespace quenrith
