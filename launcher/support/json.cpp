/*
 * Turns JSON text into a document and reads values out of it, checking the type at each step. Text
 * enters through parseJson, which replaces the library's parse exceptions with FormatError. The
 * lookups by key find a member and hand it to the matching type check, and a wrong shape ends in
 * DataError. Nothing is kept between calls; what is returned by reference lies inside the caller's
 * document and lives only as long as that does.
 */
#include "support/json.h"

#include "support/errors.h"

#include <algorithm>
#include <limits>

namespace quenrith {

namespace {

std::string typeName(const Json& value)
{
    return value.type_name();
}

// For an integer wanted and 5.0 given, the text is "Expected an integer, found number", since the
// library calls every kind of number that.
[[noreturn]] void wrongType(const Json& value, std::string_view wanted)
{
    throw DataError("Expected " + std::string(wanted) + ", found " + typeName(value));
}

} // namespace

Json parseJson(std::string_view text)
{
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        // Invalid UTF-8 inside a string is a parse error of its own kind too.
        throw FormatError(error.what());
    } catch (const Json::out_of_range& error) {
        // A number beyond the range of a double ("1e400"): unreadable text,
        // not an exception that escapes every handler of ordinary failures.
        throw FormatError(error.what());
    }
}

Json parseJson(const QByteArray& text)
{
    return parseJson(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

Json parseJsonObject(std::string_view text)
{
    Json value = parseJson(text);
    // Called for its throw alone: "[1]" parses but fails here with DataError, not FormatError.
    asObject(value);
    return value;
}

bool isInteger(const Json& value)
{
    // The unsigned case comes first because is_number_integer() is true for unsigned values too.
    // 9223372036854775808, one above the signed maximum, is stored as unsigned and gives false
    // here.
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
    return value.is_number_integer();
}

const Json& asObject(const Json& value)
{
    if (!value.is_object()) {
        wrongType(value, "an object");
    }
    return value;
}

const Json& asArray(const Json& value)
{
    if (!value.is_array()) {
        wrongType(value, "an array");
    }
    return value;
}

std::string asString(const Json& value)
{
    if (!value.is_string()) {
        wrongType(value, "text");
    }
    return value.get<std::string>();
}

std::int64_t asInteger(const Json& value)
{
    if (!isInteger(value)) {
        wrongType(value, "an integer");
    }
    // The check above keeps this conversion from wrapping a large unsigned value into a negative
    // one.
    return value.get<std::int64_t>();
}

bool asBool(const Json& value)
{
    if (!value.is_boolean()) {
        wrongType(value, "a boolean");
    }
    return value.get<bool>();
}

const Json& memberAt(const Json& object, std::string_view key)
{
    asObject(object);
    const auto found = object.find(std::string(key));
    if (found == object.end()) {
        throw DataError("Missing key \"" + std::string(key) + "\"");
    }
    return *found;
}

std::string stringAt(const Json& object, std::string_view key)
{
    return asString(memberAt(object, key));
}

std::int64_t integerAt(const Json& object, std::string_view key)
{
    return asInteger(memberAt(object, key));
}

bool boolAt(const Json& object, std::string_view key)
{
    return asBool(memberAt(object, key));
}

const Json& arrayAt(const Json& object, std::string_view key)
{
    return asArray(memberAt(object, key));
}

const Json& objectAt(const Json& object, std::string_view key)
{
    return asObject(memberAt(object, key));
}

namespace {

// Points into object, or is null both for an absent key and for a JSON null, so {} and {"a":null}
// read the same.
const Json* optionalMember(const Json& object, std::string_view key)
{
    asObject(object);
    const auto found = object.find(std::string(key));
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

} // namespace

std::optional<std::string> optionalStringAt(const Json& object, std::string_view key)
{
    const Json* member = optionalMember(object, key);
    // A member that is present still goes through the type check, so a wrong type throws instead
    // of passing for absent.
    return member ? std::optional(asString(*member)) : std::nullopt;
}

std::optional<std::int64_t> optionalIntegerAt(const Json& object, std::string_view key)
{
    const Json* member = optionalMember(object, key);
    return member ? std::optional(asInteger(*member)) : std::nullopt;
}

std::optional<bool> optionalBoolAt(const Json& object, std::string_view key)
{
    const Json* member = optionalMember(object, key);
    return member ? std::optional(asBool(*member)) : std::nullopt;
}

std::string toJsonText(const Json& value)
{
    // Throws the library's own type_error, not a DataError, when a string in the value is not
    // valid UTF-8.
    return value.dump();
}

void appendJsonString(std::string& out, std::string_view text)
{
    // Printable ASCII without quotes or backslashes stands as it is; anything
    // else takes the full writer's escapes and its UTF-8 check.
    const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\';
    });
    if (!plain) {
        // The text is built apart from out, so when dump() throws on invalid UTF-8, out is
        // unchanged.
        out += Json(std::string(text)).dump();
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

} // namespace quenrith
