/*
 * Feeds the same text to two routes and demands one result: readManifest on one side,
 * parseJsonObject followed by Manifest::fromJson on the other. Each route runs inside outcomeOf,
 * which flattens the manifest or the kind of exception into a single string, so one string
 * comparison covers both success and failure. Every row also records whether readPlainManifest
 * returns a manifest for the text or declines it. The texts are built by manifestWith and
 * fileWith, which change one spot in an otherwise well-formed manifest.
 */
#include "patch/manifest_reader.h"
#include "patch/patch_failure.h"
#include "support/errors.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using quenrith::Manifest;

namespace {

const std::string hashA(64, 'a');
// Also 64 characters of lower-case hex, but different from hashA, so mixing up two hash fields
// shows in the outcome.
const std::string hashB = std::string(63, '0') + "f";

// A manifest laid out as the publisher writes it, with entry inserted as
// the second file.
std::string manifestWith(const std::string& entry)
{
    // An empty entry adds neither the comma nor the second file, so the array stays valid JSON
    // with one element.
    return R"({
  "version": "1.2.0",
  "sequence": 12,
  "channel": "game",
  "platform": "windows",
  "executable": "bin/game.exe",
  "files": [
    {
      "path": "bin/game.exe",
      "size": 2350,
      "sha256": ")"
        + hashA + R"(",
      "executable": true,
      "delta": {
        "from": ")"
        + hashB + R"(",
        "sha256": ")"
        + hashB + R"(",
        "size": 120
      }
    })" + (entry.empty() ? "" : ",\n    " + entry)
        + R"(
  ]
}
)";
}

// The members follow the closing quote of the hash directly, so a non-empty argument has to bring
// its own leading comma.
std::string fileWith(const std::string& members)
{
    return R"({"path": "data/a.pak", "size": 0, "sha256": ")" + hashB + "\"" + members + "}";
}

// What the general reader makes of text: the manifest, or the kind of
// failure as text.
std::string outcomeOf(const std::function<Manifest()>& read)
{
    try {
        const Manifest manifest = read();
        std::string shape = manifest.version + "|" + manifest.executable + "|" + manifest.channel.value_or("-") + "|"
            + manifest.platform.value_or("-") + "|" + std::to_string(manifest.sequence.value_or(-1));
        for (const quenrith::PatchFile& file : manifest.files) {
            shape += "|" + file.path + ":" + std::to_string(file.size) + ":" + file.sha256 + ":"
                + (file.executable ? "x" : "-") + ":"
                + (file.delta ? file.delta->from + ">" + file.delta->sha256 + ":" + std::to_string(file.delta->size)
                              : "none");
        }
        return shape;
    } catch (const quenrith::PatchException& error) {
        // The number of the failure is part of the text, so two PatchExceptions with different
        // failures count as different outcomes.
        return "PatchException " + std::to_string(static_cast<int>(error.failure));
    } catch (const quenrith::DataError&) {
        return "DataError";
    } catch (const quenrith::FormatError&) {
        return "FormatError";
    }
}

struct TextCase {
    const char* name;
    std::string text;
    bool plain; // read without the general parser
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its
// whole text.
void PrintTo(const TextCase& row, std::ostream* out)
{
    *out << row.name;
}

} // namespace

class ManifestText : public ::testing::TestWithParam<TextCase> { };

// Whichever reader runs, the outcome is the general reader's.
TEST_P(ManifestText, ReadsAsTheGeneralReaderDoes)
{
    const TextCase& row = GetParam();
    const std::string general
        = outcomeOf([&] { return Manifest::fromJson(quenrith::parseJsonObject(std::string_view(row.text))); });
    EXPECT_EQ(outcomeOf([&] { return quenrith::readManifest(row.text); }), general);
    // False here doesn't mean the text is refused. The path "a\/b" is valid JSON, yet the plain
    // reader has to decline it because of the escape.
    EXPECT_EQ(quenrith::readPlainManifest(row.text).has_value(), row.plain);
}

// In RepeatedMember the entry already holds size 0, so the added size 5 is the second one.
// HugeSize has 20 digits and is beyond even an unsigned 64-bit integer. Cut stops after 200
// characters, which is inside the key "sha256" of the first file. The raw bytes of Utf8Path,
// ControlCharacter and BrokenUtf8 sit in ordinary literals between raw ones, since a raw literal
// would keep \x01 as four characters.
INSTANTIATE_TEST_SUITE_P(Manifest, ManifestText,
    ::testing::Values(TextCase{"PublishersLayout", manifestWith(fileWith("")), true},
        TextCase{"OneFile", manifestWith(""), true},
        TextCase{"Compact",
            R"({"version":"1","executable":"a","files":[{"path":"a","size":1,"sha256":")" + hashA + R"("}]})", true},
        TextCase{"NoFiles", R"({"version":"1","executable":"a","files":[]})", true},
        TextCase{
            "Unicode", manifestWith(R"({"path": "d\u00e9j\u00e0", "size": 1, "sha256": ")" + hashA + "\"}"), false},
        TextCase{"Utf8Path",
            manifestWith(R"({"path": "d)"
                         "\xc3\xa9j\xc3\xa0"
                         R"(.pak", "size": 1, "sha256": ")"
                + hashA + "\"}"),
            true},
        TextCase{"ExecutableFalse", manifestWith(fileWith(R"(, "executable": false)")), true},
        TextCase{"EscapedPath", manifestWith(R"({"path": "a\/b", "size": 1, "sha256": ")" + hashA + "\"}"), false},
        TextCase{"RepeatedMember", manifestWith(fileWith(R"(, "size": 5)")), false},
        TextCase{"UnknownMember", manifestWith(fileWith(R"(, "note": "x")")), false},
        TextCase{"NullChannel", R"({"version":"1","executable":"a","channel":null,"files":[]})", false},
        TextCase{"NegativeSize", manifestWith(R"({"path": "a", "size": -1, "sha256": ")" + hashA + "\"}"), false},
        TextCase{"RealSize", manifestWith(R"({"path": "a", "size": 1.0, "sha256": ")" + hashA + "\"}"), false},
        TextCase{"ExponentSize", manifestWith(R"({"path": "a", "size": 1e3, "sha256": ")" + hashA + "\"}"), false},
        TextCase{"HugeSize", manifestWith(R"({"path": "a", "size": 99999999999999999999, "sha256": ")" + hashA + "\"}"),
            false},
        TextCase{"LeadingZero", manifestWith(R"({"path": "a", "size": 01, "sha256": ")" + hashA + "\"}"), false},
        TextCase{"UppercaseHash",
            manifestWith(R"({"path": "a", "size": 1, "sha256": ")" + std::string(64, 'A') + "\"}"), false},
        TextCase{"MissingPath", manifestWith(R"({"size": 1, "sha256": ")" + hashA + "\"}"), false},
        TextCase{"ExecutableText", manifestWith(fileWith(R"(, "executable": "true")")), false},
        TextCase{"DeltaNull", manifestWith(fileWith(R"(, "delta": null)")), false},
        TextCase{"DeltaWithoutSize",
            manifestWith(fileWith(R"(, "delta": {"from": ")" + hashA + R"(", "sha256": ")" + hashB + "\"}")), false},
        TextCase{"NoVersion", R"({"executable":"a","files":[]})", false},
        TextCase{"TrailingText", manifestWith("") + "x", false},
        TextCase{"ByteOrderMark", "\xef\xbb\xbf" + manifestWith(""), false},
        TextCase{"ControlCharacter",
            manifestWith(R"({"path": "a)"
                         "\x01"
                         R"(", "size": 1, "sha256": ")"
                + hashA + "\"}"),
            false},
        TextCase{"BrokenUtf8",
            manifestWith(R"({"path": "a)"
                         "\xc3"
                         R"(", "size": 1, "sha256": ")"
                + hashA + "\"}"),
            false},
        TextCase{"Cut", manifestWith("").substr(0, 200), false}),
    [](const auto& info) { return std::string(info.param.name); });
