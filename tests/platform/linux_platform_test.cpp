/*
 * Checks the Linux platform: where its folders lie, what it hands to xdg-open, and how it
 * restricts a folder to its owner. Tests that would open something use a subclass that records the
 * start request, so no program runs. The tests of the data folder change the process environment
 * through a scoped helper, which restores it before the next case begins.
 */
#include "platform/linux_platform.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <optional>

using namespace quenrith;
using quenrith::testing::runTask;
namespace fs = std::filesystem;

namespace {

// The Linux platform with its process starts recorded instead of made.
class RecordingLinuxPlatform : public LinuxPlatform {
public:
    void startDetached(DetachedStart start) const override { started.append(std::move(start)); }
    // Mutable because startDetached is const and the tests hold the platform as a const object.
    mutable QList<DetachedStart> started;
};

// Sets an environment variable for one test and puts the old value back.
class ScopedVariable {
public:
    // The old value is read in the initialiser list, before the body overwrites it. A variable
    // that was unset is kept as nullopt, apart from one that was set but empty, so the destructor
    // can restore either state.
    ScopedVariable(const char* name, const std::optional<QByteArray>& value)
        : name_(name)
        , old_(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~ScopedVariable() { set(old_); }
    // A copy would restore the variable a second time, possibly after another test had changed it.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void set(const std::optional<QByteArray>& value)
    {
        if (value) {
            qputenv(name_, *value);
        } else {
            qunsetenv(name_);
        }
    }
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* name_;
    std::optional<QByteArray> old_;
};

} // namespace

TEST(LinuxPlatform, HomeIsInTheXdgDataFolder)
{
    const LinuxPlatform platform;
    // Expected whenever XDG_DATA_HOME is unset, empty or relative; only an absolute value replaces
    // it.
    const fs::path fallback = fs::path(QDir::homePath().toStdString()) / ".local/share/Quenrith";
    {
        ScopedVariable data("XDG_DATA_HOME", "/srv/data");
        EXPECT_EQ(platform.home(), fs::path("/srv/data/Quenrith"));
    }
    {
        ScopedVariable data("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(platform.home(), fallback);
    }
    {
        ScopedVariable data("XDG_DATA_HOME", "");
        EXPECT_EQ(platform.home(), fallback);
    }
    {
        ScopedVariable data("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(platform.home(), fallback);
    }
}

TEST(LinuxPlatform, LauncherFolderHoldsTheRunningProgram)
{
    const LinuxPlatform platform;
    // The canonical path resolves symbolic links, so the expected folder is the one that really
    // holds the test program.
    const fs::path expected = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath().toStdString();
    EXPECT_EQ(platform.launcherFolder(), expected);
    EXPECT_EQ(platform.configFile(), expected / "launcher.json");
}

TEST(LinuxPlatform, OpensOnlyHttpsLinksThroughXdgOpen)
{
    const RecordingLinuxPlatform platform;
    // Besides other schemes, this covers https without a host, text that would read as an option
    // of xdg-open, and an empty URL. Each must be dropped without a start.
    for (const char* refused : {"http://play.example/devlog/a", "mailto:dev@play.example", "file:///etc/passwd",
             "https:no-host", "--help", ""}) {
        platform.openLink(QUrl(refused));
    }
    EXPECT_TRUE(platform.started.isEmpty());

    platform.openLink(QUrl("https://play.example/devlog/a b"));
    ASSERT_EQ(platform.started.size(), 1);
    // The link is passed in encoded form, with the space as %20, and with neither a working folder
    // nor added environment.
    EXPECT_EQ(platform.started[0], (DetachedStart{"xdg-open", {"https://play.example/devlog/a%20b"}, {}, {}}));
}

TEST(LinuxPlatform, OpensAFolderByItsAbsolutePath)
{
    const RecordingLinuxPlatform platform;
    platform.openFolder("/home/ann/My Games");
    platform.openFolder("-relative");
    ASSERT_EQ(platform.started.size(), 2);
    EXPECT_EQ(platform.started[0], (DetachedStart{"xdg-open", {"/home/ann/My Games"}, {}, {}}));
    // Made absolute, the path starts with a slash, so xdg-open cannot take its leading dash for an
    // option.
    EXPECT_EQ(platform.started[1].arguments, QStringList{QDir::current().filePath("-relative")});
}

TEST(LinuxPlatform, ProtectRestrictsTheFolderToItsOwner)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    const fs::path folder = fs::path(temporary.path().toStdString()) / "game";
    fs::create_directory(folder);
    // Starts from full access for everybody, so that the later check proves permissions were taken
    // away.
    fs::permissions(folder, fs::perms::all);

    const LinuxPlatform platform;
    EXPECT_TRUE(runTask(platform.protectForCurrentUser(folder)));
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);

    // A folder that does not exist is reported as false, not as an exception.
    EXPECT_FALSE(runTask(platform.protectForCurrentUser(folder / "missing")));
}

TEST(LauncherPlatform, CurrentIsTheOnePlatformOfThisBuild)
{
    LauncherPlatform& platform = LauncherPlatform::current();
    EXPECT_EQ(&platform, &LauncherPlatform::current());
    // The cast proves the dynamic type, which the LauncherPlatform reference alone does not show.
    EXPECT_NE(dynamic_cast<LinuxPlatform*>(&platform), nullptr);
    EXPECT_EQ(platform.folderRules().style(), FolderRules::Style::posix);
}
