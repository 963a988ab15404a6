/*
 * Checks how two folder paths relate under the POSIX and the Windows rules, and what form a path
 * has once normalised. A table row names a rule style, two UTF-8 paths and the expected relation;
 * the parameterised test builds the rules for that style, converts both paths and compares them in
 * both directions. The Windows rows also run on other systems, because the style is chosen by the
 * row and not by the build.
 */
#include "platform/folder_rules.h"
#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

using quenrith::FolderRules;
using quenrith::pathFromUtf8;
using quenrith::utf8Of;

namespace {

// "within" is strict: equal folders are "same", never "within". There is no value for the reverse
// case, so a row has to put the contained folder first.
enum class Relation { same, within, apart };

struct FolderCase {
    const char* name;
    FolderRules::Style style;
    const char* inner;
    const char* outer;
    Relation relation;
};

FolderRules rulesOf(FolderRules::Style style)
{
    return style == FolderRules::Style::windows ? FolderRules::windows() : FolderRules::posix();
}

// Names the row in test output instead of dumping its bytes.
void PrintTo(const FolderCase& c, std::ostream* out)
{
    *out << c.name;
}

class FolderRelation : public ::testing::TestWithParam<FolderCase> { };

} // namespace

TEST_P(FolderRelation, FollowsThePlatformRules)
{
    const FolderCase& c = GetParam();
    const FolderRules rules = rulesOf(c.style);
    const auto inner = pathFromUtf8(c.inner);
    const auto outer = pathFromUtf8(c.outer);
    EXPECT_EQ(rules.same(inner, outer), c.relation == Relation::same);
    EXPECT_EQ(rules.same(outer, inner), c.relation == Relation::same);
    EXPECT_EQ(rules.isWithin(inner, outer), c.relation == Relation::within);
    // Containment must not run backwards in a "within" row, and must be false both ways in the
    // "same" and "apart" rows.
    EXPECT_FALSE(rules.isWithin(outer, inner));
    EXPECT_EQ(rules.isSameOrWithin(inner, outer), c.relation != Relation::apart);
}

using S = FolderRules::Style;

namespace {

std::string caseName(const ::testing::TestParamInfo<FolderCase>& info)
{
    return info.param.name;
}

} // namespace

// POSIX paths such as "/a" have no root on Windows, so these rows apply only
// where the POSIX rules are the system's.
#ifndef _WIN32
INSTANTIATE_TEST_SUITE_P(PosixCases, FolderRelation,
    ::testing::Values(FolderCase{"PosixTrailingSeparator", S::posix, "/a/b/", "/a/b", Relation::same},
        FolderCase{"PosixDotsAndDoubledSeparators", S::posix, "/a//x/../b/.", "/a/b", Relation::same},
        FolderCase{"PosixCaseMatters", S::posix, "/a/B", "/a/b", Relation::apart},
        FolderCase{"PosixBackslashIsNoSeparator", S::posix, "/a\\b", "/a", Relation::apart},
        FolderCase{"PosixChild", S::posix, "/a/b/c", "/a/b", Relation::within},
        FolderCase{"PosixDeepChildAfterDots", S::posix, "/a/x/../b/c/d", "/a/b/", Relation::within},
        FolderCase{"PosixSiblingWithCommonPrefix", S::posix, "/a/bc", "/a/b", Relation::apart},
        FolderCase{"PosixEverythingIsInRoot", S::posix, "/a", "/", Relation::within}),
    caseName);
#endif

INSTANTIATE_TEST_SUITE_P(Cases, FolderRelation,
    ::testing::Values(FolderCase{"WindowsCaseAndSeparators", S::windows, "d:/games/", "D:\\Games", Relation::same},
        FolderCase{"WindowsDots", S::windows, "D:\\x\\..\\Games\\.", "D:\\Games", Relation::same},
        FolderCase{"WindowsChildOtherCase", S::windows, "D:\\GAMES\\Quenrith", "d:\\games", Relation::within},
        FolderCase{"WindowsSiblingWithCommonPrefix", S::windows, "D:\\Games2", "D:\\Games", Relation::apart},
        FolderCase{"WindowsOtherDrive", S::windows, "E:\\Games", "D:\\Games", Relation::apart},
        FolderCase{"WindowsChildOfDriveRoot", S::windows, "D:\\Games", "D:\\", Relation::within}),
    caseName);

TEST(FolderRules, NormalisedIsAbsoluteWithoutDotsOrTrailingSeparator)
{
#ifndef _WIN32
    EXPECT_EQ(utf8Of(FolderRules::posix().normalised("/a//b/./c/../d/")), "/a/b/d");
    EXPECT_EQ(utf8Of(FolderRules::posix().normalised("/")), "/");
    // A relative path is completed from the working folder, so the expected value can only be
    // computed at run time.
    EXPECT_EQ(FolderRules::posix().normalised("rel/x"), std::filesystem::current_path() / "rel" / "x");
#endif
    EXPECT_EQ(utf8Of(FolderRules::windows().normalised(pathFromUtf8("D:/Games//x/./"))), "D:\\Games\\x");
    // Climbing stops at the drive root: the first ".." removes Games, the second finds nothing to
    // remove, and Other lands directly under D:\.
    EXPECT_EQ(utf8Of(FolderRules::windows().normalised(pathFromUtf8("D:\\Games\\..\\..\\Other"))), "D:\\Other");
}
