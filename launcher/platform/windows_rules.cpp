/*
 * Gives Qt callers the rules of the wide namespace by converting strings on the way in and the
 * answer on the way out. Two functions add something of their own: protectWithTools runs whoami
 * and feeds the SID it finds to icacls, and openLinkStart turns away links before a command is
 * built. No process is started directly here: commands are returned as DetachedStart values or
 * handed to the ProgramRunner.
 */
#include "platform/windows_rules.h"

#include "platform/launcher_platform.h"
#include "platform/windows_rules_wide.h"
#include "support/errors.h"

namespace quenrith::windows_rules {

namespace {

// Unset stays unset, so the default folder is chosen in one place, wide::windowsFolder.
std::optional<std::wstring> wideOf(const std::optional<QString>& text)
{
    if (!text) {
        return std::nullopt;
    }
    return text->toStdWString();
}

QStringList listOf(const std::vector<std::wstring>& texts)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(texts.size()));
    for (const std::wstring& text : texts) {
        list.append(QString::fromStdWString(text));
    }
    return list;
}

DetachedStart startOf(const wide::Command& command)
{
    return {QString::fromStdWString(command.program), listOf(command.arguments), std::nullopt, {}};
}

} // namespace

QString windowsFolder(const std::optional<QString>& systemRoot)
{
    return QString::fromStdWString(wide::windowsFolder(wideOf(systemRoot)));
}

QString system32Folder(const std::optional<QString>& systemRoot)
{
    return QString::fromStdWString(wide::system32Folder(wideOf(systemRoot)));
}

QString toolPath(const QString& folder, const QString& name)
{
    return QString::fromStdWString(wide::toolPath(folder.toStdWString(), name.toStdWString()));
}

QStringList whoamiArguments()
{
    return listOf(wide::whoamiArguments());
}

std::optional<QString> findSid(const QString& whoamiOutput)
{
    const std::optional<std::wstring> sid = wide::findSid(whoamiOutput.toStdWString());
    if (!sid) {
        return std::nullopt;
    }
    return QString::fromStdWString(*sid);
}

QStringList icaclsArguments(const QString& folder, const QString& sid)
{
    return listOf(wide::icaclsArguments(folder.toStdWString(), sid.toStdWString()));
}

QCoro::Task<bool> protectWithTools(ProgramRunner run, QString system32, QString folder)
{
    ProgramResult who;
    try {
        who = co_await run(toolPath(system32, QStringLiteral("whoami.exe")), whoamiArguments());
    } catch (const ProcessStartError&) {
        co_return false;
    }
    const std::optional<QString> sid = findSid(who.output);
    // Both checks matter: a failed whoami may still have printed something shaped like a SID, and
    // without a SID there is nobody to grant access to. Stopping here leaves the folder's rights
    // as they were, since only icacls changes them.
    if (who.exitCode != 0 || !sid) {
        co_return false;
    }
    ProgramResult icacls;
    try {
        icacls = co_await run(toolPath(system32, QStringLiteral("icacls.exe")), icaclsArguments(folder, *sid));
    } catch (const ProcessStartError&) {
        co_return false;
    }
    co_return icacls.exitCode == 0;
}

DetachedStart openFolderStart(const QString& folder, const QString& windowsFolder)
{
    return startOf(wide::openFolderCommand(folder.toStdWString(), windowsFolder.toStdWString()));
}

std::optional<DetachedStart> openLinkStart(const QUrl& uri, const QString& system32)
{
    // Must come first, because wide::openLinkCommand accepts whatever text it is given.
    if (!isOpenableLink(uri)) {
        return std::nullopt;
    }
    // Fully encoded, a space in the link travels as %20, so the argument holds no raw spaces.
    return startOf(wide::openLinkCommand(uri.toString(QUrl::FullyEncoded).toStdWString(), system32.toStdWString()));
}

} // namespace quenrith::windows_rules
