import QtQuick

// The game folder, parallel downloads, the update check and Back. The
// longest view: tighter rhythm so it fits a 720-high window with a note.
BlockColumn {
    spacing: Theme.gapSmall + 4
    spacedKinds: ["mainButton"]
}
