/*
 * Runs real /bin/sh processes to check both ways of starting a program. runProgram is awaited
 * through runTask and gives the exit code and output; startDetachedProcess returns no result, so
 * its test lets the child write a file and polls for it. Both report a program that cannot be
 * started as ProcessStartError.
 */
#include "platform/processes.h"

#include "support/errors.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

using namespace quenrith;
using quenrith::testing::runTask;

namespace {

const QString shell = QStringLiteral("/bin/sh");

// The file's content once it has some, waiting up to five seconds for a
// detached program to write it.
QByteArray awaitFile(const QString& path)
{
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            QByteArray content = file.readAll();
            // The shell creates the file before it has written everything, so content counts only
            // once the closing "end" line is there. Without this check a half-written file could
            // be returned.
            if (content.endsWith("end\n")) {
                return content;
            }
        }
        QThread::msleep(20);
    }
    // After the deadline the result is empty, which makes the caller's comparison fail instead of
    // hanging.
    return {};
}

} // namespace

TEST(RunProgram, GivesExitCodeAndStandardOutput)
{
    // Text on standard error must stay out of the output, and a non-zero exit code is a result,
    // not an exception.
    const ProgramResult result = runTask(runProgram(shell, {"-c", "printf 'S-1-5-18\\n'; printf 'noise' >&2; exit 3"}));
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.output, "S-1-5-18\n");
}

TEST(RunProgram, PassesEachArgumentUnchangedWithoutAShell)
{
    // Each value would be altered or split if a shell or a quoting step saw it. The "sh" in front
    // of them becomes $0 of the script, so the list starts at $1 and the empty last argument still
    // prints as [].
    const QStringList arguments{"D:\\My Games", "$(id)", "'quoted' \"twice\"", "a;b|c", ""};
    const ProgramResult result = runTask(
        runProgram(shell, QStringList{"-c", "for a in \"$@\"; do printf '[%s]' \"$a\"; done", "sh"} + arguments));
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "[D:\\My Games][$(id)]['quoted' \"twice\"][a;b|c][]");
}

TEST(RunProgram, ACrashCountsAsExitCodeMinusOne)
{
    // The shell kills itself with a signal it cannot catch, so there is no exit code of its own to
    // report.
    EXPECT_EQ(runTask(runProgram(shell, {"-c", "kill -9 $$"})).exitCode, -1);
}

TEST(RunProgram, AMissingProgramIsAStartFailure)
{
    EXPECT_THROW(runTask(runProgram("/nonexistent/whoami.exe", {})), ProcessStartError);
}

TEST(StartDetachedProcess, UsesWorkingFolderAndAddedEnvironment)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString out = folder.filePath("out.txt");
    startDetachedProcess(
        {shell, {"-c", "{ pwd; printf '%s|%s\\n' \"$QUENRITH_SESSION\" \"$PATH\"; echo end; } > \"$1\"", "sh", out},
            std::filesystem::path(folder.path().toStdString()), {{"QUENRITH_SESSION", "s3cr3t value"}}});

    const QByteArray content = awaitFile(out);
    // pwd can print the resolved path, so a temporary folder reached through a symbolic link has
    // to be resolved here too.
    const QString canonical = QFileInfo(folder.path()).canonicalFilePath();
    // PATH must arrive unchanged beside the new variable: the given environment is added to the
    // inherited one and does not replace it.
    EXPECT_EQ(content, (canonical + "\ns3cr3t value|" + qEnvironmentVariable("PATH") + "\nend\n").toUtf8());
}

TEST(StartDetachedProcess, StartFailuresAreProcessStartErrors)
{
    EXPECT_THROW(startDetachedProcess({"/nonexistent/game.exe", {}, std::nullopt, {}}), ProcessStartError);
    // The shell itself exists here; the missing working folder alone must make the start fail.
    EXPECT_THROW(startDetachedProcess({shell, {"-c", "true"}, std::filesystem::path("/nonexistent/folder"), {}}),
        ProcessStartError);
}
