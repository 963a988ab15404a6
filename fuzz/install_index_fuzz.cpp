// The install index reader against any bytes: an index written by anything,
// a crashed older launcher included. The reader reads a stream of parse
// events; its result must equal what the whole document says, read the plain
// way (the last of a repeated key wins and keeps the first one's place):
// - the bytes are refused exactly when they are not UTF-8 JSON, and only
//   with FormatError (the patcher then hashes every file);
// - the entries are the members of the last "files" object, in order, each
//   once, with "sha256" only when it is text and "modified" only when it is
//   an integer of 64 bits; find() gives each of them;
// - the index written for those entries reads back the same.
#include "contract.h"
#include "fuzz_targets.h"
#include "patch/install_index.h"
#include "support/errors.h"
#include "support/json.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace quenrith;
using fuzz::require;

// What the index holds, read from the whole document.
std::vector<IndexEntry> expectedEntries(const Json& root)
{
    std::vector<IndexEntry> entries;
    if (!root.is_object()) {
        return entries;
    }
    const auto files = root.find("files");
    if (files == root.end() || !files->is_object()) {
        return entries;
    }
    for (const auto& [path, value] : files->items()) {
        IndexEntry entry;
        entry.path = path;
        entry.isObject = value.is_object();
        if (entry.isObject) {
            if (const auto sha256 = value.find("sha256"); sha256 != value.end() && sha256->is_string()) {
                // A view of the document's own text, which outlives the entries.
                entry.sha256 = std::string_view(sha256->get_ref<const std::string&>());
            }
            if (const auto modified = value.find("modified"); modified != value.end() && isInteger(*modified)) {
                entry.modified = modified->get<std::int64_t>();
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

bool sameEntry(const IndexEntry& a, const IndexEntry& b)
{
    return a.path == b.path && a.isObject == b.isObject && a.sha256 == b.sha256 && a.modified == b.modified;
}

// Writes an index for the entries that carry a hash and a time, as the
// patcher would after installing them, and reads it back.
void checkRoundTrip(const InstallIndex& index)
{
    Manifest manifest;
    manifest.version = "1.0.0";
    std::vector<std::int64_t> modified;
    for (const IndexEntry& entry : index.entries()) {
        if (entry.sha256 && entry.modified) {
            PatchFile file;
            file.path = std::string(entry.path);
            file.sha256 = std::string(*entry.sha256);
            manifest.files.push_back(file);
            modified.push_back(*entry.modified);
        }
    }
    const InstallIndex reread
        = InstallIndex::parse(QByteArray::fromStdString(InstallIndex::encode(manifest, modified)));
    require(reread.entries().size() == manifest.files.size(), "a written index reads back with another entry count");
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        const IndexEntry& entry = reread.entries()[i];
        require(entry.isObject && entry.path == manifest.files[i].path && entry.sha256 == manifest.files[i].sha256
                && entry.modified == modified[i],
            "a written index reads back different");
    }
}

} // namespace

int quenrith::fuzz::installIndex(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = textOf(data, size);
    std::optional<Json> document;
    try {
        document = parseJson(bytes);
    } catch (const FormatError&) {
    }

    std::optional<InstallIndex> index;
    try {
        index = InstallIndex::parse(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    } catch (const FormatError&) {
        require(!document, "an index refused although it is JSON");
        return 0;
    }
    require(document.has_value(), "an index read although it is not JSON");

    const std::vector<IndexEntry> expected = expectedEntries(*document);
    require(index->entries().size() == expected.size(), "an index with another entry count than its document");
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const IndexEntry& entry = index->entries()[i];
        require(sameEntry(entry, expected[i]), "an index entry that differs from its document");
        require(seen.insert(entry.path).second, "an index path listed twice");
        require(index->find(entry.path) == &entry, "find() misses an entry");
    }
    checkRoundTrip(*index);
    return 0;
}
