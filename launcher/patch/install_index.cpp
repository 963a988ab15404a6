/*
 * Turns the bytes of an install index into an InstallIndex and writes the index text for a
 * manifest. parse() first tries a strict reader that accepts only the layout encode() produces and
 * takes its texts as views into the bytes. When that reader gives up, parse() resets what it
 * filled in and lets the general JSON parser drive a second reader through events. Both readers
 * add entries through entryFor(), which keeps them in order in one vector with a hash table of
 * positions beside it, and find() probes that same table. Texts that can't be views into the bytes
 * go into one decoded buffer owned by the index.
 */
#include "patch/install_index.h"

#include "support/errors.h"
#include "support/json.h"
#include "support/utf8.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>

namespace quenrith {

namespace {

// Where a value sits in the index document.
enum class Role { top, files, entry, other };

// One open object or array on the general reader's stack. The role decides what the keys inside it
// mean.
struct Level {
    Role role;
    bool isObject;
    std::string key; // the last key read, for objects
    // A position rather than a pointer, because entries_ may move its elements when it grows.
    std::size_t entry; // for Role::entry, the entry's position
};

// entryFor() and find() must hash alike, or a stored path would not be found. The value is used
// only in memory, so it need not be the same from one run to the next.
std::size_t hashOf(std::string_view text)
{
    return std::hash<std::string_view>{}(text);
}

} // namespace

// Reads an index written exactly as encode() writes it, straight from the
// bytes. Anything else (white space, other members, escapes of the \u form,
// numbers that are not plain integers, any error) makes it give up, and the
// general parser reads the text instead, so the outcome never depends on
// which reader ran.
struct CompactIndexReader {
    InstallIndex& index;
    const unsigned char* at;
    const unsigned char* end;

    // Consumes text only on a full match. On a mismatch the position stays put, which lets read()
    // probe for optional members one after another.
    bool literal(std::string_view text)
    {
        if (static_cast<std::size_t>(end - at) < text.size() || std::memcmp(at, text.data(), text.size()) != 0) {
            return false;
        }
        at += text.size();
        return true;
    }

    // Returns a view straight into the index's bytes when the string has no escapes. The first
    // backslash hands over to escapedString(), with the position still on that backslash.
    std::optional<std::string_view> string()
    {
        if (at == end || *at != '"') {
            return std::nullopt;
        }
        const unsigned char* start = ++at;
        while (at < end) {
            const unsigned char c = *at;
            if (c == '"') {
                const std::string_view text(reinterpret_cast<const char*>(start), static_cast<std::size_t>(at - start));
                ++at;
                return text;
            }
            if (c == '\\') {
                return escapedString(start);
            }
            if (c < 0x20) {
                return std::nullopt;
            }
            if (c < 0x80) {
                ++at;
                continue;
            }
            // A malformed sequence gives up here, so the general parser decides what becomes of
            // text that is not UTF-8.
            const std::size_t length = utf8SequenceLength(at, end);
            if (length == 0) {
                return std::nullopt;
            }
            at += length;
        }
        return std::nullopt;
    }

    // The rest of a string that has escapes, decoded straight into the
    // index's storage for decoded text.
    std::optional<std::string_view> escapedString(const unsigned char* start)
    {
        // Writing starts at the free end of the decoded storage but claims nothing until the
        // closing quote commits it. Giving up halfway therefore leaves decodedSize_ as it was.
        char* const begin = index.decodedEnd();
        char* out = begin;
        const auto copy = [&out](const unsigned char* from, std::size_t length) {
            std::memcpy(out, from, length);
            out += length;
        };
        // Takes over the plain characters string() had already passed before it met the first
        // escape.
        copy(start, static_cast<std::size_t>(at - start));
        while (at < end) {
            const unsigned char c = *at;
            if (c == '"') {
                ++at;
                return index.commitDecoded(begin, out);
            }
            if (c == '\\') {
                static constexpr std::string_view from = "\"\\/bfnrt";
                static constexpr std::string_view to = "\"\\/\b\f\n\r\t";
                const std::size_t which = end - at < 2 ? from.npos : from.find(static_cast<char>(at[1]));
                if (which == std::string_view::npos) {
                    return std::nullopt;
                }
                *out++ = to[which];
                at += 2;
                continue;
            }
            if (c < 0x20) {
                return std::nullopt;
            }
            const std::size_t length = c < 0x80 ? 1 : utf8SequenceLength(at, end);
            if (length == 0) {
                return std::nullopt;
            }
            copy(at, length);
            at += length;
        }
        return std::nullopt;
    }

    // A JSON integer of at most 18 digits, which always fits in 64 bits.
    std::optional<std::int64_t> integer()
    {
        const bool negative = at < end && *at == '-';
        if (negative) {
            ++at;
        }
        // Refuses a minus sign before a zero as well as a missing digit.
        if (at == end || *at < '0' || *at > '9' || (*at == '0' && negative)) {
            return std::nullopt;
        }
        std::int64_t value = 0;
        // A leading zero must stand alone. For 012 this returns 0 with the position on the 1, and
        // the literal expected next then fails to match.
        if (*at == '0') {
            ++at;
            return value;
        }
        int digits = 0;
        while (at < end && *at >= '0' && *at <= '9') {
            if (++digits > 18) {
                return std::nullopt;
            }
            value = value * 10 + (*at - '0');
            ++at;
        }
        return negative ? -value : value;
    }

    // Expects the members in the exact order encode() writes them. On false the index may be
    // partly filled, so parse() has to reset it before the other reader starts.
    bool read()
    {
        if (!literal(R"({"version":)")) {
            return false;
        }
        const auto version = string();
        if (!version) {
            return false;
        }
        index.version_ = std::string(*version);
        if (literal(R"(,"sequence":)")) {
            const auto sequence = integer();
            if (!sequence) {
                return false;
            }
            index.sequence_ = *sequence;
        }
        if (literal(R"(,"keyList":)")) {
            const auto version = integer();
            if (!version) {
                return false;
            }
            index._keyListVersion = *version;
        }
        if (literal(R"(,"sequenceFloor":)")) {
            const auto floor = integer();
            if (!floor) {
                return false;
            }
            index._sequenceFloor = *floor;
        }
        if (!literal(R"(,"files":{)")) {
            return false;
        }
        // An index without files: the first brace closes "files", the second the whole document.
        if (literal("}}")) {
            return at == end;
        }
        for (;;) {
            const auto path = string();
            if (!path || !literal(R"(:{"sha256":)")) {
                return false;
            }
            const auto sha256 = string();
            if (!sha256 || !literal(R"(,"modified":)")) {
                return false;
            }
            const auto modified = integer();
            if (!modified || !literal("}")) {
                return false;
            }
            // The entry is added only once all its parts were read. A repeated path gets its
            // earlier entry back emptied, and the lines below fill it with the later values.
            IndexEntry& entry = index.entryFor(*path);
            entry.isObject = true;
            entry.sha256 = *sha256;
            entry.modified = *modified;
            if (literal(",")) {
                continue;
            }
            // Even one byte after the last brace, such as a line feed, sends the text to the
            // general parser.
            return literal("}}") && at == end;
        }
    }
};

// Reads the index as a stream of parse events and keeps only "files".
struct IndexReader {
    InstallIndex& index;
    std::vector<Level> stack;

    // A value starts (a scalar, or an object or array about to open). Gives
    // the role of the value when it is a container, and for an entry, its
    // position.
    std::pair<Role, std::size_t> value(bool isObject, const std::string* text, std::optional<std::int64_t> integer)
    {
        // Only an object at the top level can lead to entries. Below Role::other everything stays
        // Role::other, so the contents of unknown members are passed over at any depth.
        if (stack.empty()) {
            return {isObject ? Role::top : Role::other, 0};
        }
        Level& parent = stack.back();
        if (!parent.isObject) {
            return {Role::other, 0};
        }
        switch (parent.role) {
        case Role::top:
            if (parent.key == "sequence") {
                // Assigned even when the value is no integer, so a later "sequence" of another
                // type clears an earlier number. The members below work the same way.
                index.sequence_ = integer;
                return {Role::other, 0};
            }
            if (parent.key == "keyList") {
                index._keyListVersion = integer;
                return {Role::other, 0};
            }
            if (parent.key == "sequenceFloor") {
                index._sequenceFloor = integer;
                return {Role::other, 0};
            }
            if (parent.key == "version") {
                index.version_ = text ? std::optional<std::string>(*text) : std::nullopt;
                return {Role::other, 0};
            }
            if (parent.key == "files") {
                // The last "files" member wins, as with any repeated key.
                index.clear();
                return {isObject ? Role::files : Role::other, 0};
            }
            return {Role::other, 0};
        case Role::files: {
            // The key is copied into the index first, because parent.key is overwritten by the
            // next member and the entry holds only a view.
            IndexEntry& entry = index.entryFor(index.keep(parent.key));
            entry.isObject = isObject;
            return {isObject ? Role::entry : Role::other, static_cast<std::size_t>(&entry - index.entries_.data())};
        }
        case Role::entry: {
            IndexEntry& entry = index.entries_[parent.entry];
            if (parent.key == "sha256") {
                entry.sha256 = text ? std::optional<std::string_view>(index.keep(*text)) : std::nullopt;
            } else if (parent.key == "modified") {
                entry.modified = integer;
            }
            return {Role::other, 0};
        }
        case Role::other:
            return {Role::other, 0};
        }
        return {Role::other, 0};
    }

    void open(bool isObject)
    {
        // The role comes from the parent, which is still the top of the stack here, so value()
        // must run before the push.
        const auto [role, entry] = value(isObject, nullptr, std::nullopt);
        stack.push_back(Level{role, isObject, {}, entry});
    }

    // The nlohmann SAX interface.
    bool null() { return value(false, nullptr, std::nullopt), true; }
    // Returning true tells the parser to go on. The result of value() is dropped, since a scalar
    // opens no level.
    bool boolean(bool) { return value(false, nullptr, std::nullopt), true; }
    bool number_integer(Json::number_integer_t number) { return value(false, nullptr, number), true; }
    bool number_unsigned(Json::number_unsigned_t number)
    {
        // The parser reports integers without a minus sign as unsigned. One above the signed
        // 64-bit maximum counts as no integer instead of wrapping to a negative number.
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
    // Throwing here leaves parse() at once, which is why it need not look at the result of
    // sax_parse.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error)
    {
        throw FormatError(error.what());
    }
};

InstallIndex::InstallIndex() = default;
InstallIndex::~InstallIndex() = default;
// Entries stay valid across a move, because the buffers they point into change owner without
// changing address.
InstallIndex::InstallIndex(InstallIndex&&) noexcept = default;
InstallIndex& InstallIndex::operator=(InstallIndex&&) noexcept = default;

InstallIndex InstallIndex::parse(QByteArray bytes)
{
    InstallIndex index;
    // The index takes the bytes before either reader runs, since the views must point into storage
    // that lives as long as it does.
    index.bytes_ = std::move(bytes);
    const auto* begin = reinterpret_cast<const unsigned char*>(index.bytes_.constData());
    const auto* end = begin + index.bytes_.size();
    // An entry takes about a hundred bytes; sized up front, nothing is moved
    // or rehashed as the index grows.
    const std::size_t expected = static_cast<std::size_t>(index.bytes_.size()) / 96;
    index.entries_.reserve(expected);
    // The table size must be a power of two for the masks used in probing, and at least twice the
    // expected entries. For 9600 bytes, 100 entries are expected and the size doubles from 16 up
    // to 256.
    std::size_t slots = 16;
    while (slots < expected * 2) {
        slots *= 2;
    }
    index.slots_.assign(slots, 0);

    CompactIndexReader compact{index, begin, end};
    if (compact.read()) {
        return index;
    }
    // Drops whatever the first reader stored before it gave up. The optional members need their
    // own resets, because the general reader sets only those it meets in the text.
    index.clear();
    index.sequence_.reset();
    index._keyListVersion.reset();
    index._sequenceFloor.reset();
    index.version_.reset();
    IndexReader reader{index, {}};
    Json::sax_parse(begin, end, &reader);
    return index;
}

// Leaves version, sequence and key list alone: the general reader calls this on reaching "files",
// when those may already have been read. Setting decodedSize_ back reuses the decoded storage, so
// no entry may outlive this call.
void InstallIndex::clear()
{
    entries_.clear();
    std::fill(slots_.begin(), slots_.end(), 0);
    decodedSize_ = 0;
}

// Decoded text is never longer than its JSON form, and each piece of the JSON
// is kept at most once, so the storage, as large as the JSON, never needs to
// grow and never moves.
char* InstallIndex::decodedEnd()
{
    if (!decoded_) {
        decoded_ = std::make_unique<char[]>(static_cast<std::size_t>(bytes_.size()));
    }
    return decoded_.get() + decodedSize_;
}

// Claims the text just written at decodedEnd(). begin must be the pointer that call returned, with
// nothing committed in between.
std::string_view InstallIndex::commitDecoded(const char* begin, const char* end)
{
    decodedSize_ += static_cast<std::size_t>(end - begin);
    return {begin, static_cast<std::size_t>(end - begin)};
}

std::string_view InstallIndex::keep(std::string_view text)
{
    char* const at = decodedEnd();
    // Checked before the copy, so that a broken count ends in an exception and not in a write past
    // the buffer.
    if (decodedSize_ + text.size() > static_cast<std::size_t>(bytes_.size())) {
        throw std::logic_error("index text kept twice");
    }
    std::memcpy(at, text.data(), text.size());
    return commitDecoded(at, at + text.size());
}

IndexEntry& InstallIndex::entryFor(std::string_view path)
{
    // Keeps at least half of the slots free, so every probe reaches a free one and ends. With 16
    // slots the eighth entry still fits (8 * 2 = 16), while the ninth (18) doubles the table to
    // 32. This comes before the probe, since growing changes where paths belong.
    if ((entries_.size() + 1) * 2 > slots_.size()) {
        std::vector<std::uint32_t> grown(std::max<std::size_t>(16, slots_.size() * 2), 0);
        const std::size_t mask = grown.size() - 1;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            std::size_t at = hashOf(entries_[i].path) & mask;
            // No paths are compared here: those in entries_ are already distinct, so each only
            // needs the next free slot.
            while (grown[at] != 0) {
                at = (at + 1) & mask;
            }
            grown[at] = static_cast<std::uint32_t>(i + 1);
        }
        slots_ = std::move(grown);
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hashOf(path) & mask;; at = (at + 1) & mask) {
        const std::uint32_t slot = slots_[at];
        if (slot == 0) {
            slots_[at] = static_cast<std::uint32_t>(entries_.size() + 1);
            // The new entry's position is the old size, matching the size + 1 stored in the slot.
            // The reference returned holds only until a later call adds another entry.
            return entries_.emplace_back(IndexEntry{path, false, std::nullopt, std::nullopt});
        }
        IndexEntry& entry = entries_[slot - 1];
        if (entry.path == path) {
            // Keeps the path view it already had and empties the rest, so nothing of the earlier
            // value shows through when the later one lacks a member.
            entry = IndexEntry{entry.path, false, std::nullopt, std::nullopt};
            return entry;
        }
    }
}

const IndexEntry* InstallIndex::find(std::string_view path) const
{
    // A default-constructed index has no slots, and the mask below would wrap around to all ones.
    if (slots_.empty()) {
        return nullptr;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hashOf(path) & mask;; at = (at + 1) & mask) {
        const std::uint32_t slot = slots_[at];
        if (slot == 0) {
            return nullptr;
        }
        if (entries_[slot - 1].path == path) {
            return &entries_[slot - 1];
        }
    }
}

std::string InstallIndex::encode(const Manifest& manifest, const std::vector<std::int64_t>& modifiedMs)
{
    // Written by hand rather than through a document: an ordered JSON object
    // looks keys up one by one, which is quadratic for a large release. A
    // repeated path keeps its first place and its last value, as a document
    // would.
    const std::size_t count = manifest.files.size();
    std::vector<std::size_t> order; // for each path in first-seen order, its last position
    order.reserve(count);
    std::unordered_map<std::string_view, std::size_t> places;
    places.reserve(count);
    std::size_t textBytes = 64;
    for (std::size_t i = 0; i < count; ++i) {
        const PatchFile& file = manifest.files[i];
        // places maps a path to its index in order. For files a, b, a, order becomes 0, 1 and then
        // 2, 1: a is still written first, but with the values of the third file.
        const auto [at, added] = places.try_emplace(file.path, order.size());
        if (added) {
            order.push_back(i);
        } else {
            order[at->second] = i;
        }
        // Only an estimate to spare reallocations. Text that outgrows it, through escapes for
        // instance, just makes the string grow.
        textBytes += file.path.size() + file.sha256.size() + 48;
    }
    std::string text;
    text.reserve(textBytes);
    // The order and spelling of the members here must match CompactIndexReader::read(), or each
    // index falls back to the slower general parser.
    text += R"({"version":)";
    appendJsonString(text, manifest.version);
    if (manifest.sequence) {
        text += R"(,"sequence":)" + std::to_string(*manifest.sequence);
    }
    if (manifest.keyList) {
        text += R"(,"keyList":)" + std::to_string(manifest.keyList->version);
        // The floor belongs to the key list and is written only along with it, as keyList()
        // likewise reports a floor only when there is a list version.
        if (manifest.keyList->sequenceFloor) {
            text += R"(,"sequenceFloor":)" + std::to_string(*manifest.keyList->sequenceFloor);
        }
    }
    text += R"(,"files":{)";
    for (std::size_t k = 0; k < order.size(); ++k) {
        const PatchFile& file = manifest.files[order[k]];
        if (k > 0) {
            text += ',';
        }
        appendJsonString(text, file.path);
        text += R"(:{"sha256":)";
        appendJsonString(text, file.sha256);
        text += R"(,"modified":)";
        // Looked up by position in the manifest, not by k, because repeated paths make the two
        // differ. at() throws if fewer times than files were given.
        text += std::to_string(modifiedMs.at(order[k]));
        text += '}';
    }
    text += "}}";
    return text;
}

} // namespace quenrith
