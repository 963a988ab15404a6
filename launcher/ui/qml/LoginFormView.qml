import QtQuick

// Log in or create an account: the fields, a failure note, the main button
// and the link that switches between the two modes.
BlockColumn {
    spacedKinds: ["mainButton"]
}
