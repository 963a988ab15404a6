/*
 * Reads key list files, writes them back and counts the root signatures on them.
 * SignedKeyList::parse() decodes the outer file first and then hands its "signed" string to
 * KeyList::parse(), so the list comes from the same bytes that validSigners() later verifies.
 * Parsing checks shape only: a parsed file has no verified signature until signersAmong() or
 * validSigners() is called. Keys are compared as text throughout, which is why publicKeyAt()
 * admits a single spelling of each.
 */
#include "patch/key_list.h"

#include "patch/release_signature.h"
#include "support/errors.h"
#include "support/json.h"

#include <QByteArrayView>

#include <algorithm>
#include <set>
#include <vector>

namespace quenrith {

namespace {

// An object at the top, with no object anywhere in it repeating a member.
// FormatError / DataError as parseJsonObject; DataError for a repeat.
Json parseSignedObject(std::string_view text)
{
    // One set of member names for each object still open, innermost last, so a name is compared
    // only with its siblings: {"a":{"x":1},"b":{"x":2}} passes, {"a":1,"a":2} does not. The parsed
    // value can't show this, as it holds one member per name.
    std::vector<std::set<std::string>> open;
    bool repeated = false;
    const auto watch = [&open, &repeated](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) {
            open.emplace_back();
        } else if (event == Json::parse_event_t::object_end && !open.empty()) {
            open.pop_back();
        } else if (event == Json::parse_event_t::key && !open.empty()
            && !open.back().insert(parsed.get<std::string>()).second) {
            repeated = true;
        }
        return true;
    };
    Json json;
    try {
        json = Json::parse(text.begin(), text.end(), watch);
    } catch (const Json::parse_error& error) {
        throw FormatError(error.what());
    } catch (const Json::out_of_range& error) {
        // A number too large to represent, such as 1e999, is well-formed JSON but ends here rather
        // than as a parse_error.
        throw FormatError(error.what());
    }
    // Judged after the whole text is read, so text that is both malformed and repetitive is a
    // FormatError.
    if (repeated) {
        throw DataError("a member is repeated in the key list");
    }
    asObject(json);
    return json;
}

// A key in the one text form the strict Base64 reading allows, so that two
// texts are one key exactly when they are equal.
std::string publicKeyAt(const Json& value)
{
    std::string key = asString(value);
    // Whitespace is refused separately because the duplicate checks compare strings: a key with a
    // trailing newline would otherwise count as a second key.
    if (key.empty() || key.find_first_of(" \t\r\n") != std::string::npos
        || !ReleaseSignature::isPublicKey(QByteArrayView(key))) {
        throw DataError("not a P-256 public key in the key list");
    }
    return key;
}

} // namespace

void RootKeys::check() const
{
    const std::set<std::string> distinct(keys.begin(), keys.end());
    // countAmong() counts entries of this list, so with keys {A, A} and threshold 2 a single
    // signature by A would count as two.
    if (distinct.size() != keys.size()) {
        throw DataError("a root key is listed twice");
    }
    // The test for below 1 comes first, so the cast never sees a negative number. An empty key
    // list fails at any threshold, since even 1 is above 0.
    if (threshold < 1 || static_cast<std::size_t>(threshold) > keys.size()) {
        throw DataError("the root threshold is not between 1 and the number of root keys");
    }
    for (const std::string& key : keys) {
        if (!ReleaseSignature::isPublicKey(QByteArrayView(key))) {
            throw DataError("not a P-256 public key among the root keys");
        }
    }
}

bool ListedReleaseKey::allows(std::string_view channel, std::int64_t now) const
{
    // With expires 100 the key is good at 99 and refused at 100.
    if (expires && now >= *expires) {
        return false;
    }
    return std::find(channels.begin(), channels.end(), channel) != channels.end();
}

KeyList KeyList::parse(std::string_view signedBytes)
{
    const Json json = parseSignedObject(signedBytes);
    KeyList list;
    list.version = integerAt(json, "version");
    if (list.version < 1) {
        throw DataError("the key list's version is below 1");
    }
    for (const Json& entry : arrayAt(json, "releaseKeys")) {
        ListedReleaseKey key;
        key.key = publicKeyAt(memberAt(entry, "key"));
        for (const Json& channel : arrayAt(entry, "channels")) {
            key.channels.push_back(asString(channel));
        }
        key.expires = optionalIntegerAt(entry, "expires");
        const auto same = [&key](const ListedReleaseKey& listed) { return listed.key == key.key; };
        if (std::any_of(list.releaseKeys.begin(), list.releaseKeys.end(), same)) {
            throw DataError("a release key is listed twice in the key list");
        }
        list.releaseKeys.push_back(std::move(key));
    }
    for (const Json& key : arrayAt(json, "rootKeys")) {
        list.roots.keys.push_back(publicKeyAt(key));
    }
    // Compared as 64 bits before it is narrowed: 4294967297 would otherwise become 1 in a 32-bit
    // int and pass check().
    const std::int64_t threshold = integerAt(json, "threshold");
    if (threshold < 1 || threshold > static_cast<std::int64_t>(list.roots.keys.size())) {
        throw DataError("the root threshold is not between 1 and the number of root keys");
    }
    list.roots.threshold = static_cast<int>(threshold);
    list.roots.check();
    // The const operator[] must not be used on an absent member, so contains() has to come first.
    // A null counts as no floors.
    if (json.contains("sequenceFloor") && !json["sequenceFloor"].is_null()) {
        for (const auto& [channel, floor] : objectAt(json, "sequenceFloor").items()) {
            list.sequenceFloor[channel] = asInteger(floor);
        }
    }
    list.expires = optionalIntegerAt(json, "expires");
    return list;
}

SignedKeyList SignedKeyList::parse(std::string_view fileBytes)
{
    const Json json = parseSignedObject(fileBytes);
    SignedKeyList file;
    file.signedBytes = stringAt(json, "signed");
    // These keys are kept as plain text, unchecked: an entry whose key is not a candidate is
    // passed over by validSigners().
    for (const Json& entry : arrayAt(json, "signatures")) {
        file.signatures.push_back(RootSignature{stringAt(entry, "key"), stringAt(entry, "signature")});
    }
    file.list = KeyList::parse(file.signedBytes);
    return file;
}

std::string SignedKeyList::fileText() const
{
    Json json = Json::object();
    // Stored as a string value, so parse() decodes the identical bytes and the signatures still
    // hold, even if the layout differs from the served file. Other members of the outer file are
    // not kept.
    json["signed"] = signedBytes;
    Json signatureList = Json::array();
    for (const RootSignature& entry : signatures) {
        signatureList.push_back(Json{{"key", entry.key}, {"signature", entry.signature}});
    }
    json["signatures"] = std::move(signatureList);
    return json.dump(2) + "\n";
}

bool SignedKeyList::verifySignature(std::string_view message, std::string_view signature, std::string_view key)
{
    return ReleaseSignature::verify(QByteArrayView(message), QByteArrayView(signature), QByteArrayView(key));
}

std::set<std::string> SignedKeyList::validSigners(const std::set<std::string>& candidates, const Verify& verify) const
{
    std::set<std::string> signers;
    for (const RootSignature& entry : signatures) {
        // The set lookups come before the costly verify. A failed entry does not bar its key: for
        // A (bad), A (good), A (good), verify runs twice and A is added once.
        if (candidates.contains(entry.key) && !signers.contains(entry.key)
            && verify(signedBytes, entry.signature, entry.key)) {
            signers.insert(entry.key);
        }
    }
    return signers;
}

int SignedKeyList::signersAmong(const RootKeys& roots) const
{
    return countAmong(validSigners({roots.keys.begin(), roots.keys.end()}), roots);
}

int countAmong(const std::set<std::string>& signers, const RootKeys& roots)
{
    // Goes through roots rather than signers, so one set of signers can be held against several
    // root sets: signers {A, B, C} count 2 among roots {B, C, D}.
    return static_cast<int>(std::count_if(
        roots.keys.begin(), roots.keys.end(), [&signers](const auto& key) { return signers.contains(key); }));
}

} // namespace quenrith
