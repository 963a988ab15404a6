pragma Singleton

import QtQuick

// The launcher's look in one place: every colour, type role and size the
// screen uses. Colours are #AARRGGBB. Sizes are logical pixels.
QtObject {
    // Font families as the embedded font files name them.
    readonly property string family: "Barlow"
    readonly property string condensedFamily: "Barlow Condensed"

    // Colour scheme (dark).
    readonly property color pageBackground: "#FF0A121C"
    readonly property color primary: "#FFF4B247"
    readonly property color surface: "#FF111D2B"
    readonly property color secondary: "#FF03DAC6"
    readonly property color background: "#FF121212"
    readonly property color textOnPrimary: "#FF000000"
    readonly property color textOnSurface: "#FFFFFFFF"

    // Palette by role.
    readonly property color accent: "#FFF4B247"
    readonly property color textPrimary: "#FFEEF2F6"
    readonly property color textSecondary: "#FF9FB0C2"
    readonly property color textFaint: "#FF6B7C8E"
    readonly property color goodNews: "#FF6FC3BF"
    readonly property color error: "#FFEE8B7C"
    readonly property color fieldFill: "#FF0C1521"
    readonly property color progressTrack: "#FF0C1521"
    readonly property color fieldBorder: "#FF2E3C4E"
    readonly property color offlineMarker: "#FF3A4A5C"
    readonly property color cardFill: "#E00D1622"
    readonly property color cardBorder: "#1FEEF2F6"
    readonly property color divider: "#14EEF2F6"
    readonly property color mainButtonTop: "#FFFFC35C"
    readonly property color mainButtonBottom: "#FFE8952A"
    readonly property color mainButtonBorder: "#99FFD68C"
    readonly property color mainButtonGlow: "#99F4A63A"
    readonly property color mainButtonDisabledFill: "#FF1A2737"
    readonly property color mainButtonDisabledBorder: "#1FEEF2F6"
    readonly property color mainButtonText: "#FF1A1004"
    readonly property color mainButtonDisabledText: "#FF6B7C8E"
    readonly property color secondaryButtonFill: "#0AEEF2F6"
    readonly property color secondaryButtonText: "#FFEEF2F6"
    readonly property color secondaryButtonBorder: "#33EEF2F6"
    readonly property color arrowDisabled: "#FF4A5A6C"
    readonly property color checkMark: "#FF1A1004"
    readonly property color newsBand: "#FF0D1622"
    readonly property color pressedOverlay: "#1FEEF2F6"
    readonly property color hoverOverlay: "#0FEEF2F6"
    readonly property color shadow: "#FF000000"
    readonly property real disabledLinkOpacity: 0.6
    // The keyboard focus: a ring in the accent colour, the colour of a
    // focused field's border, just outside the control.
    readonly property color focusRing: "#FFF4B247"
    readonly property int focusRingWidth: 2
    readonly property int focusRingGap: 3
    // A scroll bar at rest is still faintly there while more lies beyond.
    readonly property real scrollHandleIdleOpacity: 0.5

    // Side panel and the right area's layers.
    readonly property color sidePanelTop: "#FF111D2B"
    readonly property color sidePanelBottom: "#FF0B1420"
    readonly property color sidePanelShadow: "#59000000"
    readonly property color shadeTop: "#990A121C"
    readonly property color shadeClear: "#000A121C"
    readonly property color shadeMiddle: "#330A121C"
    readonly property color shadeBottom: "#F20A121C"
    readonly property real shadeClearAt: 0.35
    readonly property real shadeMiddleAt: 0.55

    // Colours of the model's colour roles.
    readonly property var roles: ({
            "primary": textPrimary,
            "secondary": textSecondary,
            "faint": textFaint,
            "goodNews": goodNews,
            "error": error,
            "accent": accent
        })

    // Type roles.
    readonly property font body: Qt.font({ family: family, pixelSize: 16 })
    readonly property real noteLineHeight: 1.35
    readonly property font heading: Qt.font({ family: condensedFamily, pixelSize: 32, weight: Font.Bold, letterSpacing: 0.5 })
    readonly property font tagline: Qt.font({ family: condensedFamily, pixelSize: 13, weight: Font.DemiBold, letterSpacing: 3.5, capitalization: Font.AllUppercase })
    readonly property font fieldLabel: Qt.font({ family: condensedFamily, pixelSize: 15, weight: Font.DemiBold, letterSpacing: 1.0 })
    readonly property font fieldText: Qt.font({ family: family, pixelSize: 16 })
    readonly property font mainButtonLabel: Qt.font({ family: condensedFamily, pixelSize: 20, weight: Font.Bold, letterSpacing: 1.5, capitalization: Font.AllUppercase })
    readonly property font secondaryButtonLabel: Qt.font({ family: condensedFamily, pixelSize: 17, weight: Font.DemiBold, letterSpacing: 1.0 })
    readonly property font link: Qt.font({ family: family, pixelSize: 16, weight: Font.DemiBold })
    readonly property font cardTitle: Qt.font({ family: condensedFamily, pixelSize: 20, weight: Font.Bold, letterSpacing: 1.2, capitalization: Font.AllUppercase })
    readonly property font cardSummary: Qt.font({ family: condensedFamily, pixelSize: 13, weight: Font.DemiBold, letterSpacing: 2.0, capitalization: Font.AllUppercase })
    readonly property font characterName: Qt.font({ family: condensedFamily, pixelSize: 19, weight: Font.Bold })
    readonly property font friendName: Qt.font({ family: condensedFamily, pixelSize: 18, weight: Font.Bold })
    readonly property font newsCarouselTitle: Qt.font({ family: condensedFamily, pixelSize: 14, weight: Font.DemiBold, letterSpacing: 3.5, capitalization: Font.AllUppercase })
    readonly property font newsPageLabel: Qt.font({ family: condensedFamily, pixelSize: 13, weight: Font.DemiBold, letterSpacing: 1.5 })
    readonly property font newsMeta: Qt.font({ family: condensedFamily, pixelSize: 12, weight: Font.DemiBold, letterSpacing: 1.8, capitalization: Font.AllUppercase })
    readonly property font newsTitle: Qt.font({ family: condensedFamily, pixelSize: 18, weight: Font.Bold, letterSpacing: 0.4, capitalization: Font.AllUppercase })
    readonly property real newsTitleLineHeight: 1.05
    // Qt 6.4 has no switch for OpenType features: Barlow's default figures
    // are used for the progress texts.
    readonly property font progress: Qt.font({ family: family, pixelSize: 14 })
    readonly property font smallLine: Qt.font({ family: family, pixelSize: 14 })
    readonly property font versionLine: Qt.font({ family: family, pixelSize: 13 })
    readonly property font copyLine: Qt.font({ family: family, pixelSize: 18, weight: Font.DemiBold, letterSpacing: 0.5 })
    readonly property font panelEmpty: Qt.font({ family: family, pixelSize: 15 })
    readonly property font characterDetail: Qt.font({ family: family, pixelSize: 14 })
    readonly property font friendDetail: Qt.font({ family: family, pixelSize: 13 })
    readonly property font onlineLabel: Qt.font({ family: family, pixelSize: 14 })

    // Sizes that define the layout.
    readonly property int sidePanelWidth: 420
    readonly property int sidePanelPadding: 40
    readonly property int cardWidth: 300
    readonly property int cardRadius: 8
    readonly property int cardPadding: 18
    readonly property int mainButtonHeight: 54
    readonly property int secondaryButtonHeight: 48
    readonly property int buttonRadius: 5
    readonly property int fieldRadius: 5
    readonly property int fieldHeight: 46
    readonly property int fieldPadding: 14
    readonly property int progressHeight: 8
    readonly property int progressRadius: 4
    readonly property int logoHeight: 52
    readonly property int newsBandHeight: 92
    readonly property int newsCardRadius: 7
    readonly property int newsCardHeight: 176
    readonly property int arrowSize: 36
    readonly property int chevronSize: 22
    readonly property int markerSize: 9
    readonly property int markerGlow: 6
    readonly property int copyIconSize: 20
    readonly property int checkBoxSize: 20
    readonly property int contentMargin: 32
    readonly property int friendsMaxRows: 6
    readonly property int scrollCueHeight: 28
    // The launcher's own folder picker, over a dimmed window.
    readonly property int pickerWidth: 560
    readonly property int pickerHeight: 620
    readonly property color pickerShade: "#B3060C14"

    // Vertical rhythm.
    readonly property int gapSmall: 6
    readonly property int gap: 14
    readonly property int gapLarge: 24
}
