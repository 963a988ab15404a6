/*
 * Checks the functions that treat text as Windows paths, whatever system the tests run on. They
 * cover recognising absolute paths, collapsing dots and separators, joining, comparing, and
 * resolving a relative path inside an install folder. The parameterised tests share one row type,
 * whose expected text is a normalised path in one table and either a resolved path or a refusal
 * mark in the other.
 */
#include "platform/win_path.h"

#include <gtest/gtest.h>

namespace wp = quenrith::win_path;

namespace {

struct PathCase {
    const char* name;
    // A std::string and not a C string, because one row holds a NUL byte in the middle.
    std::string input;
    std::string expected;
};

void PrintTo(const PathCase& row, std::ostream* out)
{
    *out << row.name;
}

std::string rowName(const ::testing::TestParamInfo<PathCase>& info)
{
    return info.param.name;
}

} // namespace

TEST(WinPath, IsAbsolute)
{
    // Absolute is meant broadly: C:x and \x count although Windows completes them from a current
    // folder or drive, because they still carry a root or drive of their own.
    for (const char* absolute : {"C:\\x", "c:/x", "C:x", "C:", "\\x", "/x", "\\\\server\\share\\x", "//server/share",
             "\\\\?\\C:\\x", "\\\\.\\COM1"}) {
        EXPECT_TRUE(wp::isAbsolute(absolute)) << absolute;
    }
    // A drive is exactly one letter before the colon, so 1:x and ab:c are relative.
    for (const char* relative : {"x", "x\\y", "./x", "..\\x", "", "1:x", "ab:c"}) {
        EXPECT_FALSE(wp::isAbsolute(relative)) << relative;
    }
}

class Normalise : public ::testing::TestWithParam<PathCase> { };

TEST_P(Normalise, Collapses)
{
    EXPECT_EQ(wp::normalise(GetParam().input), GetParam().expected);
}

// A ".." removes the piece before it; at the start of a relative path it is kept, so a/../../b
// becomes ..\b. Under a root it is dropped instead, and the root may be a drive, a lone separator,
// a server with its share, or a device prefix with its drive. C:a stays relative to the drive's
// current folder and gains no separator. If nothing remains, the result is a single dot.
INSTANTIATE_TEST_SUITE_P(WinPath, Normalise,
    ::testing::Values(PathCase{"Plain", "a/b\\c", "a\\b\\c"}, PathCase{"DoubledSeparators", "a//b\\\\c/", "a\\b\\c"},
        PathCase{"Dots", "a/./b/../c", "a\\c"}, PathCase{"LeadingDotsKept", "../../a", "..\\..\\a"},
        PathCase{"ClimbPastStart", "a/../../b", "..\\b"}, PathCase{"Empty", "", "."}, PathCase{"OnlyDots", "./.", "."},
        PathCase{"DriveRoot", "C:/a/../..", "C:\\"}, PathCase{"DriveRelative", "C:a/../b", "C:b"},
        PathCase{"Rooted", "/a/../../b", "\\b"}, PathCase{"Unc", "//srv/share/a/../b", "\\\\srv\\share\\b"},
        PathCase{"UncClimbStopsAtShare", "\\\\srv\\share\\..\\..\\x", "\\\\srv\\share\\x"},
        PathCase{"Device", "\\\\?\\C:\\a\\..\\b", "\\\\?\\C:\\b"}),
    rowName);

TEST(WinPath, Join)
{
    // Joining does not normalise: the slash inside a/b stays as it is.
    EXPECT_EQ(wp::join("C:\\games", "a/b"), "C:\\games\\a/b");
    EXPECT_EQ(wp::join("C:\\games\\", "a"), "C:\\games\\a");
    // No separator is put after a bare drive, since C:\a would name a different place than C:a.
    EXPECT_EQ(wp::join("C:", "a"), "C:a");
    // A second path that is absolute replaces the first one entirely.
    EXPECT_EQ(wp::join("C:\\games", "D:\\x"), "D:\\x");
    EXPECT_EQ(wp::join("C:\\games", "\\x"), "\\x");
    EXPECT_EQ(wp::join("", "a"), "a");
}

TEST(WinPath, IsWithinIsStrict)
{
    struct Row {
        const char* parent;
        const char* child;
        bool within;
    };
    // Dots are resolved before comparing, so C:\games\a\..\..\x counts as C:\x and lies outside.
    // The parent must match whole pieces, which rules out gamesx, and a closing separator does not
    // turn the folder into its own child. The parent "." contains relative paths that do not
    // climb, but no absolute ones.
    for (const Row& row : {Row{"C:\\games", "C:\\games\\a", true}, Row{"C:\\games", "c:/GAMES/a/b", true},
             Row{"C:\\games", "C:\\games", false}, Row{"C:\\games", "C:\\games\\", false},
             Row{"C:\\games", "C:\\gamesx\\a", false}, Row{"C:\\games", "C:\\games\\..\\x", false},
             Row{"C:\\games", "C:\\games\\a\\..\\..\\x", false}, Row{"C:\\", "C:\\x", true},
             Row{"C:\\games", "D:\\games\\a", false}, Row{"\\\\srv\\share", "\\\\srv\\share\\a", true},
             Row{".", "a", true}, Row{".", "..\\a", false}, Row{".", ".", false}, Row{".", "C:\\a", false}}) {
        EXPECT_EQ(wp::isWithin(row.parent, row.child), row.within) << row.parent << " / " << row.child;
    }
}

TEST(WinPath, EqualsIgnoresAsciiCaseAndSeparatorKind)
{
    EXPECT_TRUE(wp::equals("C:\\Games\\Korvessan", "c:/games/KORVESSAN/"));
    // Both sides are normalised first, so inner dots make no difference either.
    EXPECT_TRUE(wp::equals("a/./b", "A\\B"));
    EXPECT_FALSE(wp::equals("C:\\games", "C:\\games2"));
    // Only ASCII letters fold: "É" and "é" differ.
    EXPECT_FALSE(wp::equals("C:\\\xc3\x89", "C:\\\xc3\xa9"));
}

class SafeRelative : public ::testing::TestWithParam<PathCase> { };

// expected: the native relative result joined with "/", or "-" when refused.
TEST_P(SafeRelative, ResolvesInsideOrRefuses)
{
    // Compared in the generic form, as UTF-8, so the rows hold on every system.
    const auto utf8Of = [](const std::filesystem::path& path) {
        const std::u8string text = path.generic_u8string();
        return std::string(text.begin(), text.end());
    };
    // Both functions get the same input and must agree: isSafeRelative is true exactly where
    // resolveInside gives a path.
    const auto resolved = wp::resolveInside("/install", GetParam().input);
    EXPECT_EQ(wp::isSafeRelative(GetParam().input), GetParam().expected != "-");
    if (GetParam().expected == "-") {
        EXPECT_FALSE(resolved.has_value()) << utf8Of(*resolved);
    } else {
        // Stops the test here if there is no path, because the next line dereferences it.
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(utf8Of(*resolved), "/install/" + GetParam().expected);
    }
}

// Dots are fine while the result stays below the folder, so a/./b/../c gives a/c, but a/.. is
// refused because it names the folder itself. Names that Windows treats specially are refused in
// any piece: devices such as NUL, with or without an extension and in either case, a colon
// anywhere, a closing dot or space, and control characters. com0 and console.txt only resemble
// device names and pass. The control character row splits its literal so that the "b" is not read
// as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(WinPath, SafeRelative,
    ::testing::Values(PathCase{"Plain", "game.exe", "game.exe"},
        PathCase{"Nested", "data\\maps/a.bin", "data/maps/a.bin"}, PathCase{"InnerDots", "a/./b/../c", "a/c"},
        PathCase{"DoubleSeparator", "a//b", "a/b"}, PathCase{"TrailingSeparator", "a/b/", "a/b"},
        PathCase{"DotFirst", "./a", "a"}, PathCase{"DotsOnly", "./.", "-"},
        PathCase{"Unicode", "d\xc3\xa9j\xc3\xa0.txt", "d\xc3\xa9j\xc3\xa0.txt"},
        PathCase{"DotInside", "a.b/c.d", "a.b/c.d"}, PathCase{"ClimbsOut", "..\\..\\x", "-"},
        PathCase{"ClimbsOutLater", "a/../../x", "-"}, PathCase{"FolderItself", "a/..", "-"}, PathCase{"Empty", "", "-"},
        PathCase{"PosixAbsolute", "/etc/x", "-"}, PathCase{"BackslashRooted", "\\x", "-"},
        PathCase{"DriveRelative", "C:x", "-"}, PathCase{"DriveAbsolute", "C:\\x", "-"},
        PathCase{"Unc", "\\\\srv\\s\\x", "-"}, PathCase{"DevicePath", "\\\\?\\C:\\x", "-"},
        PathCase{"DeviceDot", "\\\\.\\pipe\\x", "-"}, PathCase{"StreamColon", "a:b", "-"},
        PathCase{"ColonLater", "dir/file.txt:stream", "-"}, PathCase{"ReservedNul", "NUL", "-"},
        PathCase{"ReservedWithExtension", "NUL.txt", "-"}, PathCase{"ReservedLowerCase", "dir/con", "-"},
        PathCase{"ReservedCom", "com1.log", "-"}, PathCase{"ReservedLpt", "x/LPT9", "-"},
        PathCase{"NotReservedCom0", "com0", "com0"}, PathCase{"NotReservedConsole", "console.txt", "console.txt"},
        PathCase{"TrailingDot", "x.", "-"}, PathCase{"TrailingSpace", "dir /x", "-"},
        PathCase{"ControlCharacter",
            std::string("a\x01"
                        "b"),
            "-"},
        PathCase{"NulByte", std::string("a\0b", 3), "-"}),
    rowName);
