import QtQuick

// Getting the game ready, its progress, Play, and the account's lines.
BlockColumn {
    spacedKinds: ["mainButton"]
}
