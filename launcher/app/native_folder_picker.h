#pragma once

#include <QCoroTask>
#include <QString>
#include <QtGlobal>

#include <filesystem>
#include <optional>

// The system's own folder dialog, in the look the player knows: on Windows
// the shell's file dialog for folders (IFileOpenDialog with FOS_PICKFOLDERS),
// on Linux the desktop portal's file chooser (org.freedesktop.portal.
// FileChooser over the session bus, asked for a directory).
namespace quenrith {

struct NativeFolderAnswer {
    // The system's dialog took the question: false when there is none (no
    // session bus or no portal on it, or no shell dialog), and the caller
    // shows a picker of its own.
    bool answered = false;
    // The chosen folder; nothing when the player cancelled.
    std::optional<std::filesystem::path> folder;
};

// window: the launcher's window, which the dialog is modal to (0: none).
QCoro::Task<NativeFolderAnswer> pickFolderNatively(
    std::filesystem::path startFolder, QString title, QString acceptLabel, quintptr window);

} // namespace quenrith
