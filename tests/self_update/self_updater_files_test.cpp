// The self-updater's work on the local folders: cleanUp, hasTried,
// canReplace and restart.
#include "self_updater_fixture.h"

#include "support/errors.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <vector>

using namespace quenrith;
using namespace quenrith::testing;

namespace {

// Makes a file or folder unwritable for the current user, and writable again
// when it goes. Root ignores permission bits, so for root the immutable flag
// does it.
class ReadOnly {
public:
    // The path must already exist, because write access is taken from the file itself, and it
    // stays blocked for as long as this object lives.
    explicit ReadOnly(fs::path path)
        : path_(std::move(path))
    {
        set(true);
    }
    // Gives write access back before the fixture deletes its temporary folder; a folder that is
    // still blocked couldn't be emptied.
    ~ReadOnly() { set(false); }
    // A copy would run the destructor a second time, and the first copy to go would lift the block
    // while the other still counts on it.
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;

private:
    void set(bool readOnly)
    {
        if (geteuid() != 0) {
            // Only the write bits change, so reading still works. Mode 0755 becomes 0555, and the
            // way back adds all three write bits, giving 0777.
            fs::permissions(path_, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                readOnly ? fs::perm_options::remove : fs::perm_options::add);
            return;
        }
        // The flag calls need only a descriptor open for reading, and a folder can't be opened for
        // writing at all. O_NONBLOCK keeps the open from waiting on a special file such as a pipe.
        const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0) << path_;
        int flags = 0;
        ASSERT_EQ(ioctl(fd, FS_IOC_GETFLAGS, &flags), 0);
        // The flags are read first and one bit is changed, so that other flags already set on the
        // file survive.
        flags = readOnly ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ASSERT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0) << "the file system can't mark " << path_ << " read-only";
        close(fd);
    }

    fs::path path_;
};

// --- cleanUp ----------------------------------------------------------------

TEST_F(SelfUpdaterTest, CleanUpDeletesBackupFilesAndTheStagingFolder)
{
    // The near misses fix the rule: the ending must be exactly ".old" in lower case, at the very
    // end of the name, on a file and not on a folder. "x.old" three folders down shows that
    // subfolders are searched too.
    writeFiles(launcher,
        {{"quenrith_launcher.exe", "new"}, {"quenrith_launcher.exe.old", "old"}, {"data/app.so.old", "old"},
            {"data/deep/er/x.old", "old"}, {"y.old/inside.txt", "a folder named like a backup"},
            {"x.OLD", "other case"}, {"notes.old.txt", "not a backup"}});
    writeFiles(staging, {{"quenrith_launcher.exe", "staged"}, {".installed.json", "{}"}});
    auto updater = makeUpdater();
    runTask(updater->cleanUp());
    // filesIn lists files only, so this says nothing about whether the emptied "data/deep/er"
    // folder stays.
    EXPECT_EQ(filesIn(launcher),
        (Files{{"quenrith_launcher.exe", "new"}, {"y.old/inside.txt", "a folder named like a backup"},
            {"x.OLD", "other case"}, {"notes.old.txt", "not a backup"}}));
    EXPECT_FALSE(fs::exists(staging));
    updater->close();
}

TEST_F(SelfUpdaterTest, CleanUpLeavesAFolderItMayNotReplaceAlone)
{
    // A shared program folder: its ".old" files belong to other programs.
    writeFiles(launcher, {{"quenrith_launcher", "program"}, {"other-tool.old", "someone else's backup"}});
    // The staging folder lies under home, not under the launcher folder, so it can be deleted
    // while the launcher folder is read-only.
    writeFiles(staging, {{"quenrith_launcher", "staged"}});
    auto updater = makeUpdater();
    {
        // The inner scope lifts the block as soon as cleanUp is done.
        const ReadOnly shared(launcher);
        runTask(updater->cleanUp());
    }
    EXPECT_EQ(readText(launcher / "other-tool.old"), "someone else's backup");
    EXPECT_FALSE(fs::exists(staging));
    updater->close();
}

// --- hasTried ---------------------------------------------------------------

struct MarkerCase {
    // Becomes the end of the test's name, so it must be unique in the table and hold only letters
    // and digits.
    const char* name;
    std::optional<std::string> marker; // nothing: no marker file
    bool tried;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be printed as
// raw bytes.
void PrintTo(const MarkerCase& row, std::ostream* out)
{
    *out << row.name;
}

class SelfUpdaterMarker : public SelfUpdaterTest, public ::testing::WithParamInterface<MarkerCase> { };

TEST_P(SelfUpdaterMarker, ComparesTheTrimmedMarker)
{
    // Without a value not even the home folder is created, while the "Empty" row writes a marker
    // of zero bytes. Both must count as not tried.
    if (GetParam().marker) {
        writeText(marker, *GetParam().marker);
    }
    auto updater = makeUpdater();
    // The whole trimmed text must match: "1.12.0\r\n" becomes "1.12.0" and counts as tried, but
    // "1.12.01" merely begins with the version and doesn't.
    EXPECT_EQ(runTask(updater->hasTried(QStringLiteral("1.12.0"))), GetParam().tried);
    updater->close();
}

INSTANTIATE_TEST_SUITE_P(Table, SelfUpdaterMarker,
    ::testing::Values(MarkerCase{"NoMarker", std::nullopt, false}, MarkerCase{"Same", "1.12.0", true},
        MarkerCase{"LineEnd", "1.12.0\n", true}, MarkerCase{"WindowsLineEnd", "1.12.0\r\n", true},
        MarkerCase{"Spaces", "  1.12.0\t", true}, MarkerCase{"Other", "1.11.3", false},
        MarkerCase{"Longer", "1.12.01", false}, MarkerCase{"Empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelfUpdaterTest, HasTriedPassesOnAMarkerItCantRead)
{
    // A folder in the marker's place exists but can't be read as a file, and this holds for root
    // as well, unlike a removed read permission.
    fs::create_directories(marker);
    auto updater = makeUpdater();
    EXPECT_THROW(runTask(updater->hasTried(QStringLiteral("1.12.0"))), FileSystemError);
    updater->close();
}

// --- canReplace -------------------------------------------------------------

struct AccessCase {
    const char* name;
    const char* readOnly; // relative to the launcher folder; nullptr: nothing
    bool canReplace;
};

void PrintTo(const AccessCase& row, std::ostream* out)
{
    *out << row.name;
}

class SelfUpdaterAccess : public SelfUpdaterTest, public ::testing::WithParamInterface<AccessCase> { };

TEST_P(SelfUpdaterAccess, NeedsTheWholeFolderWritable)
{
    writeFiles(launcher, {{"quenrith_launcher", "program"}, {"data/app.so", "library"}});
    // The link's target is normally not writable for an ordinary user, yet the "AllWritable" row
    // expects true: a link must not be judged by the file it points to.
    fs::create_symlink("/usr/bin/env", launcher / "data" / "link-to-a-system-file");
    // Filled only after the files are written, since the block would stop the setup itself.
    std::optional<ReadOnly> readOnly;
    if (GetParam().readOnly != nullptr) {
        readOnly.emplace(launcher / GetParam().readOnly);
    }
    auto updater = makeUpdater();
    EXPECT_EQ(runTask(updater->canReplace()), GetParam().canReplace);
    updater->close();
}

INSTANTIATE_TEST_SUITE_P(Table, SelfUpdaterAccess,
    ::testing::Values(AccessCase{"AllWritable", nullptr, true}, AccessCase{"FolderReadOnly", ".", false},
        AccessCase{"SubFolderReadOnly", "data", false}, AccessCase{"ProgramReadOnly", "quenrith_launcher", false},
        AccessCase{"DeepFileReadOnly", "data/app.so", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelfUpdaterTest, CanReplaceNoFolderThatIsMissing)
{
    // Nothing has created the launcher folder here; the answer must be false and not an exception.
    auto updater = makeUpdater();
    EXPECT_FALSE(runTask(updater->canReplace()));
    updater->close();
}

// --- restart ----------------------------------------------------------------

std::optional<std::string> waitForFile(const fs::path& file)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10'000) {
        // The probe creates its file before it writes the text, so an empty file means that it is
        // still at work.
        if (fs::exists(file) && fs::file_size(file) > 0) {
            return readText(file);
        }
        QThread::msleep(20);
    }
    // Returning nothing after ten seconds makes the caller's comparison fail instead of hanging
    // the test run.
    return std::nullopt;
}

TEST_F(SelfUpdaterTest, RestartStartsTheGivenProgramWithoutArguments)
{
    fs::create_directories(launcher);
    const fs::path program = launcher / "quenrith_launcher";
    // The probe writes beside its own program file, so "started.txt" in the launcher folder shows
    // that this copy was run.
    fs::copy_file(QUENRITH_RESTART_PROBE, program);
    SelfUpdater::Options withProgram = options();
    withProgram.program = program;
    auto updater = makeUpdater(withProgram);
    EXPECT_EQ(updater->program(), program);
    runTask(updater->restart());
    EXPECT_EQ(waitForFile(launcher / "started.txt"), program.string() + "\n0");
    updater->close();
}

TEST_F(SelfUpdaterTest, RestartStartsTheRunningProgramByItsResolvedPath)
{
    // The launcher runs through a link; what is started again is the program
    // file in the launcher folder, the one install has just replaced.
    fs::create_directories(launcher);
    const fs::path program = launcher / "quenrith_launcher";
    fs::copy_file(QUENRITH_RESTART_PROBE, program);
    const fs::path link = base / "desktop-link";
    fs::create_symlink(program, link);
    QProcess running;
    // Here the probe is the running program and restarts itself. If "restart" were handed on to
    // the new process, that one would restart again instead of writing "started.txt".
    running.start(QString::fromStdString(link.string()), {QStringLiteral("restart")});
    ASSERT_TRUE(running.waitForFinished(10'000));
    ASSERT_EQ(running.exitCode(), 0) << running.readAllStandardError().toStdString();
    EXPECT_EQ(waitForFile(launcher / "started.txt"), program.string() + "\n0");
}

TEST_F(SelfUpdaterTest, RestartPassesOnAProgramThatCantStart)
{
    SelfUpdater::Options withProgram = options();
    withProgram.program = launcher / "missing";
    auto updater = makeUpdater(withProgram);
    EXPECT_THROW(runTask(updater->restart()), ProcessStartError);
    updater->close();
}

} // namespace
