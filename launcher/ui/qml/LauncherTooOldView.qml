import QtQuick

// This launcher must be replaced before the game can be played.
BlockColumn {
    spacedKinds: ["mainButton"]
}
