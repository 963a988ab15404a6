/*
 * Checks how launcher settings travel between memory and a JSON file, and which stored values are
 * accepted. Tables feed path strings to isUsablePath and file contents to LauncherSettings::load,
 * each row stating what survives and what falls back to its default. The single tests go the other
 * way: they build settings with the constructor or copyWith, save them, and compare the exact text
 * and the object loaded again. Loading answers bad input with defaults, whereas a failed save
 * throws FileSystemError.
 */
#include "settings/folder_problem.h"
#include "settings/launcher_settings.h"

#include "support/errors.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

using namespace quenrith;
using quenrith::testing::runTask;
namespace fs = std::filesystem;

namespace {

// The path is good only while dir lives, because QTemporaryDir removes the folder when it is
// destroyed.
fs::path pathOf(const QTemporaryDir& dir)
{
    return fs::path(dir.path().toStdString());
}

// The byte count is checked so that a short write can't pass for a damaged settings file. The file
// is closed on return, so the content is on disk before the caller loads it.
void writeFile(const fs::path& file, const QByteArray& content)
{
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(out.write(content), content.size());
}

QByteArray readFile(const fs::path& file)
{
    QFile in(file);
    // EXPECT and not ASSERT, because ASSERT needs a function returning void. After a failed open
    // the result is an empty array.
    EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file;
    return in.readAll();
}

struct PathCase {
    const char* name;
    const char* path;
    bool usable;
};

void PrintTo(const PathCase& c, std::ostream* out)
{
    *out << c.name;
}

class UsablePath : public ::testing::TestWithParam<PathCase> { };

} // namespace

TEST_P(UsablePath, FollowsTheWindowsRule)
{
    EXPECT_EQ(isUsablePath(GetParam().path), GetParam().usable) << GetParam().path;
}

// Usable is a drive letter with colon and slash, or one leading slash of either kind. D:Games is
// refused because Windows resolves it against the current folder of that drive. Two leading
// slashes in any mixture start a network or device path, so all four combinations have a row. A
// comma rules out an otherwise good path.
INSTANTIATE_TEST_SUITE_P(Cases, UsablePath,
    ::testing::Values(PathCase{"DriveBackslash", "D:\\Games", true}, PathCase{"DriveSlash", "D:/Games", true},
        PathCase{"LowerDriveRoot", "d:\\", true}, PathCase{"Rooted", "\\Games", true},
        PathCase{"PosixAbsolute", "/home/ann/Games", true}, PathCase{"Empty", "", false},
        PathCase{"Relative", "games", false}, PathCase{"DriveRelative", "D:Games", false},
        PathCase{"DriveOnly", "D:", false}, PathCase{"DigitIsNoDrive", "1:\\Games", false},
        PathCase{"Comma", "D:\\Games,old", false}, PathCase{"UncBackslashes", "\\\\server\\share\\game", false},
        PathCase{"UncSlashes", "//server/share", false}, PathCase{"UncMixedBackslashFirst", "\\/server/share", false},
        PathCase{"UncMixedSlashFirst", "/\\server\\share", false}, PathCase{"DevicePath", "\\\\?\\C:\\Games", false}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return std::string(info.param.name); });

namespace {

struct LoadCase {
    const char* name;
    const char* content;
    // nullopt means that no folder is stored and the default one applies.
    std::optional<std::string> gameFolder;
    // The default is true, so only a row expecting false proves that the stored value was read.
    bool parallelDownloads;
};

void PrintTo(const LoadCase& c, std::ostream* out)
{
    *out << c.name;
}

class LoadSettings : public ::testing::TestWithParam<LoadCase> { };

} // namespace

TEST_P(LoadSettings, TakesWhatIsValidAndDefaultsTheRest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path file = pathOf(dir) / "settings.json";
    writeFile(file, GetParam().content);

    const LauncherSettings loaded = LauncherSettings::load(file);
    EXPECT_EQ(loaded.gameFolder(), GetParam().gameFolder);
    EXPECT_EQ(loaded.parallelDownloads(), GetParam().parallelDownloads);
}

// Each value is judged by itself: NumberFolder loses the folder but keeps the false, and
// ParallelAsText keeps the folder but falls back to true. Text that is broken as a whole loses
// both, even where the folder stood before the break, as in CutShort. In the raw strings a double
// backslash is JSON's escape for one backslash. InvalidUtf8 needs an ordinary literal for its \xff
// byte, so its backslashes are escaped once more for C++.
INSTANTIATE_TEST_SUITE_P(Cases, LoadSettings,
    ::testing::Values(
        LoadCase{"DriveFolderSerial", R"({"gameFolder":"D:\\Games","parallelDownloads":false})", "D:\\Games", false},
        LoadCase{"PosixFolder", R"({"parallelDownloads":true,"gameFolder":"/srv/Spiele äö"})", "/srv/Spiele äö", true},
        LoadCase{"ExtraKeysIgnored", R"({"gameFolder":"D:/G","theme":"dark","parallelDownloads":false,"x":[1]})",
            "D:/G", false},
        LoadCase{"NetworkFolder", R"({"gameFolder":"\\\\server\\share\\game","parallelDownloads":false})", std::nullopt,
            false},
        LoadCase{"RelativeFolder", R"({"gameFolder":"games"})", std::nullopt, true},
        LoadCase{"EmptyFolder", R"({"gameFolder":""})", std::nullopt, true},
        LoadCase{"NumberFolder", R"({"gameFolder":5,"parallelDownloads":false})", std::nullopt, false},
        LoadCase{"NullFolder", R"({"gameFolder":null})", std::nullopt, true},
        LoadCase{"CommaFolder", R"({"gameFolder":"D:\\Games,old"})", std::nullopt, true},
        LoadCase{"ParallelAsText", R"({"gameFolder":"D:\\Games","parallelDownloads":"false"})", "D:\\Games", true},
        LoadCase{"ParallelAsNumber", R"({"parallelDownloads":0})", std::nullopt, true},
        LoadCase{"EmptyObject", "{}", std::nullopt, true}, LoadCase{"EmptyFile", "", std::nullopt, true},
        LoadCase{"JsonList", R"([{"gameFolder":"D:\\Games","parallelDownloads":false}])", std::nullopt, true},
        LoadCase{"JsonText", R"("D:\\Games")", std::nullopt, true},
        LoadCase{"NotJson", "gameFolder=D:\\Games", std::nullopt, true},
        LoadCase{"CutShort", R"({"gameFolder":"D:\\Games","parallelDownloads":fal)", std::nullopt, true},
        LoadCase{"InvalidUtf8", "{\"gameFolder\":\"D:\\\\G\xff\",\"parallelDownloads\":false}", std::nullopt, true}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

namespace {

struct LimitCase {
    const char* name;
    const char* content;
    std::optional<double> limit; // MB a second
    // The limit times 1,000,000, so 0.5 becomes 500,000. The largest row gives 10,000,000,000,
    // which does not fit into 32 bits.
    std::optional<std::int64_t> bytes; // a second
};

void PrintTo(const LimitCase& c, std::ostream* out)
{
    *out << c.name;
}

class LoadDownloadLimit : public ::testing::TestWithParam<LimitCase> { };

} // namespace

TEST_P(LoadDownloadLimit, KeepsOnlyAUsableNumber)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path file = pathOf(dir) / "settings.json";
    writeFile(file, GetParam().content);

    const LauncherSettings loaded = LauncherSettings::load(file);
    EXPECT_EQ(loaded.downloadLimit(), GetParam().limit);
    EXPECT_EQ(loaded.downloadLimitBytes(), GetParam().bytes);
    // Each row stores false, which is not the default, so this shows that a refused limit does not
    // discard the rest of the file.
    EXPECT_FALSE(loaded.parallelDownloads());
}

// Zero, a negative number and 1e300 are refused, not moved to the nearest accepted value. Text, a
// flag and null count as no limit, even where the text reads as a number.
INSTANTIATE_TEST_SUITE_P(Cases, LoadDownloadLimit,
    ::testing::Values(LimitCase{"Whole", R"({"downloadLimit":2,"parallelDownloads":false})", 2.0, 2'000'000},
        LimitCase{"Fraction", R"({"downloadLimit":0.5,"parallelDownloads":false})", 0.5, 500'000},
        LimitCase{"Smallest", R"({"downloadLimit":0.1,"parallelDownloads":false})", 0.1, 100'000},
        LimitCase{"Largest", R"({"downloadLimit":10000,"parallelDownloads":false})", 10000.0, 10'000'000'000},
        LimitCase{"Absent", R"({"parallelDownloads":false})", std::nullopt, std::nullopt},
        LimitCase{"Zero", R"({"downloadLimit":0,"parallelDownloads":false})", std::nullopt, std::nullopt},
        LimitCase{"Negative", R"({"downloadLimit":-3,"parallelDownloads":false})", std::nullopt, std::nullopt},
        LimitCase{"TooLarge", R"({"downloadLimit":1e300,"parallelDownloads":false})", std::nullopt, std::nullopt},
        LimitCase{"AsText", R"({"downloadLimit":"2","parallelDownloads":false})", std::nullopt, std::nullopt},
        LimitCase{"AsFlag", R"({"downloadLimit":true,"parallelDownloads":false})", std::nullopt, std::nullopt},
        LimitCase{"Null", R"({"downloadLimit":null,"parallelDownloads":false})", std::nullopt, std::nullopt}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST(LauncherSettings, DownloadLimitIsSavedChangedAndLifted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path file = pathOf(dir) / "settings.json";
    const LauncherSettings limited = LauncherSettings().copyWith({.downloadLimit = 2.5});
    EXPECT_EQ(limited.downloadLimit(), 2.5);
    runTask(limited.save(file));
    // The folder is not set, so its key is missing altogether; it is not written as null.
    EXPECT_EQ(readFile(file), R"({"downloadLimit":2.5,"parallelDownloads":true})");
    EXPECT_EQ(LauncherSettings::load(file), limited);

    EXPECT_EQ(limited.copyWith({.parallelDownloads = false}).downloadLimit(), 2.5);
    // A downloadLimit that is left out means "unchanged", so lifting the limit needs a flag of its
    // own.
    EXPECT_EQ(limited.copyWith({.noDownloadLimit = true}), LauncherSettings());
    // A limit out of range is not kept.
    EXPECT_EQ(limited.copyWith({.downloadLimit = 0.0}), LauncherSettings());
}

TEST(LauncherSettings, MissingOrUnreadableFileLoadsDefaults)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Neither a missing file nor a missing parent folder makes load throw, so a first start needs
    // no special handling.
    EXPECT_EQ(LauncherSettings::load(pathOf(dir) / "settings.json"), LauncherSettings());
    EXPECT_EQ(LauncherSettings::load(pathOf(dir) / "missing" / "settings.json"), LauncherSettings());
    // A folder where the file should be.
    fs::create_directory(pathOf(dir) / "folder.json");
    EXPECT_EQ(LauncherSettings::load(pathOf(dir) / "folder.json"), LauncherSettings());
}

TEST(LauncherSettings, SavesCompactJsonWithTheFolderFirstAndOnlyWhenSet)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Neither Quenrith nor nested exists yet, so save has to create the whole chain of parents.
    const fs::path file = pathOf(dir) / "Quenrith" / "nested" / "settings.json";

    runTask(LauncherSettings().save(file));
    EXPECT_EQ(readFile(file), R"({"parallelDownloads":true})");

    // Both values differ from the defaults, so the comparison after loading can't succeed by
    // falling back.
    const LauncherSettings chosen(std::string("D:\\My Games"), false);
    runTask(chosen.save(file));
    EXPECT_EQ(readFile(file), R"({"gameFolder":"D:\\My Games","parallelDownloads":false})");
    // The text is written to this sibling first; after a successful save it must be gone.
    EXPECT_FALSE(fs::exists(pathOf(dir) / "Quenrith" / "nested" / "settings.json.tmp"));
    EXPECT_EQ(LauncherSettings::load(file), chosen);
}

TEST(LauncherSettings, SaveRoundTripsNonAsciiFolders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path file = pathOf(dir) / "settings.json";
    // The quotation marks must be escaped in JSON, and the \x bytes are two characters of three
    // UTF-8 bytes each. Both have to come back byte for byte.
    const LauncherSettings chosen(std::string("/home/ann/Spiele \"Ä\" \xe6\xb8\xb8\xe6\x88\x8f"), true);
    runTask(chosen.save(file));
    EXPECT_EQ(LauncherSettings::load(file), chosen);
}

TEST(LauncherSettings, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path file = pathOf(dir) / "settings.json";
    writeFile(file, R"({"gameFolder":"D:\\Games","parallelDownloads":false})");
    // The ".tmp" sibling can't be written while a folder has its name.
    fs::create_directory(pathOf(dir) / "settings.json.tmp");

    // The failure happens at the sibling, before the real file is touched, so the old settings can
    // still be read afterwards.
    EXPECT_THROW(runTask(LauncherSettings().save(file)), FileSystemError);
    EXPECT_EQ(readFile(file), R"({"gameFolder":"D:\\Games","parallelDownloads":false})");

    // A parent that is a file can't be created.
    EXPECT_THROW(runTask(LauncherSettings().save(file / "settings.json")), FileSystemError);
}

TEST(LauncherSettings, CopyWithChangesOnlyWhatIsGiven)
{
    const LauncherSettings current(std::string("D:\\Games"), false);
    EXPECT_EQ(current.copyWith({}), current);
    EXPECT_EQ(current.copyWith({.parallelDownloads = true}), LauncherSettings(std::string("D:\\Games"), true));
    EXPECT_EQ(current.copyWith({.gameFolder = "E:\\Q"}), LauncherSettings(std::string("E:\\Q"), false));
    // Leaving gameFolder out keeps the old folder, so going back to the default one takes the
    // separate defaultFolder flag. Given together with a new folder, the flag wins, as the next
    // line shows.
    EXPECT_EQ(current.copyWith({.defaultFolder = true}), LauncherSettings(std::nullopt, false));
    EXPECT_EQ(current.copyWith({.gameFolder = "E:\\Q", .defaultFolder = true}), LauncherSettings(std::nullopt, false));
    EXPECT_EQ(LauncherSettings().copyWith({.gameFolder = "E:\\Q"}), LauncherSettings(std::string("E:\\Q"), true));
}

TEST(LauncherSettings, FolderOrFallsBackToTheDefault)
{
    EXPECT_EQ(LauncherSettings().folderOr("/home/ann/.local/share/Quenrith/Game"),
        fs::path("/home/ann/.local/share/Quenrith/Game"));
    // A stored folder wins, and the argument is then ignored.
    EXPECT_EQ(LauncherSettings(std::string("/srv/games"), true).folderOr("/default"), fs::path("/srv/games"));
}

// The whole string is compared, so changing the type part or a value's spelling fails here.
TEST(FolderProblem, TextFormNamesTypeAndValue)
{
    EXPECT_EQ(toString(FolderProblem::notEmpty), "FolderProblem.notEmpty");
    EXPECT_EQ(toString(FolderProblem::insideLauncher), "FolderProblem.insideLauncher");
    EXPECT_EQ(toString(FolderProblem::notWritable), "FolderProblem.notWritable");
    EXPECT_EQ(toString(FolderProblem::unsupported), "FolderProblem.unsupported");
}
