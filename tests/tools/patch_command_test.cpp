#include "tools/patch/patch_command.h"
#include "tools/patch/self_update_command.h"

#include "self_update/install_journal.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>
#include <optional>

#include <sys/mount.h>

using quenrith::testing::runTask;
using namespace quenrith::tools;

namespace {

// The path is joined at compile time from the QUENRITH_TEST_KEYS macro. Trimming drops a line end
// after the Base64 text, which would otherwise become part of the --key argument. It throws
// because GoogleTest's ASSERT macros can't be used in a function that returns a value.
QString testKey()
{
    QFile file(QStringLiteral(QUENRITH_TEST_KEYS "/test_release_key.pub.b64"));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot open the test key");
    }
    return QString::fromLatin1(file.readAll()).trimmed();
}

// The key is the one part that varies, so a usage error can be traced to --key.
QStringList installWithKey(const QString& key)
{
    return {"install", "--base", "http://127.0.0.1:1/", "--folder", "/tmp/x", "--key", key};
}

} // namespace

TEST(PatchCommand, HelpAsksForTheUsageOnly)
{
    // The third list gives neither --base nor --folder and must still parse, so asking for help
    // comes before any complaint about missing options.
    for (const QStringList& arguments : {QStringList{"--help"}, QStringList{"-h"}, QStringList{"install", "--help"}}) {
        EXPECT_TRUE(parsePatchCommand(arguments).help) << arguments.join(' ').toStdString();
    }
    EXPECT_FALSE(parsePatchCommand({"check", "--base", "http://127.0.0.1:1/", "--folder", "/tmp/x"}).help);
}

TEST(PatchCommand, KeyMustBeAPublicKeyOfTheCurve)
{
    EXPECT_EQ(parsePatchCommand(installWithKey(testKey())).key, testKey());
    // Decodes to 64 bytes, one more than the 63-byte key below: zeros up to a last byte of 1. It
    // tests the value of a key, where the other two test encoding and length.
    QByteArray offCurve(64, '\0');
    offCurve[63] = 1;
    for (const QString& bad : {QStringLiteral("not base64"), QString::fromLatin1(QByteArray(63, 'k').toBase64()),
             QString::fromLatin1(offCurve.toBase64())}) {
        // Parsing must throw UsageError and the message must name --key, so that the user knows
        // which option to mend. Another type of exception is not caught here and fails the test.
        try {
            parsePatchCommand(installWithKey(bad));
            ADD_FAILURE() << "accepted " << bad.toStdString();
        } catch (const UsageError& error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains("--key")) << error.what();
        }
    }
}

// A folder on a read-only disk is told as such without --verbose, not as an
// unreachable server. Mounting needs the right to (root in CI).
TEST(PatchCommand, ReadOnlyDiskIsToldAsSuch)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::string disk = temp.path().toStdString() + "/disk";
    std::filesystem::create_directories(disk);
    // A read-only mount refuses writes even from root, which permission bits on a plain folder
    // would not do. The mount point has to exist first.
    if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0) {
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    }
    QString out;
    QString err;
    QTextStream output(&out);
    QTextStream errors(&err);
    // The game folder does not exist yet on the mounted disk. The command must have ended before
    // the unmount, and the unmount comes before temp is destroyed, because a folder can't be
    // removed while something is mounted on it.
    const int exitCode = runTask(runPatchCommand(parsePatchCommand({"install", "--base", "http://127.0.0.1:1/",
                                                     "--folder", QString::fromStdString(disk + "/game")}),
        &output, &errors));
    ::umount2(disk.c_str(), MNT_DETACH);
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(err, "The game folder can't be written to. Choose another folder in Settings.\n");
}

TEST(PatchCommand, FailureDetailOnlyWhenVerbose)
{
    for (const bool verbose : {false, true}) {
        QStringList arguments{"check", "--base", "http://127.0.0.1:1/", "--folder", "/tmp/quenrith-patch-test"};
        if (verbose) {
            arguments.append("--verbose");
        }
        QString out;
        QString err;
        QTextStream output(&out);
        QTextStream errors(&err);
        EXPECT_EQ(runTask(runPatchCommand(parsePatchCommand(arguments), &output, &errors)), 1);
        EXPECT_FALSE(err.isEmpty());
        // One comparison covers both rounds: the exception text must be missing without --verbose
        // and present with it. The check before it makes sure the plain round still tells the user
        // something.
        EXPECT_EQ(err.contains("PatchException(PatchFailure.unavailable)"), verbose) << err.toStdString();
    }
}

namespace {

struct ProgramRun {
    // Stays -1 when the program did not end normally; the expectations here ask for 0, 1 or 2, so
    // such a run can't pass.
    int exitCode = -1;
    QString out;
    QString err;
};

// The program itself, as a new user runs it, with extra environment.
ProgramRun runProgram(
    const QStringList& arguments, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    // This replaces the child's whole environment, so a caller that adds a variable should start
    // from systemEnvironment() to keep the rest.
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(QUENRITH_PATCH_PROGRAM), arguments);
    ProgramRun run;
    // waitForFinished also returns false when the program could not be started, not just after 30
    // seconds. A process still running on return is killed by the QProcess destructor.
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "quenrith-patch did not end: " << arguments.join(' ').toStdString();
        return run;
    }
    run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

struct CommandLineCase {
    const char* name;
    QStringList arguments;
    int exitCode;
    bool usageOnStdout; // else on stderr
    QStringList shown; // texts the usage must hold
};

// GoogleTest finds this overload through the namespace of the type; without it, messages would
// show the row as raw bytes.
void PrintTo(const CommandLineCase& row, std::ostream* out)
{
    *out << row.name;
}

// Must stay above commandLineCases, which copies these lists while the globals are initialised in
// order of definition.
const QStringList allCommands{"quenrith-patch install ", "quenrith-patch check ", "quenrith-patch self-update "};
const QStringList selfUpdateOnly{"quenrith-patch self-update --base URL --folder DIR --current VERSION"};

class CommandLines : public ::testing::TestWithParam<CommandLineCase> { };

TEST_P(CommandLines, PrintTheUsageWithEveryCommand)
{
    const CommandLineCase& row = GetParam();
    const ProgramRun run = runProgram(row.arguments);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err.toStdString();
    // Usage text that went to the other stream counts as missing.
    const QString& usage = row.usageOnStdout ? run.out : run.err;
    for (const QString& text : row.shown) {
        EXPECT_TRUE(usage.contains(text)) << "missing \"" << text.toStdString() << "\" in:\n" << usage.toStdString();
    }
}

// Help that was asked for ends with 0 on stdout; a missing or unknown command, or self-update
// without its options, ends with 2 on stderr.
const CommandLineCase commandLineCases[] = {
    {"NoCommand", {}, 2, false, allCommands},
    {"Help", {"--help"}, 0, true, allCommands},
    {"ShortHelp", {"-h"}, 0, true, allCommands},
    {"UnknownCommand", {"frobnicate"}, 2, false, allCommands},
    {"InstallHelp", {"install", "--help"}, 0, true, allCommands},
    {"SelfUpdateHelp", {"self-update", "--help"}, 0, true, selfUpdateOnly},
    {"SelfUpdateShortHelp", {"self-update", "-h"}, 0, true, selfUpdateOnly},
    {"SelfUpdateWithoutOptions", {"self-update"}, 2, false, selfUpdateOnly},
};

INSTANTIATE_TEST_SUITE_P(QuenrithPatch, CommandLines, ::testing::ValuesIn(commandLineCases),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

struct HomeCase {
    const char* name;
    // std::nullopt removes the variable, while QString() sets it to an empty value. Both must lead
    // to the folder under the home folder.
    std::optional<QString> stateHome; // XDG_STATE_HOME, or unset
    QString expected; // under the test's temporary folder; $HOME stands for the home folder
};

void PrintTo(const HomeCase& row, std::ostream* out)
{
    *out << row.name;
}

class SelfUpdateHome : public ::testing::TestWithParam<HomeCase> { };

TEST_P(SelfUpdateHome, IsOneStableFolderOfTheUser)
{
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    // qgetenv returns an empty array for an unset variable and for an empty one alike, so this
    // flag decides how to restore it.
    const bool wasSet = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    if (GetParam().stateHome) {
        qputenv("XDG_STATE_HOME", GetParam().stateHome->toUtf8());
    } else {
        qunsetenv("XDG_STATE_HOME");
    }
    const std::filesystem::path first = defaultSelfUpdateHome();
    const std::filesystem::path second = defaultSelfUpdateHome();
    // Restored before the expectations, since later tests share this environment and runProgram
    // passes it on by default.
    if (wasSet) {
        qputenv("XDG_STATE_HOME", saved);
    } else {
        qunsetenv("XDG_STATE_HOME");
    }
    QString expected = GetParam().expected;
    // With a home folder of /home/user, "$HOME/.local/state/quenrith-patch" becomes
    // "/home/user/.local/state/quenrith-patch". The StateHome row has no $HOME and stays as it is.
    expected.replace("$HOME", QDir::homePath());
    EXPECT_EQ(first, std::filesystem::path(expected.toStdString()));
    EXPECT_EQ(first, second);
}

const HomeCase homeCases[] = {
    {"StateHome", QStringLiteral("/srv/state"), QStringLiteral("/srv/state/quenrith-patch")},
    {"Unset", std::nullopt, QStringLiteral("$HOME/.local/state/quenrith-patch")},
    {"Empty", QString(), QStringLiteral("$HOME/.local/state/quenrith-patch")},
    {"RelativeIsIgnored", QStringLiteral("state"), QStringLiteral("$HOME/.local/state/quenrith-patch")},
};

INSTANTIATE_TEST_SUITE_P(QuenrithPatch, SelfUpdateHome, ::testing::ValuesIn(homeCases),
    [](const ::testing::TestParamInfo<HomeCase>& info) { return std::string(info.param.name); });

// A run killed half-way through the install leaves its journal in the
// user's state folder; the next run, given no --home, finds it and puts the
// previous launcher back before it does anything else (here it then fails to
// reach the server).
TEST(SelfUpdateCommand, NextRunWithoutHomeRollsBackAKilledRun)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const std::filesystem::path root(temp.path().toStdString());
    const std::filesystem::path launcher = root / "launcher";
    const std::filesystem::path stateHome = root / "state";
    std::filesystem::create_directories(launcher);
    // The install had renamed the old program aside and written half the new one.
    {
        // The enclosing scope closes both files, so their content is on disk before the program
        // starts.
        QFile old(QString::fromStdString((launcher / "quenrith.old").string()));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old launcher");
        QFile half(QString::fromStdString((launcher / "quenrith").string()));
        ASSERT_TRUE(half.open(QIODevice::WriteOnly));
        half.write("new lau");
    }
    quenrith::InstallJournal journal;
    journal.version = "2.0.0";
    journal.entries.push_back({launcher / "quenrith", true});
    // Has to be the place the program works out for itself: XDG_STATE_HOME followed by
    // quenrith-patch, as in the StateHome row.
    journal.save(stateHome / "quenrith-patch" / "launcher_update_journal.json");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_STATE_HOME", QString::fromStdString(stateHome.string()));
    const ProgramRun run = runProgram({"self-update", "--base", "http://127.0.0.1:1/", "--folder",
                                          QString::fromStdString(launcher.string()), "--current", "1.0.0"},
        environment);
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    QFile program(QString::fromStdString((launcher / "quenrith").string()));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    // The old bytes must be back under the program's own name, with both the .old file and the
    // journal gone, so a later run finds nothing left to roll back.
    EXPECT_EQ(program.readAll(), "old launcher");
    EXPECT_FALSE(std::filesystem::exists(launcher / "quenrith.old"));
    EXPECT_FALSE(std::filesystem::exists(stateHome / "quenrith-patch" / "launcher_update_journal.json"));
}

} // namespace
