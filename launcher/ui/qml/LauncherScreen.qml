import QtQuick
import Quenrith.Ui

// The launcher's one screen: the page frame around the view of the stage.
// Everything shown comes from the bridge's screen; controls answer through it.
Item {
    id: screen

    required property ScreenBridge bridge
    readonly property var model: bridge.screen
    readonly property string view: model.view ?? ""
    // The window's clear colour.
    readonly property color pageBackground: Theme.pageBackground
    // Set by the window once its first frame is out.
    property bool showBackdrop: false

    // A view on its way out never sees the blocks of the next one.
    function blocksOf(kind) {
        return screen.view === kind ? screen.model.blocks : [];
    }

    // Escape is the view's way back wherever it has one.
    Shortcut {
        sequence: "Escape"
        enabled: (screen.model.escape?.id ?? "").length > 0
        onActivated: screen.bridge.act(screen.model.escape.id, screen.model.escape.argument)
    }

    LauncherLayout {
        anchors.fill: parent
        title: screen.model.title ?? ""
        versionLine: screen.model.versionLine ?? ""
        tagline: screen.model.tagline ?? ""
        worldLine: screen.model.worldLine ?? null
        panels: screen.model.panels ?? null
        news: screen.model.news ?? null
        showBackdrop: screen.showBackdrop
        pinned: screen.model.pinned ?? []
        onAct: (id, argument) => screen.bridge.act(id, argument)

        // Only the stage's view exists: the others cost nothing at start and
        // a view left behind takes its blocks' state with it.
        Loader {
            width: parent.width
            sourceComponent: ({
                    "loginForm": loginForm,
                    "game": game,
                    "notYetHere": notYetHere,
                    "settings": settings,
                    "launcherTooOld": launcherTooOld,
                    "launcherUpdate": launcherUpdate,
                    "failed": failed
                })[screen.view] ?? null
        }
    }

    Component {
        id: loginForm

        LoginFormView {
            blocks: screen.blocksOf("loginForm")
            onAct: (id, argument) => screen.bridge.act(id, argument)
            onEdit: (field, text) => screen.bridge.edit(field, text)
        }
    }

    Component {
        id: game

        GameView {
            blocks: screen.blocksOf("game")
            onAct: (id, argument) => screen.bridge.act(id, argument)
        }
    }

    Component {
        id: notYetHere

        NotYetHereView {
            blocks: screen.blocksOf("notYetHere")
            onAct: (id, argument) => screen.bridge.act(id, argument)
        }
    }

    Component {
        id: settings

        SettingsView {
            blocks: screen.blocksOf("settings")
            onAct: (id, argument) => screen.bridge.act(id, argument)
        }
    }

    Component {
        id: launcherTooOld

        LauncherTooOldView {
            blocks: screen.blocksOf("launcherTooOld")
            onAct: (id, argument) => screen.bridge.act(id, argument)
        }
    }

    Component {
        id: launcherUpdate

        LauncherUpdateView {
            blocks: screen.blocksOf("launcherUpdate")
            onAct: (id, argument) => screen.bridge.act(id, argument)
        }
    }

    Component {
        id: failed

        FailedView {
            blocks: screen.blocksOf("failed")
            onAct: (id, argument) => screen.bridge.act(id, argument)
        }
    }
}
