/*
 * Plans an update from manifests whose paths clash or only look alike, and checks that a clash
 * ends in PatchFailure::corrupt. Each table row becomes one test: its paths are turned into
 * release files, the manifest goes to plan(), and either a plan or an exception comes back. The
 * test stops at the plan, so the folder must be empty after both outcomes.
 */
#include "patcher_fixture.h"

#include "patch/patch_failure.h"

// A release is installed on Windows: names that Windows takes for one file
// make the manifest corrupt, whatever the file system the test runs on.
namespace quenrith::testing {
namespace {

struct NamesCase {
    const char* name;
    std::vector<std::string> paths;
    // true: plan() must throw; false: it must return a plan that covers each path.
    bool corrupt;
};

void PrintTo(const NamesCase& row, std::ostream* out)
{
    *out << row.name;
}

class ReleaseNames : public PatcherTest, public ::testing::WithParamInterface<NamesCase> { };

TEST_P(ReleaseNames, OneFileUnderTwoNamesIsRefused)
{
    const NamesCase& row = GetParam();
    std::vector<ReleaseFile> files;
    for (std::size_t i = 0; i < row.paths.size(); ++i) {
        // The index serves as content, so "data/a.pak" listed twice stands for two different
        // files, "0" and "1".
        files.push_back({row.paths[i], QByteArray::number(qulonglong(i))});
    }
    const Release release = makeRelease("1", files);
    auto patcher = makePatcher();
    try {
        const UpdatePlan plan = runTask(patcher->plan(release.manifest()));
        EXPECT_FALSE(row.corrupt) << "accepted";
        // Nothing is installed yet, so each path counts as changed: DistinctNames expects 3.
        EXPECT_EQ(plan.changed.size(), row.paths.size());
    } catch (const PatchException& e) {
        EXPECT_TRUE(row.corrupt) << toString(e.failure);
        EXPECT_EQ(e.failure, PatchFailure::corrupt);
    }
    EXPECT_TRUE(listFolder().empty());
}

// A row with one path clashes with the index or its temporary name, not with another path.
// Elsewhere the paths clash with each other: "other/../DIR/x" reduces to "DIR/x", which is "dir/x"
// in another case.
const NamesCase namesCases[] = {
    {"SamePathTwice", {"data/a.pak", "data/a.pak"}, true},
    {"AsciiCase", {"data/a.pak", "DATA/A.pak"}, true},
    {"LatinCase", {"\u00dc.pak", "\u00fc.pak"}, true},
    {"LatinExtendedCase", {"\u0141\u00f3d\u017a.pak", "\u0142\u00d3D\u0179.pak"}, true},
    {"GreekCase", {"\u039a\u03a9.txt", "\u03ba\u03c9.txt"}, true},
    {"GreekFinalSigma", {"\u03c3", "\u03c2"}, true},
    {"CyrillicCase", {"\u0401\u0416/x", "\u0451\u0436/x"}, true},
    {"SeparatorsAndDots", {"dir/a", "dir\\.\\a"}, true},
    {"ClimbsBackIn", {"dir/x", "other/../DIR/x"}, true},
    {"TheIndex", {".installed.json"}, true},
    {"TheIndexInOtherCase", {".Installed.JSON"}, true},
    {"PartialFileOfAnother", {"x.bin.part", "x.bin"}, true},
    {"RecordOfAnothersPartialFile", {"x.bin", "X.BIN.part.blob"}, true},
    {"PartialFileOfAnotherInOtherCase", {"dir/X.BIN", "Dir/x.bin.PART"}, true},
    {"TheIndexWhileItIsWritten", {".Installed.json.TMP"}, true},
    {"FileAndFileInsideIt", {"a", "a/b"}, true},
    {"FolderFirstInOtherCase", {"Dir/Sub/x", "dir/sub"}, true},
    {"FileAsAFolderHigherUp", {"a/b/c/d", "a/b"}, true},
    {"DistinctNames", {"a", "b", "dir/a"}, false},
    {"SharedPrefixIsNoFolder", {"ab", "a/b", "abc/d"}, false},
    {"IndexNameInAFolder", {"sub/.installed.json"}, false},
    {"PartialNameAlone", {"x.part"}, false},
    {"SharpSIsNotDoubleS", {"stra\u00dfe", "STRASSE"}, false},
    {"ComposedAndDecomposedDiffer", {"\u00e9", "e\u0301"}, false},
};

INSTANTIATE_TEST_SUITE_P(Plan, ReleaseNames, ::testing::ValuesIn(namesCases),
    [](const ::testing::TestParamInfo<NamesCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace quenrith::testing
