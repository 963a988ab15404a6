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

    function blocksOf(kind) {
        return screen.view === kind ? screen.model.blocks : [];
    }

    LauncherLayout {
        anchors.fill: parent
        title: screen.model.title ?? ""
        versionLine: screen.model.versionLine ?? ""
        tagline: screen.model.tagline ?? ""
        worldLine: screen.model.worldLine ?? null
        panels: screen.model.panels ?? null
        news: screen.model.news ?? null
        onAct: (id, argument) => screen.bridge.act(id, argument)

        LoginFormView {
            width: parent.width
            visible: screen.view === "loginForm"
            blocks: screen.blocksOf("loginForm")
            onAct: (id, argument) => screen.bridge.act(id, argument)
            onEdit: (field, text) => screen.bridge.edit(field, text)
        }
        GameView {
            width: parent.width
            visible: screen.view === "game"
            blocks: screen.blocksOf("game")
            onAct: (id, argument) => screen.bridge.act(id, argument)
        }
        NotYetHereView {
            width: parent.width
            visible: screen.view === "notYetHere"
            blocks: screen.blocksOf("notYetHere")
            onAct: (id, argument) => screen.bridge.act(id, argument)
        }
        SettingsView {
            width: parent.width
            visible: screen.view === "settings"
            blocks: screen.blocksOf("settings")
            onAct: (id, argument) => screen.bridge.act(id, argument)
        }
        LauncherTooOldView {
            width: parent.width
            visible: screen.view === "launcherTooOld"
            blocks: screen.blocksOf("launcherTooOld")
            onAct: (id, argument) => screen.bridge.act(id, argument)
        }
        LauncherUpdateView {
            width: parent.width
            visible: screen.view === "launcherUpdate"
            blocks: screen.blocksOf("launcherUpdate")
            onAct: (id, argument) => screen.bridge.act(id, argument)
        }
        FailedView {
            width: parent.width
            visible: screen.view === "failed"
            blocks: screen.blocksOf("failed")
            onAct: (id, argument) => screen.bridge.act(id, argument)
        }
    }
}
