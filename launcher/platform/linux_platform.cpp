/*
 * Answers the platform questions from environment variables, Qt's program path and permission
 * bits, and hands folders and links to an external opener through startDetached. Because that call
 * is virtual, a derived class can intercept these starts.
 */
#include "platform/linux_platform.h"

#include "platform/path_text.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <system_error>

namespace quenrith {

namespace fs = std::filesystem;

namespace {

const QString openTool = QStringLiteral("xdg-open");

fs::path absoluteOrSelf(const fs::path& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return error ? path : absolute;
}

} // namespace

fs::path LinuxPlatform::home() const
{
    // Relative values are to be ignored: they would move with the working folder.
    const fs::path dataHome = qEnvironmentVariable("XDG_DATA_HOME").toStdString();
    if (dataHome.is_absolute()) {
        return dataHome / "Quenrith";
    }
    return fs::path(QDir::homePath().toStdString()) / ".local" / "share" / "Quenrith";
}

fs::path LinuxPlatform::launcherFolder() const
{
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString resolved = program.canonicalFilePath();
    // canonicalFilePath follows links but is empty when the file does not exist, so the unresolved
    // absolute path stands in for it.
    const QString file = resolved.isEmpty() ? program.absoluteFilePath() : resolved;
    return fs::path(QFileInfo(file).absolutePath().toStdString());
}

void LinuxPlatform::openFolder(fs::path folder) const
{
    // Absolute, so the argument always starts with "/" and can't read as an option.
    startDetached({openTool, {qtTextOf(absoluteOrSelf(folder))}, std::nullopt, {}});
}

void LinuxPlatform::openLink(QUrl uri) const
{
    if (!isOpenableLink(uri)) {
        return;
    }
    // Full encoding keeps spaces and non-ASCII characters percent-encoded, so the tool gets plain
    // ASCII text.
    startDetached({openTool, {uri.toString(QUrl::FullyEncoded)}, std::nullopt, {}});
}

QCoro::Task<bool> LinuxPlatform::protectForCurrentUser(fs::path folder) const
{
    std::error_code error;
    // Replacing drops the bits of group and others instead of adding to them, and the error_code
    // overload turns a failure into false rather than an exception.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    co_return !error;
}

QCoro::Task<std::optional<fs::path>> LinuxPlatform::pickFolder(fs::path, QString) const
{
    co_return std::nullopt;
}

} // namespace quenrith
