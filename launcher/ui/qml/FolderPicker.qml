import QtQuick
import QtQuick.Dialogs

// The platform's folder dialog, opened from C++ for the settings view's
// "Change folder"; C++ sets the start folder and the confirm text and reads
// selectedFolder after accepted().
FolderDialog {
    options: FolderDialog.ShowDirsOnly
}
