#pragma once

#include "platform/processes.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// The decisions of WindowsPlatform for Qt callers (the rules themselves are in
// windows_rules_wide.h), kept free of Windows calls so they build
// and are tested everywhere: where the system tools live, what they are given,
// and how their answers are read. Tools are always named by full path, so
// nothing in the working folder or the program search can stand in for them.
namespace quenrith::windows_rules {

// The Windows folder: the value of "SystemRoot" without trailing separators,
// or C:\Windows when the variable is unset or empty.
QString windowsFolder(const std::optional<QString>& systemRoot);
// "System32" in the Windows folder.
QString system32Folder(const std::optional<QString>& systemRoot);
// folder + "\" + name.
QString toolPath(const QString& folder, const QString& name);

// whoami's arguments: the current user's name and SID as one CSV line.
QStringList whoamiArguments();
// The last match of "S-1-[0-9-]+" in whoami's output: the line's SID field.
std::optional<QString> findSid(const QString& whoamiOutput);
// icacls's six arguments: drop inherited rights, then full control inherited
// by files and folders for the user, the local system and the administrators.
QStringList icaclsArguments(const QString& folder, const QString& sid);

using ProgramRunner = std::function<QCoro::Task<ProgramResult>(QString, QStringList)>;

// Runs whoami, then icacls on the folder, from the System32 folder. True when
// whoami named a SID and icacls exited with 0; false when a tool fails, exits
// with another code or can't be started (icacls is not run when whoami gave no
// SID). Other failures of run reach the caller.
QCoro::Task<bool> protectWithTools(ProgramRunner run, QString system32, QString folder);

// explorer.exe from the Windows folder with the folder as its one argument.
DetachedStart openFolderStart(const QString& folder, const QString& windowsFolder);
// rundll32.exe from System32 with "url.dll,FileProtocolHandler" and the
// link's encoded text; nothing for a link that isOpenableLink refuses.
std::optional<DetachedStart> openLinkStart(const QUrl& uri, const QString& system32);

} // namespace quenrith::windows_rules
