/*
 * Checks how parsed JSON becomes a Manifest with its PatchFile and PatchDelta entries, and which
 * exception each kind of mistake raises. A table of single-key changes to one valid file entry
 * drives PatchFile::fromJson, while whole manifests go through Manifest::fromJson. In these cases
 * a missing member or a wrong JSON type gives DataError, and a value of the right type that breaks
 * a rule gives PatchException with PatchFailure::corrupt. The last tests cover how executableIn
 * resolves the program's path below a folder, and the text form of PatchException.
 */
#include "patch/manifest.h"
#include "patch/patch_failure.h"

#include <gtest/gtest.h>

using quenrith::DataError;
using quenrith::Manifest;
using quenrith::PatchException;
using quenrith::PatchFailure;
using quenrith::PatchFile;

namespace {

const std::string hashA(64, 'a');
const std::string hashB = std::string(63, '0') + "f";

quenrith::Json parse(const std::string& text)
{
    return quenrith::parseJson(std::string_view(text));
}

// A file entry with one key replaced (or removed when value is empty).
quenrith::Json fileWith(const std::string& key, const std::string& value)
{
    // The base entry is valid and has neither "executable" nor "delta", so the changed key alone
    // decides the outcome.
    quenrith::Json file = parse(R"({"path":"bin/game.exe","size":10,"sha256":")" + hashA + R"("})");
    if (value.empty()) {
        file.erase(key);
    } else {
        // Assigning through the key replaces a member that exists and adds one that doesn't, which
        // is how the delta rows get their delta.
        file[key] = parse(value);
    }
    return file;
}

// corrupt stands for PatchException carrying PatchFailure::corrupt, dataError for DataError.
enum class Outcome { ok, corrupt, dataError };

struct FileCase {
    const char* name;
    std::string key;
    std::string value; // JSON; empty removes the key
    Outcome outcome;
};

void PrintTo(const FileCase& row, std::ostream* out)
{
    *out << row.name;
}

} // namespace

class PatchFileRules : public ::testing::TestWithParam<FileCase> { };

TEST_P(PatchFileRules, AcceptsOrRefuses)
{
    const FileCase& row = GetParam();
    const quenrith::Json json = fileWith(row.key, row.value);
    switch (row.outcome) {
    case Outcome::ok:
        EXPECT_NO_THROW(PatchFile::fromJson(json));
        break;
    case Outcome::corrupt:
        // EXPECT_THROW would check the type only. The exception is caught by hand because its
        // failure has to be corrupt as well.
        try {
            PatchFile::fromJson(json);
            FAIL() << "accepted";
        } catch (const PatchException& error) {
            EXPECT_EQ(error.failure, PatchFailure::corrupt);
        }
        break;
    case Outcome::dataError:
        EXPECT_THROW(PatchFile::fromJson(json), DataError);
        break;
    }
}

// HashWithLineBreak puts the JSON escape \n after 64 valid digits, so the decoded hash has 65
// characters and must not pass. A delta that is an array or text counts as no delta, but once it
// is an object its members are checked. DeltaMissingSha has a bad "from" too, and the missing
// member decides: DataError, not corrupt.
INSTANTIATE_TEST_SUITE_P(Manifest, PatchFileRules,
    ::testing::Values(FileCase{"Valid", "path", R"("a/b")", Outcome::ok},
        FileCase{"ZeroSize", "size", "0", Outcome::ok}, FileCase{"NegativeSize", "size", "-1", Outcome::corrupt},
        FileCase{"RealSize", "size", "10.0", Outcome::dataError},
        FileCase{"TextSize", "size", R"("10")", Outcome::dataError},
        FileCase{"MissingSize", "size", "", Outcome::dataError},
        FileCase{"UppercaseHash", "sha256", "\"" + std::string(64, 'A') + "\"", Outcome::corrupt},
        FileCase{"ShortHash", "sha256", "\"" + std::string(63, 'a') + "\"", Outcome::corrupt},
        FileCase{"HashWithLineBreak", "sha256", "\"" + std::string(64, 'a') + "\\n\"", Outcome::corrupt},
        FileCase{"NumberHash", "sha256", "5", Outcome::dataError},
        FileCase{"MissingPath", "path", "", Outcome::dataError},
        FileCase{"NumberPath", "path", "7", Outcome::dataError},
        FileCase{"DeltaArrayIgnored", "delta", "[1,2]", Outcome::ok},
        FileCase{"DeltaTextIgnored", "delta", R"("x")", Outcome::ok},
        FileCase{"DeltaNegativeSize", "delta", R"({"size":-1,"from":")" + hashA + R"(","sha256":")" + hashB + R"("})",
            Outcome::corrupt},
        FileCase{"DeltaBadFrom", "delta", R"({"size":1,"from":"x","sha256":")" + hashB + R"("})", Outcome::corrupt},
        FileCase{"DeltaBadSha", "delta", R"({"size":1,"from":")" + hashA + R"(","sha256":"X"})", Outcome::corrupt},
        FileCase{"DeltaMissingSha", "delta", R"({"size":1,"from":"x"})", Outcome::dataError},
        FileCase{"DeltaRealSize", "delta", R"({"size":1.5,"from":")" + hashA + R"(","sha256":")" + hashB + R"("})",
            Outcome::dataError},
        // The size is checked before the hash, the hash before the path.
        FileCase{"BadHashBeforeMissingPath", "sha256", R"("nope")", Outcome::corrupt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Manifest, ReadsEveryField)
{
    const Manifest manifest = Manifest::fromJson(parse(R"({
        "version": "7", "executable": "bin/game.exe", "channel": "game", "platform": null,
        "files": [
          {"path": "bin/game.exe", "size": 10, "sha256": ")"
        + hashA + R"(", "executable": true,
           "delta": {"from": ")"
        + hashB + R"(", "sha256": ")" + hashA + R"(", "size": 3}},
          {"path": "data/a.pak", "size": 0, "sha256": ")"
        + hashB + R"(", "executable": "true"}
        ]})"));
    EXPECT_EQ(manifest.version, "7");
    EXPECT_EQ(manifest.channel, "game");
    // JSON null is read as if the member were absent, not as a wrong type.
    EXPECT_EQ(manifest.platform, std::nullopt);
    // ASSERT stops the test here, since the lines below index both entries.
    ASSERT_EQ(manifest.files.size(), 2u);
    EXPECT_EQ(manifest.files[0].path, "bin/game.exe");
    EXPECT_TRUE(manifest.files[0].executable);
    ASSERT_TRUE(manifest.files[0].delta);
    // The extra parentheses keep the macro from splitting the braced list at its commas. The order
    // in PatchDelta is from, sha256, size.
    EXPECT_EQ(*manifest.files[0].delta, (quenrith::PatchDelta{hashB, hashA, 3}));
    EXPECT_EQ(manifest.files[1].path, "data/a.pak");
    EXPECT_FALSE(manifest.files[1].executable); // the text "true" is not JSON true
    EXPECT_FALSE(manifest.files[1].delta);
}

// Channel and platform may be absent or null, but any other value has to be text: 5 and true are
// refused even though the rest of the manifest is valid.
TEST(Manifest, WrongShapesAreDataErrors)
{
    const std::string file = R"({"path":"a","size":1,"sha256":")" + hashA + R"("})";
    for (const std::string& text : std::vector<std::string>{
             R"({"executable":"a","files":[]})", // no version
             R"({"version":7,"executable":"a","files":[]})", // version not text
             R"({"version":"1","files":[]})", // no executable
             R"({"version":"1","executable":"a","files":{}})", // files not an array
             R"({"version":"1","executable":"a","files":[1]})", // entry not an object
             R"({"version":"1","executable":"a","files":[)" + file + R"(],"channel":5})",
             R"({"version":"1","executable":"a","files":[)" + file + R"(],"platform":true})",
         }) {
        EXPECT_THROW(Manifest::fromJson(parse(text)), DataError) << text;
    }
}

TEST(Manifest, ExecutableInResolvesOnlyListedSafePaths)
{
    // Builds the least that executableIn needs: the program's path and one listed file, whose path
    // can differ from it.
    auto manifestWith = [](const std::string& executable, const std::string& listed) {
        Manifest manifest;
        manifest.executable = executable;
        manifest.files.push_back(PatchFile{listed, 1, hashA, std::nullopt, true});
        return manifest;
    };
    // Backslashes in the manifest separate folders, so "bin\game.exe" ends up as bin/game.exe
    // below the given folder, also on systems where a backslash is an ordinary character.
    EXPECT_EQ(manifestWith("bin\\game.exe", "bin\\game.exe").executableIn("/games/k"),
        std::filesystem::path("/games/k/bin/game.exe"));
    // From the third row on, the executable is listed under exactly the same text. The lookup
    // among the files therefore succeeds, and the path itself has to be the reason for the
    // refusal.
    for (const auto& [executable, listed] : std::vector<std::pair<std::string, std::string>>{
             {"bin/game.exe", "bin/other.exe"}, // not among the files
             {"bin/game.exe", "BIN/game.exe"}, // compared as text
             {"../game.exe", "../game.exe"}, // climbs out
             {"C:\\game.exe", "C:\\game.exe"}, // absolute
             {"/game.exe", "/game.exe"},
             {"C:game.exe", "C:game.exe"},
             {"game.exe:stream", "game.exe:stream"},
             {"NUL.exe", "NUL.exe"},
             {"bin/..", "bin/.."},
         }) {
        try {
            manifestWith(executable, listed).executableIn("/games/k");
            // ADD_FAILURE records the failure and lets the loop go on to the remaining paths,
            // where FAIL would leave the test.
            ADD_FAILURE() << executable << " accepted";
        } catch (const PatchException& error) {
            EXPECT_EQ(error.failure, PatchFailure::unsafePath) << executable;
        }
    }
}

TEST(PatchException, TextForm)
{
    // The enumerator ends in an underscore because unsigned is a C++ keyword; the text form leaves
    // the underscore out.
    EXPECT_STREQ(PatchException(PatchFailure::unsigned_).what(), "PatchException(PatchFailure.unsigned)");
    EXPECT_STREQ(PatchException(PatchFailure::unsafePath).what(), "PatchException(PatchFailure.unsafePath)");
}
