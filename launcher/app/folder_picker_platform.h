#pragma once

#include "l10n/app_localizations.h"
#include "platform/launcher_platform.h"

#ifdef _WIN32
#include "platform/windows/windows_platform.h"
#else
#include "platform/linux_platform.h"
#endif

#include <QPointer>
#include <QQmlEngine>
#include <QUrl>
#include <QWindow>

// The platform of this build with the folder picker of the screen: the
// system's own folder dialog where there is one (native_folder_picker.h),
// otherwise the launcher's own, drawn in its look over its window.
namespace quenrith {

#ifdef _WIN32
using BuildPlatform = WindowsPlatform;
#else
using BuildPlatform = LinuxPlatform;
#endif

class FolderPickerPlatform : public BuildPlatform {
public:
    // The launcher's own folder picker, in the screen's QML module.
    static QUrl folderDialog() { return QUrl(QStringLiteral("qrc:/Quenrith/Ui/FolderPicker.qml")); }

    // The dialog is made in the screen's engine, which must outlive this,
    // with the screen's window as its parent: it is modal to that window and
    // opens in front of it, never behind it.
    // dialog: a component with a dialog's parentWindow, currentFolder,
    // acceptLabel, selectedFolder, visible, open(), accepted() and
    // rejected(), and optionally the texts of FolderPicker.qml; tests name a
    // scripted one. It is shown when the system's dialog is not there.
    FolderPickerPlatform(QQmlEngine& engine, QWindow& window, QUrl dialog = folderDialog());

    // Nothing when the player cancels. RecoverableError when no dialog can be
    // shown (the component can't be made, has no parentWindow, the window is
    // gone, or open() leaves it hidden): the settings then say so, where a
    // silent "nothing" would read as a cancel or never come at all.
    QCoro::Task<std::optional<std::filesystem::path>> pickFolder(
        std::filesystem::path startFolder, QString confirmText) const override;

private:
    QQmlEngine* _engine;
    QPointer<QWindow> _window;
    QUrl _dialog;
    std::shared_ptr<const AppLocalizations> _texts;
};

} // namespace quenrith
