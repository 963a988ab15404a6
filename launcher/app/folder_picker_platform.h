#pragma once

#include "platform/launcher_platform.h"

#ifdef _WIN32
#include "platform/windows_platform.h"
#else
#include "platform/linux_platform.h"
#endif

#include <QQmlEngine>
#include <QUrl>

// The platform of this build with the folder picker of the screen: Qt's
// folder dialog, native where the system has one.
namespace quenrith {

#ifdef _WIN32
using BuildPlatform = WindowsPlatform;
#else
using BuildPlatform = LinuxPlatform;
#endif

class FolderPickerPlatform : public BuildPlatform {
public:
    // The folder dialog of the screen's QML module.
    static QUrl folderDialog() { return QUrl(QStringLiteral("qrc:/Quenrith/Ui/FolderPicker.qml")); }

    // The dialog is made in the screen's engine, which must outlive this.
    // dialog: a component with FolderDialog's currentFolder, acceptLabel,
    // selectedFolder, open(), accepted() and rejected(); tests name a
    // scripted one.
    explicit FolderPickerPlatform(QQmlEngine& engine, QUrl dialog = folderDialog());

    QCoro::Task<std::optional<std::filesystem::path>> pickFolder(
        std::filesystem::path startFolder, QString confirmText) const override;

private:
    QQmlEngine* _engine;
    QUrl _dialog;
};

} // namespace quenrith
