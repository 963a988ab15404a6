/*
 * Checks the rules that build Windows folder paths, pick a SID out of command output and put
 * together the arguments for system tools. No tool is started: inputs are written out in the
 * tests, and the results are compared as exact strings and lists.
 */
#include "platform/windows_rules_wide.h"

#include <gtest/gtest.h>

namespace wide = quenrith::windows_rules::wide;

TEST(WindowsRulesWide, FoldersFromSystemRoot)
{
    struct Row {
        std::optional<std::wstring> systemRoot;
        std::wstring windows;
    };
    // An absent or empty value, or one of separators only, falls back to C:\Windows. Otherwise
    // trailing separators of both kinds go, while the slash after E: stays.
    for (const Row& row : {Row{std::nullopt, L"C:\\Windows"}, Row{L"", L"C:\\Windows"}, Row{L"\\\\", L"C:\\Windows"},
             Row{L"D:\\WinNT\\", L"D:\\WinNT"}, Row{L"E:/Syst\u00e8me//", L"E:/Syst\u00e8me"}}) {
        EXPECT_EQ(wide::windowsFolder(row.systemRoot), row.windows);
        EXPECT_EQ(wide::system32Folder(row.systemRoot), row.windows + L"\\System32");
    }
}

TEST(WindowsRulesWide, FindsTheLastSid)
{
    EXPECT_EQ(wide::findSid(L"\"desk\\ann\",\"S-1-5-21-1004336348-1177238915-682003330-1001\"\r\n"),
        L"S-1-5-21-1004336348-1177238915-682003330-1001");
    // A user name shaped like a SID is not taken for the user's SID.
    EXPECT_EQ(wide::findSid(L"\"desk\\S-1-5-32-544\",\"S-1-5-21-7-1001\"\r\n"), L"S-1-5-21-7-1001");
    // The first S-1- is followed by a letter, so the SID is taken from the second.
    EXPECT_EQ(wide::findSid(L"\"S-1-S-1-5-18\""), L"S-1-5-18");
    // The prefix without a number after it is not a SID.
    EXPECT_EQ(wide::findSid(L"\"desk\\ann\",\"S-1-\""), std::nullopt);
    EXPECT_EQ(wide::findSid(L"ERROR: Access is denied."), std::nullopt);
    EXPECT_EQ(wide::findSid(L""), std::nullopt);
}

TEST(WindowsRulesWide, ToolArgumentsAndCommands)
{
    // The asterisk tells icacls that a SID follows, not an account name. Only the first SID comes
    // from the caller; the other two are fixed.
    const std::vector<std::wstring> icacls{L"D:\\Jeux \u00e0 moi\\Quenrith", L"/inheritance:r", L"/grant:r",
        L"*S-1-5-21-7:(OI)(CI)F", L"*S-1-5-18:(OI)(CI)F", L"*S-1-5-32-544:(OI)(CI)F"};
    EXPECT_EQ(wide::icaclsArguments(L"D:\\Jeux \u00e0 moi\\Quenrith", L"S-1-5-21-7"), icacls);
    EXPECT_EQ(wide::whoamiArguments(), (std::vector<std::wstring>{L"/user", L"/fo", L"csv", L"/nh"}));

    const wide::Command folder = wide::openFolderCommand(L"D:\\Games", L"C:\\Windows");
    EXPECT_EQ(folder.program, L"C:\\Windows\\explorer.exe");
    EXPECT_EQ(folder.arguments, std::vector<std::wstring>{L"D:\\Games"});

    // The link must arrive unchanged as one argument, with %20 left encoded.
    const wide::Command link = wide::openLinkCommand(L"https://example.test/a%20b", L"C:\\Windows\\System32");
    EXPECT_EQ(link.program, L"C:\\Windows\\System32\\rundll32.exe");
    EXPECT_EQ(
        link.arguments, (std::vector<std::wstring>{L"url.dll,FileProtocolHandler", L"https://example.test/a%20b"}));
}
