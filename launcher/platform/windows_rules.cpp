#include "platform/windows_rules.h"

#include "platform/launcher_platform.h"
#include "support/errors.h"

#include <QRegularExpression>

namespace quenrith::windows_rules {

QString windowsFolder(const std::optional<QString>& systemRoot)
{
    QString folder = systemRoot.value_or(QString());
    while (folder.endsWith(u'\\') || folder.endsWith(u'/')) {
        folder.chop(1);
    }
    return folder.isEmpty() ? QStringLiteral("C:\\Windows") : folder;
}

QString system32Folder(const std::optional<QString>& systemRoot)
{
    return toolPath(windowsFolder(systemRoot), QStringLiteral("System32"));
}

QString toolPath(const QString& folder, const QString& name)
{
    return folder + u'\\' + name;
}

QStringList whoamiArguments()
{
    return {QStringLiteral("/user"), QStringLiteral("/fo"), QStringLiteral("csv"), QStringLiteral("/nh")};
}

std::optional<QString> findSid(const QString& whoamiOutput)
{
    // The SID is the line's last field; the user name before it may itself
    // contain text shaped like a SID, which must not be the one granted access.
    static const QRegularExpression sidPattern(QStringLiteral("S-1-[0-9-]+"));
    std::optional<QString> last;
    QRegularExpressionMatchIterator matches = sidPattern.globalMatch(whoamiOutput);
    while (matches.hasNext()) {
        last = matches.next().captured(0);
    }
    return last;
}

QStringList icaclsArguments(const QString& folder, const QString& sid)
{
    return {
        folder,
        QStringLiteral("/inheritance:r"),
        QStringLiteral("/grant:r"),
        u'*' + sid + QStringLiteral(":(OI)(CI)F"),
        QStringLiteral("*S-1-5-18:(OI)(CI)F"),
        QStringLiteral("*S-1-5-32-544:(OI)(CI)F"),
    };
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
    return {toolPath(windowsFolder, QStringLiteral("explorer.exe")), {folder}, std::nullopt, {}};
}

std::optional<DetachedStart> openLinkStart(const QUrl& uri, const QString& system32)
{
    if (!isOpenableLink(uri)) {
        return std::nullopt;
    }
    return DetachedStart{toolPath(system32, QStringLiteral("rundll32.exe")),
        {QStringLiteral("url.dll,FileProtocolHandler"), uri.toString(QUrl::FullyEncoded)}, std::nullopt, {}};
}

} // namespace quenrith::windows_rules
