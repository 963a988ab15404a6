/*
 * Runs checkGameFolder on real folders below a temporary root and checks its verdict as well as
 * what it leaves on disk. The fixture builds a launcher and a home folder, and its check() passes
 * a picked folder on with POSIX rules and a callback that records each folder it is asked to
 * protect. The tests then compare the returned FolderProblem (nullopt means accepted), the folders
 * that exist afterwards and the recorded list. Separate tests cover _resolved on links and
 * _isInsideLauncher under Windows rules, the latter on path strings alone.
 */
#include "settings/game_folder_check.h"

#include "platform/folder_rules.h"
#include "platform/path_text.h"
#include "support/errors.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace quenrith;
using quenrith::testing::runTask;
namespace fs = std::filesystem;

namespace {

// Creates an empty file. A failed ASSERT_TRUE returns from this function only, so the caller
// carries on, with the test already marked as failed.
void touch(const fs::path& file)
{
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << file;
}

// A launcher installed in <root>/launcher with its home in <root>/home and
// the default game folder <root>/home/Game. protect records the folders it is
// given and answers protectAnswer.
class GameFolderCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary.isValid());
        // The root is made free of links, so that expected paths still match resolved ones on a
        // system whose temporary folder is itself reached through a link.
        root = fs::canonical(temporary.path().toStdString());
        launcher = root / "launcher";
        home = root / "home";
        defaultGame = home / "Game";
        fs::create_directories(launcher);
        fs::create_directories(home);
        touch(launcher / "quenrith_launcher");
        touch(home / "settings.json");
    }

    std::optional<FolderProblem> check(const fs::path& folder) { return checkAgainst(folder, home); }

    // The default game folder is derived from homeFolder, so a home given through a link gives a
    // default folder that goes through the same link.
    std::optional<FolderProblem> checkAgainst(const fs::path& folder, const fs::path& homeFolder)
    {
        auto seen = protectedFolders;
        const bool answer = protectAnswer;
        // The lambda captures copies, the shared pointer among them, so it writes into the list
        // the test reads. Captures of a coroutine lambda live in the lambda object, not in the
        // coroutine; protect is a local that stays until runTask has returned.
        ProtectFolder protect = [seen, answer](fs::path target) -> QCoro::Task<bool> {
            seen->push_back(target);
            co_return answer;
        };
        return runTask(
            checkGameFolder(folder, homeFolder / "Game", homeFolder, launcher, protect, FolderRules::posix()));
    }

    QTemporaryDir temporary;
    fs::path root;
    fs::path launcher;
    fs::path home;
    fs::path defaultGame;
    // Copied when check() is called, so a test must set it before that.
    bool protectAnswer = true;
    std::shared_ptr<std::vector<fs::path>> protectedFolders = std::make_shared<std::vector<fs::path>>();
};

} // namespace

TEST_F(GameFolderCheck, RefusesPathsBreakingThePathRule)
{
    // A relative path, an empty one and one with a comma are refused by their text alone; the
    // comma folder is not created and protect is not asked.
    EXPECT_EQ(check("games"), FolderProblem::unsupported);
    EXPECT_EQ(check(""), FolderProblem::unsupported);
    EXPECT_EQ(check(root / "Games,old"), FolderProblem::unsupported);
    EXPECT_FALSE(fs::exists(root / "Games,old"));
    EXPECT_TRUE(protectedFolders->empty());
}

TEST_F(GameFolderCheck, RefusesTheLauncherAndHomeFoldersBeforeTouchingThem)
{
    // The last two paths show their place only once the dot parts are gone: x/../home/./Games is
    // home/Games, and home/Game/../Other is home/Other. The latter begins with the default game
    // folder, so comparing the raw text would accept it. The launcher and home folders hold files,
    // yet the answer is insideLauncher and not notEmpty.
    for (const fs::path& folder : {launcher, launcher / "sub" / "deeper", home, home / "Other",
             root / "x" / ".." / "home" / "." / "Games", home / "Game" / ".." / "Other"}) {
        EXPECT_EQ(check(folder), FolderProblem::insideLauncher) << folder;
    }
    EXPECT_FALSE(fs::exists(launcher / "sub"));
    EXPECT_FALSE(fs::exists(home / "Other"));
    EXPECT_TRUE(protectedFolders->empty());
}

TEST_F(GameFolderCheck, AcceptsTheDefaultGameFolderAndBelowWhenMissingOrEmpty)
{
    // The default game folder lies in the home folder, which is otherwise refused; it and all
    // below it are the exception. A missing folder is created.
    EXPECT_EQ(check(defaultGame), std::nullopt);
    EXPECT_TRUE(fs::is_directory(defaultGame));
    EXPECT_EQ(check(defaultGame / "Season 2"), std::nullopt);
    EXPECT_TRUE(fs::is_directory(defaultGame / "Season 2"));

    fs::create_directories(root / "empty");
    EXPECT_EQ(check(root / "empty"), std::nullopt);

    EXPECT_EQ(*protectedFolders, (std::vector<fs::path>{defaultGame, defaultGame / "Season 2", root / "empty"}));
    EXPECT_FALSE(fs::exists(root / "empty" / ".quenrith-write-test"));
    // A file left behind by the check would make a second check of the same folder answer
    // notEmpty.
    EXPECT_TRUE(fs::is_empty(root / "empty"));
}

TEST_F(GameFolderCheck, WorksOnTheNormalisedFolder)
{
    // The text reduces to root/games/Quenrith. The part x must not appear on disk, which it would
    // if folders were created from the path as typed.
    EXPECT_EQ(check(utf8Of(root) + "//games/./x/../Quenrith/"), std::nullopt);
    EXPECT_TRUE(fs::is_directory(root / "games" / "Quenrith"));
    EXPECT_FALSE(fs::exists(root / "games" / "x"));
    EXPECT_EQ(*protectedFolders, std::vector<fs::path>{root / "games" / "Quenrith"});
}

TEST_F(GameFolderCheck, RefusesAFolderHoldingAnything)
{
    // A single dot file is enough to make a folder count as used, and so is an empty subfolder, as
    // the next case shows.
    fs::create_directories(root / "hidden");
    touch(root / "hidden" / ".profile");
    EXPECT_EQ(check(root / "hidden"), FolderProblem::notEmpty);

    fs::create_directories(root / "nested" / "empty");
    EXPECT_EQ(check(root / "nested"), FolderProblem::notEmpty);
    EXPECT_TRUE(protectedFolders->empty());
}

TEST_F(GameFolderCheck, RefusesALinkIntoTheLauncherFolderAfterCreatingIt)
{
    fs::create_directories(root / "elsewhere");
    fs::create_directory_symlink(launcher, root / "elsewhere" / "link");
    // By its text this path lies outside the launcher. Its real place, launcher/game, is found
    // only after the folder has been created, and the created folder stays.
    EXPECT_EQ(check(root / "elsewhere" / "link" / "game"), FolderProblem::insideLauncher);
    EXPECT_TRUE(fs::is_directory(launcher / "game"));

    // This link leads to an empty folder that exists already, so neither the path text nor the
    // content gives a reason to refuse; only the resolved place does.
    fs::create_directories(launcher / "empty");
    fs::create_directory_symlink(launcher / "empty", root / "direct");
    EXPECT_EQ(check(root / "direct"), FolderProblem::insideLauncher);
    EXPECT_TRUE(fs::is_empty(launcher / "empty"));

    fs::create_directory_symlink(home, root / "homelink");
    EXPECT_EQ(check(root / "homelink" / "Other"), FolderProblem::insideLauncher);
    EXPECT_TRUE(protectedFolders->empty());
}

TEST_F(GameFolderCheck, AcceptsALinkIntoTheDefaultGameFolder)
{
    fs::create_directories(defaultGame);
    fs::create_directory_symlink(defaultGame, root / "gamelink");
    // The exception for the default game folder holds for the resolved place too: gamelink/live is
    // really home/Game/live.
    EXPECT_EQ(check(root / "gamelink" / "live"), std::nullopt);
    EXPECT_TRUE(fs::is_directory(defaultGame / "live"));
}

TEST_F(GameFolderCheck, ComparesWithTheHomeFolderResolved)
{
    // The home folder is given through a link; the picked folders name its target.
    fs::create_directory_symlink(home, root / "homelink");
    EXPECT_EQ(checkAgainst(home / "Game" / "x", root / "homelink"), std::nullopt);
    // The text of home/Other does not begin with root/homelink, so it is refused only after
    // resolving, when the folder has already been created. With the home folder given directly,
    // the same pick is refused without creating anything.
    EXPECT_EQ(checkAgainst(home / "Other", root / "homelink"), FolderProblem::insideLauncher);
    EXPECT_TRUE(fs::is_directory(home / "Other"));
}

TEST_F(GameFolderCheck, FileSystemTroubleIsNotWritable)
{
    // A plain file is tried first as the folder itself and then as its parent.
    touch(root / "file");
    EXPECT_EQ(check(root / "file"), FolderProblem::notWritable);
    EXPECT_EQ(check(root / "file" / "game"), FolderProblem::notWritable);
    // A read-only file system (the tests may run as root, which ignores mode bits).
    EXPECT_EQ(check("/proc/quenrith-game"), FolderProblem::notWritable);
    EXPECT_EQ(check("/proc/self/quenrith-game"), FolderProblem::notWritable);
    EXPECT_TRUE(protectedFolders->empty());
}

TEST_F(GameFolderCheck, AFailedProtectIsNotWritableAndKeepsTheFolder)
{
    // protect is asked after the folder has been created, so a false answer leaves an empty folder
    // behind.
    protectAnswer = false;
    EXPECT_EQ(check(root / "games"), FolderProblem::notWritable);
    EXPECT_TRUE(fs::is_directory(root / "games"));
    EXPECT_TRUE(fs::is_empty(root / "games"));
    EXPECT_EQ(*protectedFolders, std::vector<fs::path>{root / "games"});
}

TEST_F(GameFolderCheck, OtherFailuresOfProtectReachTheCaller)
{
    ProtectFolder failing = [](fs::path) -> QCoro::Task<bool> {
        throw DataError("broken");
        // Never reached, but co_return is what makes the lambda a coroutine. Without it the
        // exception would leave the call itself instead of the awaited task.
        co_return true;
    };
    EXPECT_THROW(runTask(checkGameFolder(root / "games", defaultGame, home, launcher, failing, FolderRules::posix())),
        DataError);
}

TEST(ResolvedPath, FollowsLinksOrKeepsThePath)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const fs::path root = fs::canonical(temporary.path().toStdString());
    fs::create_directories(root / "target");
    fs::create_directory_symlink(root / "target", root / "link");
    EXPECT_EQ(_resolved(root / "link"), root / "target");
    // Taken as text this is root/link; followed step by step it goes to target, up to root and
    // through the link again. Both ways end in root/target.
    EXPECT_EQ(_resolved(root / "link" / ".." / "link"), root / "target");
    // A path that does not exist comes back unchanged instead of raising an error.
    EXPECT_EQ(_resolved(root / "missing" / "x"), root / "missing" / "x");
}

namespace {

struct InsideCase {
    const char* name;
    const char* folder;
    bool inside;
};

// GoogleTest finds this overload by the type's namespace and prints the name in place of the raw
// bytes of the struct.
void PrintTo(const InsideCase& c, std::ostream* out)
{
    *out << c.name;
}

class InsideLauncherWindows : public ::testing::TestWithParam<InsideCase> { };

} // namespace

// The Windows build compares folders by Windows rules.
TEST_P(InsideLauncherWindows, ComparesAsWindowsPaths)
{
    const fs::path launcher = pathFromUtf8("C:\\Program Files\\Quenrith");
    const fs::path home = pathFromUtf8("C:\\Users\\Ann\\AppData\\Local\\Quenrith");
    const fs::path defaultGame = pathFromUtf8("C:\\Users\\Ann\\AppData\\Local\\Quenrith\\Game");
    // The rules are passed in, so the cases run on every platform; on POSIX systems
    // std::filesystem itself takes a backslash for an ordinary character.
    EXPECT_EQ(_isInsideLauncher(pathFromUtf8(GetParam().folder), launcher, home, defaultGame, FolderRules::windows()),
        GetParam().inside);
}

// The sibling rows guard the end of the compared name: Quenrith2 begins with the launcher path but
// is not below it. Games beside Game is the reverse trap: it must not profit from the exception
// for the default game folder, so it counts as inside the home folder. Case and the kind of slash
// make no difference.
INSTANTIATE_TEST_SUITE_P(Cases, InsideLauncherWindows,
    ::testing::Values(InsideCase{"LauncherOtherCase", "c:/program files/QUENRITH", true},
        InsideCase{"BelowLauncher", "C:\\Program Files\\Quenrith\\data\\game", true},
        InsideCase{"LauncherSibling", "C:\\Program Files\\Quenrith2", false},
        InsideCase{"Home", "c:\\users\\ann\\appdata\\local\\quenrith\\", true},
        InsideCase{"BesideDefaultGame", "C:\\Users\\Ann\\AppData\\Local\\Quenrith\\Games", true},
        InsideCase{"DefaultGameOtherCase", "C:/USERS/ann/AppData/Local/Quenrith/game", false},
        InsideCase{"BelowDefaultGame", "C:\\Users\\Ann\\AppData\\Local\\Quenrith\\Game\\Live", false},
        InsideCase{"HomeSibling", "C:\\Users\\Ann\\AppData\\Local\\Quenrith Games", false},
        InsideCase{"OtherDrive", "D:\\Games", false}),
    [](const ::testing::TestParamInfo<InsideCase>& info) { return std::string(info.param.name); });
