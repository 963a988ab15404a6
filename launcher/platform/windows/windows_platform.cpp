/*
 * Gathers what Windows reports about folders, the program file and environment variables, and
 * passes it to windows_rules, which decides what program runs with which arguments. Commands that
 * need no answer go to startDetached; protecting a folder goes through run, because the exit code
 * matters there. SystemRoot is read again for each command, so nothing is kept between calls.
 */
#include "platform/windows/windows_platform.h"

#include "platform/path_text.h"
#include "platform/windows_rules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace quenrith {

namespace fs = std::filesystem;

namespace {

std::optional<QString> systemRoot()
{
    // Unset gives nullopt and a variable set to nothing gives empty text; windowsFolder turns both
    // into C:\Windows.
    if (!qEnvironmentVariableIsSet("SystemRoot")) {
        return std::nullopt;
    }
    return qEnvironmentVariable("SystemRoot");
}

QString nativeText(const fs::path& path)
{
    return QDir::toNativeSeparators(qtTextOf(path));
}

fs::path pathOf(const QString& text)
{
    return pathFromUtf8(text.toUtf8().toStdString());
}

} // namespace

fs::path WindowsPlatform::home() const
{
    QString localData = qEnvironmentVariable("LOCALAPPDATA");
    // Without a fallback, an empty value would make home the relative path "Quenrith".
    if (localData.isEmpty()) {
        // The known-folder lookup behind this does not depend on the variable.
        localData = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    }
    return pathOf(QDir::toNativeSeparators(localData)) / "Quenrith";
}

fs::path WindowsPlatform::launcherFolder() const
{
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString resolved = program.canonicalFilePath();
    // canonicalFilePath follows links but gives empty text when the file can't be resolved; the
    // plain absolute path then stands in.
    const QString file = resolved.isEmpty() ? program.absoluteFilePath() : resolved;
    return pathOf(QDir::toNativeSeparators(QFileInfo(file).absolutePath()));
}

void WindowsPlatform::openFolder(fs::path folder) const
{
    startDetached(windows_rules::openFolderStart(nativeText(folder), windows_rules::windowsFolder(systemRoot())));
}

void WindowsPlatform::openLink(QUrl uri) const
{
    if (std::optional<DetachedStart> start
        = windows_rules::openLinkStart(uri, windows_rules::system32Folder(systemRoot()))) {
        startDetached(*start);
    }
}

QCoro::Task<bool> WindowsPlatform::protectForCurrentUser(fs::path folder) const
{
    // The runner holds this, so the platform object must outlive the returned task.
    windows_rules::ProgramRunner runner
        = [this](QString program, QStringList arguments) { return run(std::move(program), std::move(arguments)); };
    co_return co_await windows_rules::protectWithTools(
        std::move(runner), windows_rules::system32Folder(systemRoot()), nativeText(folder));
}

QCoro::Task<std::optional<fs::path>> WindowsPlatform::pickFolder(fs::path, QString) const
{
    co_return std::nullopt;
}

} // namespace quenrith
