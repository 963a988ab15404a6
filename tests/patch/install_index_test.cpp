/*
 * Parses index texts and checks that the two ways of reading them agree on paths, hashes and
 * modified times, or both refuse the text. Helpers build the compact form from raw pieces, and a
 * table runs it through read(), once as it is and once with a space added that forces the general
 * parser. A last test goes the other way: it encodes a manifest and parses the result in both
 * forms, to see that the key list mark, the sequence and the modified time survive.
 */
#include "patch/install_index.h"

#include "support/errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace quenrith::testing {
namespace {

using Entry = std::tuple<std::string, bool, std::optional<std::string>, std::optional<std::int64_t>>;

// The entries read from text, or nothing for a FormatError. Also checks that
// find() reaches every entry.
std::optional<std::vector<Entry>> read(const std::string& text)
{
    // Only a FormatError counts as a refusal; another exception escapes and fails the test.
    try {
        const InstallIndex index = InstallIndex::parse(QByteArray::fromStdString(text));
        std::vector<Entry> entries;
        for (const IndexEntry& entry : index.entries()) {
            // Compares addresses, not values: find() must lead to the very entry in the list. A
            // path listed twice would fail here, as one lookup cannot match two entries.
            EXPECT_EQ(index.find(entry.path), &entry) << entry.path;
            // The tuple holds its own strings, so the result outlives the index, which is gone on
            // return.
            entries.emplace_back(std::string(entry.path), entry.isObject,
                entry.sha256 ? std::optional<std::string>(*entry.sha256) : std::nullopt, entry.modified);
        }
        EXPECT_EQ(index.find("not listed"), nullptr);
        return entries;
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

// An index the way it is written (compact), which is read straight from the
// bytes, must read exactly as the same JSON read by the general parser
// (forced by a space the compact form does not have).
struct CompactCase {
    const char* name;
    std::string text;
    // An empty list is a valid index without files, not a refusal.
    std::optional<std::vector<std::string>> paths; // nothing: not JSON
};

void PrintTo(const CompactCase& row, std::ostream* out)
{
    *out << row.name;
}

class CompactIndex : public ::testing::TestWithParam<CompactCase> { };

TEST_P(CompactIndex, ReadsAsTheGeneralParserDoes)
{
    const std::string& text = GetParam().text;
    const auto compact = read(text);
    // Only the opening brace changes: {"version" becomes { "version", which means the same in
    // JSON.
    const auto general = read("{ " + text.substr(1));
    // Hashes and modified times are checked by this comparison alone; the table lists just the
    // paths.
    EXPECT_EQ(compact, general);
    // Has to stop the test on a mismatch, because the table's paths are dereferenced below.
    ASSERT_EQ(compact.has_value(), GetParam().paths.has_value());
    if (compact) {
        std::vector<std::string> paths;
        for (const Entry& entry : *compact) {
            paths.push_back(std::get<0>(entry));
        }
        EXPECT_EQ(paths, *GetParam().paths);
    }
}

// Path, hash and number go in as they are, without escaping, so that a row can hold broken
// escapes, bad UTF-8 or a number JSON does not allow. For a, h and 1 it gives
// "a":{"sha256":"h","modified":1}.
std::string member(const std::string& path, const std::string& hash, const std::string& modified)
{
    return "\"" + path + R"(":{"sha256":")" + hash + R"(","modified":)" + modified + "}";
}

// Writes no spaces, as the compact form needs. Without members the result is
// {"version":"1","files":{}}.
std::string index(const std::vector<std::string>& members, const std::string& version = "1")
{
    std::string text = R"({"version":")" + version + R"(","files":{)";
    for (std::size_t i = 0; i < members.size(); ++i) {
        text += (i > 0 ? "," : "") + members[i];
    }
    return text + "}}";
}

// Members 4000 to 4999 repeat the paths p0 to p999 with other values, so p0 comes first with hash
// 0 and again with hash 4000. This tries repeats in a long list, not just in a handful of entries.
std::string manyWithRepeats()
{
    std::vector<std::string> members;
    for (int i = 0; i < 5000; ++i) {
        members.push_back(member("p" + std::to_string(i % 4000), std::to_string(i), std::to_string(i)));
    }
    return index(members);
}

// A repeated path keeps its first place, so the list is p0 to p3999 in order, with nothing added
// at the end.
std::vector<std::string> manyPaths()
{
    std::vector<std::string> paths;
    for (int i = 0; i < 4000; ++i) {
        paths.push_back("p" + std::to_string(i));
    }
    return paths;
}

// Rows with std::nullopt must be refused by both readers. "Empty" spells out its vector because
// plain braces would make an empty optional, which means a refusal. "Unterminated" keeps 40
// characters, which ends the text inside the hash, right after h and before its closing quote.
// Numbers that are valid JSON but no plain 64-bit integer, such as 1.5 or twenty nines, do not
// make the index invalid; both readers must only agree on what becomes of them.
const CompactCase compactCases[] = {
    {"Plain", index({member("a/b", "h1", "5"), member("c", "h2", "-7"), member("d", "h3", "0")}), {{"a/b", "c", "d"}}},
    {"Empty", index({}), std::vector<std::string>{}},
    {"Escapes", index({member(R"(a\\b)", R"(x\/y)", "1"), member(R"(t\tq\")", R"(\n\b\f\r)", "2")}, R"(v\"1)"),
        {{"a\\b", "t\tq\""}}},
    {"Utf8", index({member("\xc3\xbc/\xe6\x97\xa5.bin", "\xf0\x9f\x98\x80", "123456789012345678")}, "\xc3\xa9"),
        {{"\xc3\xbc/\xe6\x97\xa5.bin"}}},
    {"UnicodeEscape", index({member(R"(\u00e9\ud83d\ude00)", "h", "1")}), {{"\xc3\xa9\xf0\x9f\x98\x80"}}},
    {"RepeatedKeepsFirstPlaceLastValue", index({member("a", "1", "1"), member("b", "2", "2"), member("a", "3", "3")}),
        {{"a", "b"}}},
    {"ManyWithRepeats", manyWithRepeats(), manyPaths()},
    {"NineteenDigits", index({member("a", "h", "1234567890123456789")}), {{"a"}}},
    {"BeyondSixtyFourBits", index({member("a", "h", "99999999999999999999")}), {{"a"}}},
    {"NegativeZero", index({member("a", "h", "-0")}), {{"a"}}},
    {"Fraction", index({member("a", "h", "1.5")}), {{"a"}}},
    {"Exponent", index({member("a", "h", "1e3")}), {{"a"}}},
    {"LeadingZero", index({member("a", "h", "01")}), std::nullopt},
    {"BadEscape", index({member(R"(a\x)", "h", "1")}), std::nullopt},
    {"LoneSurrogateEscape", index({member(R"(\ud83d)", "h", "1")}), std::nullopt},
    {"BadUtf8", index({member("\xc3\x28", "h", "1")}), std::nullopt},
    {"OverlongUtf8", index({member("\xc0\xaf", "h", "1")}), std::nullopt},
    {"EncodedSurrogate", index({member("\xed\xa0\x80", "h", "1")}), std::nullopt},
    {"BeyondUnicode", index({member("\xf4\x90\x80\x80", "h", "1")}), std::nullopt},
    {"CutUtf8", index({member("a", "\xe2\x82", "1")}), std::nullopt},
    {"ControlCharacter", index({member("a\x01", "h", "1")}), std::nullopt},
    {"TrailingSpace", index({member("a", "h", "1")}) + " ", {{"a"}}},
    {"TrailingText", index({member("a", "h", "1")}) + "x", std::nullopt},
    {"Unterminated", index({member("a", "h", "1")}).substr(0, 40), std::nullopt},
    {"OtherMember", R"({"version":"1","files":{"a":{"sha256":"h","modified":1,"x":2}}})", {{"a"}}},
};

INSTANTIATE_TEST_SUITE_P(InstallIndex, CompactIndex, ::testing::ValuesIn(compactCases),
    [](const ::testing::TestParamInfo<CompactCase>& info) { return std::string(info.param.name); });

// The key list the installed release was accepted under round-trips through
// the index as written, in both readers; an index written before it was
// kept still loads, without one.
TEST(InstallIndex, KeepsTheKeyListItsReleaseCameWith)
{
    Manifest manifest;
    manifest.version = "1.2";
    manifest.sequence = 101;
    PatchFile file;
    file.path = "game.exe";
    file.size = 1;
    file.sha256 = std::string(64, 'a');
    manifest.files = {file};
    struct Row {
        const char* name;
        std::optional<KeyListMark> mark;
    };
    // Covers no mark, a mark with its second value absent and a full one, so an absent part must
    // come back absent, not as zero.
    for (const Row& row : {Row{"NoKeyList", std::nullopt}, Row{"WithoutFloor", KeyListMark{3, std::nullopt}},
             Row{"WithFloor", KeyListMark{3, 100}}}) {
        manifest.keyList = row.mark;
        // The 7 is the modified time for the manifest's one file and is expected back in its
        // entry.
        const std::string text = InstallIndex::encode(manifest, {7});
        for (const std::string& form : {text, "{ " + text.substr(1)}) {
            const InstallIndex index = InstallIndex::parse(QByteArray::fromStdString(form));
            EXPECT_EQ(index.keyList(), row.mark) << row.name << ": " << form;
            EXPECT_EQ(index.sequence(), 101) << row.name;
            // Stops before the first entry is read from a list that may be empty.
            ASSERT_EQ(index.entries().size(), 1u) << row.name;
            EXPECT_EQ(index.entries()[0].modified, 7) << row.name;
        }
    }
    // Has a sequence but no key list: the missing part must read as absent and leave the rest
    // intact.
    const InstallIndex older
        = InstallIndex::parse(R"({"version":"1.1","sequence":100,"files":{"game.exe":{"sha256":"h","modified":1}}})");
    EXPECT_EQ(older.keyList(), std::nullopt);
    EXPECT_EQ(older.sequence(), 100);
    EXPECT_EQ(older.entries().size(), 1u);
}

} // namespace
} // namespace quenrith::testing
