import QtQuick

// The launcher is downloading its replacement.
BlockColumn {
    spacedKinds: []
}
