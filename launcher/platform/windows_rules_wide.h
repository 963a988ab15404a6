#pragma once

#include <optional>
#include <string>
#include <vector>

// The pure rules of the Windows platform over wide strings, free of Qt and of
// Windows calls: where the system tools live, what they are given and how
// their answers are read. windows_rules.h gives them to Qt callers.
namespace quenrith::windows_rules::wide {

// The Windows folder: the value of "SystemRoot" without trailing separators,
// or C:\Windows when the variable is unset or empty.
std::wstring windowsFolder(const std::optional<std::wstring>& systemRoot);
// "System32" in the Windows folder.
std::wstring system32Folder(const std::optional<std::wstring>& systemRoot);
// folder + "\" + name.
std::wstring toolPath(const std::wstring& folder, const std::wstring& name);

// whoami's arguments: the current user's name and SID as one CSV line.
std::vector<std::wstring> whoamiArguments();
// The last match of "S-1-[0-9-]+" in whoami's output: the line's SID field.
std::optional<std::wstring> findSid(const std::wstring& whoamiOutput);
// icacls's six arguments: drop inherited rights, then full control inherited
// by files and folders for the user, the local system and the administrators.
std::vector<std::wstring> icaclsArguments(const std::wstring& folder, const std::wstring& sid);

// A program and its arguments.
struct Command {
    std::wstring program;
    std::vector<std::wstring> arguments;
};

// explorer.exe from the Windows folder with the folder as its one argument.
Command openFolderCommand(const std::wstring& folder, const std::wstring& windowsFolder);
// rundll32.exe from System32 with "url.dll,FileProtocolHandler" and the
// link's encoded text (the caller has checked that the link may be opened).
Command openLinkCommand(const std::wstring& encodedLink, const std::wstring& system32);

} // namespace quenrith::windows_rules::wide
