#include "patch/install_index.h"

#include "support/errors.h"
#include "support/json.h"

#include <limits>

namespace quenrith {

namespace {

// Where a value sits in the index document.
enum class Role { top, files, entry, other };

struct Level {
    Role role;
    bool isObject;
    std::string key; // the last key read, for objects
};

} // namespace

// Reads the index as a stream of parse events and keeps only "files".
struct IndexReader {
    InstallIndex index;
    std::vector<Level> stack;

    IndexEntry* entryFor(const std::string& path)
    {
        IndexEntry fresh;
        fresh.path = path;
        const auto [at, added] = index.positions_.try_emplace(path, index.entries_.size());
        if (added) {
            index.entries_.push_back(std::move(fresh));
        } else {
            index.entries_[at->second] = std::move(fresh);
        }
        return &index.entries_[at->second];
    }

    // A value starts (a scalar, or an object or array about to open). Gives
    // the role of the value when it is a container.
    Role value(bool isObject, const std::string* text, std::optional<std::int64_t> integer)
    {
        if (stack.empty()) {
            return isObject ? Role::top : Role::other;
        }
        Level& parent = stack.back();
        if (!parent.isObject) {
            return Role::other;
        }
        switch (parent.role) {
        case Role::top:
            if (parent.key == "sequence") {
                index.sequence_ = integer;
                return Role::other;
            }
            if (parent.key == "files") {
                // The last "files" member wins, as with any repeated key.
                index.entries_.clear();
                index.positions_.clear();
                return isObject ? Role::files : Role::other;
            }
            return Role::other;
        case Role::files:
            entryFor(parent.key)->isObject = isObject;
            return isObject ? Role::entry : Role::other;
        case Role::entry: {
            IndexEntry& entry = index.entries_[index.positions_.at(stack[stack.size() - 2].key)];
            if (parent.key == "sha256") {
                entry.sha256 = text ? std::optional<std::string>(*text) : std::nullopt;
            } else if (parent.key == "modified") {
                entry.modified = integer;
            }
            return Role::other;
        }
        case Role::other:
            return Role::other;
        }
        return Role::other;
    }

    void open(bool isObject)
    {
        const Role role = value(isObject, nullptr, std::nullopt);
        stack.push_back(Level{role, isObject, {}});
    }

    // The nlohmann SAX interface.
    bool null() { return value(false, nullptr, std::nullopt), true; }
    bool boolean(bool) { return value(false, nullptr, std::nullopt), true; }
    bool number_integer(Json::number_integer_t number) { return value(false, nullptr, number), true; }
    bool number_unsigned(Json::number_unsigned_t number)
    {
        std::optional<std::int64_t> integer;
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            integer = static_cast<std::int64_t>(number);
        }
        return value(false, nullptr, integer), true;
    }
    bool number_float(Json::number_float_t, const Json::string_t&) { return value(false, nullptr, std::nullopt), true; }
    bool string(Json::string_t& text) { return value(false, &text, std::nullopt), true; }
    bool binary(Json::binary_t&) { return value(false, nullptr, std::nullopt), true; }
    bool start_object(std::size_t) { return open(true), true; }
    bool key(Json::string_t& key)
    {
        stack.back().key = key;
        return true;
    }
    bool end_object() { return stack.pop_back(), true; }
    bool start_array(std::size_t) { return open(false), true; }
    bool end_array() { return stack.pop_back(), true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        throw FormatError(error.what());
    }
};

InstallIndex InstallIndex::parse(std::string_view bytes)
{
    IndexReader reader;
    // An entry takes about a hundred bytes; sized up front, the map is not
    // rebuilt as it grows.
    reader.index.positions_.reserve(bytes.size() / 96);
    Json::sax_parse(bytes.begin(), bytes.end(), &reader);
    return std::move(reader.index);
}

const IndexEntry* InstallIndex::find(std::string_view path) const
{
    const auto at = positions_.find(path);
    return at == positions_.end() ? nullptr : &entries_[at->second];
}

std::string InstallIndex::encode(const Manifest& manifest, const std::vector<std::int64_t>& modifiedMs)
{
    // Written by hand rather than through a document: an ordered JSON object
    // looks keys up one by one, which is quadratic for a large release. A
    // repeated path keeps its first place and its last value, as a document
    // would.
    std::vector<std::string> members;
    std::unordered_map<std::string_view, std::size_t> positions;
    members.reserve(manifest.files.size());
    for (std::size_t i = 0; i < manifest.files.size(); ++i) {
        const PatchFile& file = manifest.files[i];
        std::string member = Json(file.path).dump() + R"(:{"sha256":)" + Json(file.sha256).dump() + R"(,"modified":)"
            + std::to_string(modifiedMs.at(i)) + "}";
        const auto [at, added] = positions.try_emplace(file.path, members.size());
        if (added) {
            members.push_back(std::move(member));
        } else {
            members[at->second] = std::move(member);
        }
    }
    std::string text = R"({"version":)" + Json(manifest.version).dump();
    if (manifest.sequence) {
        text += R"(,"sequence":)" + std::to_string(*manifest.sequence);
    }
    text += R"(,"files":{)";
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) {
            text += ',';
        }
        text += members[i];
    }
    text += "}}";
    return text;
}

} // namespace quenrith
