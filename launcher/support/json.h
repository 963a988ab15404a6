#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reading JSON received from servers and files. Text that is not JSON, not
// UTF-8 or holds a number beyond the range of a double is a FormatError;
// valid JSON of the wrong shape is a DataError.
// "Integer" means a JSON integer that fits in 64 bits: 5.0 is not one.
namespace quenrith {

using Json = nlohmann::ordered_json;

Json parseJson(std::string_view text);
Json parseJson(const QByteArray& text);

// Parses and requires an object at the top.
Json parseJsonObject(std::string_view text);

// The value itself, checked for its type.
const Json& asObject(const Json& value);
const Json& asArray(const Json& value);
std::string asString(const Json& value);
std::int64_t asInteger(const Json& value);
bool asBool(const Json& value);

// A member of an object; DataError when object is not an object, the key is
// missing or the member has another type.
const Json& memberAt(const Json& object, std::string_view key);
std::string stringAt(const Json& object, std::string_view key);
std::int64_t integerAt(const Json& object, std::string_view key);
bool boolAt(const Json& object, std::string_view key);
const Json& arrayAt(const Json& object, std::string_view key);
const Json& objectAt(const Json& object, std::string_view key);

// An optional member: nothing when the key is absent or null; DataError for
// any other type than the one asked for.
std::optional<std::string> optionalStringAt(const Json& object, std::string_view key);
std::optional<std::int64_t> optionalIntegerAt(const Json& object, std::string_view key);
std::optional<bool> optionalBoolAt(const Json& object, std::string_view key);

// True for an integer that fits in a signed 64-bit value.
bool isInteger(const Json& value);

// Compact UTF-8 text of a value.
std::string toJsonText(const Json& value);

// Appends text as a JSON string, exactly as toJsonText writes it, without
// making a document for it (for writers of large files).
void appendJsonString(std::string& out, std::string_view text);

} // namespace quenrith
