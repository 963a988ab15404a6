import QtQuick

// The server can't be reached (or refused us): the reason and a retry.
BlockColumn {
    spacedKinds: ["secondaryButton"]
}
