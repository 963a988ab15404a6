/*
 * Checks the Windows decisions that can be tested without Windows: tool paths, command arguments,
 * reading a SID from whoami's output, and which links may be opened. protectWithTools gets its
 * programs through a runner, so the tests pass a fake that records each call and answers from the
 * table. It first asks whoami for the user's SID and then passes that to icacls, so a failure of
 * the first must keep the second from running.
 */
#include "platform/windows_rules.h"

#include "support/errors.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QList>

#include <optional>
#include <ostream>
#include <string>

using namespace quenrith;
using namespace quenrith::windows_rules;
using quenrith::testing::runTask;

TEST(WindowsRules, ToolsComeFromSystemRootOrTheDefaultWindowsFolder)
{
    EXPECT_EQ(system32Folder(std::nullopt), "C:\\Windows\\System32");
    // A null string is treated like a missing value.
    EXPECT_EQ(system32Folder(QString()), "C:\\Windows\\System32");
    EXPECT_EQ(system32Folder(QStringLiteral("D:\\WINNT")), "D:\\WINNT\\System32");
    // The closing backslash must not lead to a doubled one.
    EXPECT_EQ(system32Folder(QStringLiteral("D:\\WINNT\\")), "D:\\WINNT\\System32");
    EXPECT_EQ(toolPath(system32Folder(std::nullopt), "icacls.exe"), "C:\\Windows\\System32\\icacls.exe");
}

TEST(WindowsRules, SidIsTheLastFieldOfWhoamisLine)
{
    EXPECT_EQ(findSid("\"desk\\ann\",\"S-1-5-21-1004336348-1177238915-682003330-1001\"\r\n"),
        "S-1-5-21-1004336348-1177238915-682003330-1001");
    // A user name shaped like a SID is not taken for the user's SID.
    EXPECT_EQ(findSid("\"desk\\S-1-5-32-544\",\"S-1-5-21-7-1001\"\r\n"), "S-1-5-21-7-1001");
    // The bare prefix without any numbers after it is not accepted as a SID.
    EXPECT_EQ(findSid("\"desk\\ann\",\"S-1-\""), std::nullopt);
    EXPECT_EQ(findSid("ERROR: Access is denied."), std::nullopt);
    EXPECT_EQ(findSid(""), std::nullopt);
}

TEST(WindowsRules, IcaclsGetsTheFolderAsOneArgumentAndThreeGrants)
{
    // The path stays one unquoted list element despite its space. The grants go to the user, the
    // system account and the administrators group, given as SIDs because account names differ
    // between Windows languages. Inherited entries are removed, and (OI)(CI) passes full access on
    // to files and subfolders.
    const QStringList expected{"D:\\My Games\\Quenrith", "/inheritance:r", "/grant:r", "*S-1-5-21-7:(OI)(CI)F",
        "*S-1-5-18:(OI)(CI)F", "*S-1-5-32-544:(OI)(CI)F"};
    EXPECT_EQ(icaclsArguments("D:\\My Games\\Quenrith", "S-1-5-21-7"), expected);
    EXPECT_EQ(whoamiArguments(), (QStringList{"/user", "/fo", "csv", "/nh"}));
}

namespace {

// A tool run as the fake sees it, and what it answers.
struct ToolCall {
    QString program;
    QStringList arguments;
};

// The defaults describe a successful run. When failsToStart is set, the other two fields are not
// used.
struct ToolAnswer {
    int exitCode = 0;
    QString output;
    bool failsToStart = false;
};

struct ProtectCase {
    const char* name;
    ToolAnswer whoami;
    ToolAnswer icacls;
    bool expected;
    // False where whoami's part already decides the outcome; the test then expects exactly one
    // recorded call.
    bool icaclsRuns;
};

// Names the row in test output instead of dumping its bytes.
void PrintTo(const ProtectCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProtectWithTools : public ::testing::TestWithParam<ProtectCase> { };

// A whoami line from which findSid takes S-1-5-21-42-1001, the SID expected again in the icacls
// arguments.
const QString sidLine = QStringLiteral("\"desk\\ann\",\"S-1-5-21-42-1001\"\r\n");

} // namespace

TEST_P(ProtectWithTools, RunsWhoamiThenIcaclsFromSystem32)
{
    const ProtectCase& c = GetParam();
    // Shared, so that a copy of the runner still appends to the list the test inspects afterwards.
    auto calls = std::make_shared<QList<ToolCall>>();
    ProgramRunner runner = [calls, c](QString program, QStringList arguments) -> QCoro::Task<ProgramResult> {
        calls->append({program, arguments});
        // The call was appended just before, so a size of one means this is the first run, which
        // has to be whoami.
        const ToolAnswer& answer = calls->size() == 1 ? c.whoami : c.icacls;
        if (answer.failsToStart) {
            // Inside a coroutine the exception is stored in the task and reaches protectWithTools
            // when it awaits the result, as a failed start would.
            throw ProcessStartError("no such tool");
        }
        co_return ProgramResult{answer.exitCode, answer.output};
    };

    EXPECT_EQ(runTask(protectWithTools(runner, "E:\\Win\\System32", "D:\\My Games")), c.expected);

    // Checked with ASSERT because the lines below index into the list.
    ASSERT_EQ(calls->size(), c.icaclsRuns ? 2 : 1);
    EXPECT_EQ((*calls)[0].program, "E:\\Win\\System32\\whoami.exe");
    EXPECT_EQ((*calls)[0].arguments, whoamiArguments());
    if (c.icaclsRuns) {
        EXPECT_EQ((*calls)[1].program, "E:\\Win\\System32\\icacls.exe");
        EXPECT_EQ((*calls)[1].arguments, icaclsArguments("D:\\My Games", "S-1-5-21-42-1001"));
    }
}

// WhoamiFails prints a valid SID together with exit code 1, which shows that the exit code is
// respected even if the output looks usable. A tool that cannot start gives false, not an
// exception.
INSTANTIATE_TEST_SUITE_P(Cases, ProtectWithTools,
    ::testing::Values(ProtectCase{"BothSucceed", {0, sidLine}, {0, {}}, true, true},
        ProtectCase{"WhoamiFails", {1, sidLine}, {0, {}}, false, false},
        ProtectCase{"WhoamiPrintsNoSid", {0, "\"desk\\ann\"\r\n"}, {0, {}}, false, false},
        ProtectCase{"WhoamiCantStart", {0, {}, true}, {0, {}}, false, false},
        ProtectCase{"IcaclsFails", {0, sidLine}, {5, {}}, false, true},
        ProtectCase{"IcaclsCrashes", {0, sidLine}, {-1, {}}, false, true},
        ProtectCase{"IcaclsCantStart", {0, sidLine}, {0, {}, true}, false, true}),
    [](const ::testing::TestParamInfo<ProtectCase>& info) { return std::string(info.param.name); });

TEST(WindowsRules, OtherFailuresOfTheToolsReachTheCaller)
{
    ProgramRunner runner = [](QString, QStringList) -> QCoro::Task<ProgramResult> {
        throw DataError("broken runner");
        // Never reached, but co_return is what makes the lambda a coroutine; without it the
        // exception would be thrown by the call itself and not by awaiting the task.
        co_return ProgramResult{};
    };
    // A failed start becomes false, whereas this error passes through, so a broken runner is not
    // mistaken for a refused folder.
    EXPECT_THROW(runTask(protectWithTools(runner, "C:\\Windows\\System32", "D:\\Games")), DataError);
}

TEST(WindowsRules, OpenFolderStartsExplorerFromTheWindowsFolder)
{
    const DetachedStart start = openFolderStart("D:\\My Games", "C:\\Windows");
    // Explorer lies in the Windows folder itself, not in System32 like the other tools.
    EXPECT_EQ(start.program, "C:\\Windows\\explorer.exe");
    EXPECT_EQ(start.arguments, QStringList{"D:\\My Games"});
    EXPECT_FALSE(start.workingFolder);
    EXPECT_TRUE(start.addedEnvironment.isEmpty());
}

TEST(WindowsRules, OpenLinkStartsRundllOnlyForHttps)
{
    const auto start = openLinkStart(QUrl("https://play.example/devlog/a b?q=\"x\""), "C:\\Windows\\System32");
    ASSERT_TRUE(start);
    EXPECT_EQ(start->program, "C:\\Windows\\System32\\rundll32.exe");
    // Spaces and quotes in the link are percent-encoded, so neither appears raw in the argument.
    EXPECT_EQ(
        start->arguments, (QStringList{"url.dll,FileProtocolHandler", "https://play.example/devlog/a%20b?q=%22x%22"}));

    // https alone is not enough: the entry without a host is refused as well.
    for (const char* refused : {"http://play.example/", "mailto:a@play.example", "file:///C:/Windows/notepad.exe",
             "ftp://play.example/", "javascript:alert(1)", "https:relative", "", "C:\\Windows\\notepad.exe"}) {
        EXPECT_FALSE(openLinkStart(QUrl(refused), "C:\\Windows\\System32")) << refused;
    }
}
