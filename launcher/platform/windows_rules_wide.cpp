/*
 * Builds the program paths and argument lists for the Windows tools and reads the SID out of
 * whoami's output. Results depend on the arguments alone, and nothing is started here. The SID
 * from findSid is meant for icaclsArguments, which puts it in the first grant.
 */
#include "platform/windows_rules_wide.h"

namespace quenrith::windows_rules::wide {

std::wstring windowsFolder(const std::optional<std::wstring>& systemRoot)
{
    std::wstring folder = systemRoot.value_or(std::wstring());
    // toolPath adds its own backslash, so "D:\Win\" is cut to "D:\Win" first. A value made only of
    // separators ends up empty and takes the default.
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
        folder.pop_back();
    }
    return folder.empty() ? std::wstring(L"C:\\Windows") : folder;
}

std::wstring system32Folder(const std::optional<std::wstring>& systemRoot)
{
    return toolPath(windowsFolder(systemRoot), L"System32");
}

std::wstring toolPath(const std::wstring& folder, const std::wstring& name)
{
    return folder + L'\\' + name;
}

std::vector<std::wstring> whoamiArguments()
{
    return {L"/user", L"/fo", L"csv", L"/nh"};
}

std::optional<std::wstring> findSid(const std::wstring& whoamiOutput)
{
    // The SID is the line's last field; the user name before it may itself
    // contain text shaped like a SID, which must not be the one granted access.
    const auto isSidCharacter = [](wchar_t c) { return (c >= L'0' && c <= L'9') || c == L'-'; };
    std::optional<std::wstring> last;
    std::size_t at = 0;
    while ((at = whoamiOutput.find(L"S-1-", at)) != std::wstring::npos) {
        std::size_t end = at + 4;
        while (end < whoamiOutput.size() && isSidCharacter(whoamiOutput[end])) {
            ++end;
        }
        // A bare "S-1-" is no match. Stepping one character on keeps the search from finding the
        // same place for ever.
        if (end > at + 4) {
            last = whoamiOutput.substr(at, end - at);
            at = end;
        } else {
            at += 1;
        }
    }
    return last;
}

std::vector<std::wstring> icaclsArguments(const std::wstring& folder, const std::wstring& sid)
{
    // The asterisk tells icacls that a SID follows, not an account name, so the fixed entries
    // don't depend on the language of Windows. (OI) passes the right to files, (CI) to subfolders,
    // and F is full control.
    return {
        folder,
        L"/inheritance:r",
        L"/grant:r",
        L"*" + sid + L":(OI)(CI)F",
        L"*S-1-5-18:(OI)(CI)F",
        L"*S-1-5-32-544:(OI)(CI)F",
    };
}

Command openFolderCommand(const std::wstring& folder, const std::wstring& windowsFolder)
{
    return {toolPath(windowsFolder, L"explorer.exe"), {folder}};
}

Command openLinkCommand(const std::wstring& encodedLink, const std::wstring& system32)
{
    return {toolPath(system32, L"rundll32.exe"), {L"url.dll,FileProtocolHandler", encodedLink}};
}

} // namespace quenrith::windows_rules::wide
