/*
 * Runs planConsole over a table of ways the program can be started and compares the plan's three
 * flags. In these rows a console is made only when a debugger is present and no parent console was
 * attached. A stream is reopened only when there is a console, attached or made, and that stream
 * is not redirected.
 */
#include "windows/console.h"

#include <gtest/gtest.h>

using quenrith::host::ConsolePlan;
using quenrith::host::planConsole;

TEST(ConsolePlan, ParentConsoleDebuggerAndRedirection)
{
    struct Row {
        const char* name;
        bool attached;
        bool debugger;
        bool outputRedirected;
        bool errorRedirected;
        ConsolePlan plan;
    };
    // A row names only the flags it expects to be set; the others keep the defaults of
    // ConsolePlan.
    const Row rows[] = {
        {"started from a prompt", true, false, false, false, {.reopenOutput = true, .reopenError = true}},
        {"from a prompt, output to a file", true, false, true, false, {.reopenError = true}},
        {"from a prompt, both redirected", true, false, true, true, {}},
        {"from a prompt under a debugger", true, true, false, false, {.reopenOutput = true, .reopenError = true}},
        {"desktop under a debugger", false, true, false, false,
            {.makeConsole = true, .reopenOutput = true, .reopenError = true}},
        {"debugger, errors redirected", false, true, false, true, {.makeConsole = true, .reopenOutput = true}},
        {"desktop", false, false, false, false, {}},
        {"desktop, redirected", false, false, true, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ConsolePlan plan = planConsole(row.attached, row.debugger, row.outputRedirected, row.errorRedirected);
        // Compared flag by flag, so a failure shows which flag differs and the trace shows in
        // which row.
        EXPECT_EQ(plan.makeConsole, row.plan.makeConsole);
        EXPECT_EQ(plan.reopenOutput, row.plan.reopenOutput);
        EXPECT_EQ(plan.reopenError, row.plan.reopenError);
    }
}
