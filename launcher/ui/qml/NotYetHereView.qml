import QtQuick

// Signed in, but the game can't be installed on this system yet.
BlockColumn {
    spacedKinds: []
}
