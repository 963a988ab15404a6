#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

// The screen as plain values: which view the stage shows, its blocks from top
// to bottom with finished texts, and the page frame around it. The drawing
// layer only lays these out and sends a control's action id back to the
// controller; it decides nothing. Texts are given as the catalogue writes
// them: blocks whose type is set in capitals (tagline, card titles and
// summaries, carousel title, news meta line and news titles) are upper-cased
// where they are drawn.
namespace quenrith::view {

// The view the stage shows inside the page frame.
enum class ViewKind {
    loginForm, // loggedOut
    game, // resuming, checking, downloading, ready
    notYetHere,
    settings,
    launcherTooOld,
    launcherUpdate, // updatingLauncher
    failed,
};

// Text colours by role; the theme maps each to its colour.
enum class ColourRole {
    primary, // headings, names, field text
    secondary, // labels, notes, hints
    faint, // version line
    goodNews, // up-to-date note, online markers, summaries, copied state
    error, // error notes
    accent, // tagline, links
};

enum class Keyboard {
    plain,
    email,
};

// The controller operation a control starts. An empty id means the control
// is drawn disabled and ignores presses.
struct Action {
    QString id{};
    // openLink: the URL to open. setParallelDownloads and setDownloadLimit
    // take the new value from the control instead (sent back with the id).
    QString argument{};

    bool enabled() const { return !id.isEmpty(); }
    bool operator==(const Action&) const = default;
};

// The action ids: the controller's operation names.
namespace action {
inline const QString submit = QStringLiteral("submit");
inline const QString toggleRegistering = QStringLiteral("toggleRegistering");
inline const QString logOut = QStringLiteral("logOut");
inline const QString resume = QStringLiteral("resume");
inline const QString play = QStringLiteral("play");
inline const QString openLink = QStringLiteral("openLink");
inline const QString openSettings = QStringLiteral("openSettings");
inline const QString back = QStringLiteral("back");
inline const QString changeFolder = QStringLiteral("changeFolder");
inline const QString useDefaultFolder = QStringLiteral("useDefaultFolder");
inline const QString openGameFolder = QStringLiteral("openGameFolder");
inline const QString setParallelDownloads = QStringLiteral("setParallelDownloads");
inline const QString setDownloadLimit = QStringLiteral("setDownloadLimit");
inline const QString verifyGameFiles = QStringLiteral("verifyGameFiles");
inline const QString pauseDownload = QStringLiteral("pauseDownload");
inline const QString resumeDownload = QStringLiteral("resumeDownload");
inline const QString checkForUpdates = QStringLiteral("checkForUpdates");
inline const QString updateGame = QStringLiteral("updateGame");
inline const QString updateNow = QStringLiteral("updateNow");
} // namespace action

// The controller fields a text field edits.
namespace field {
inline const QString email = QStringLiteral("email");
inline const QString password = QStringLiteral("password");
inline const QString invite = QStringLiteral("invite");
} // namespace field

// ---- Blocks of a view -------------------------------------------------------

struct Heading {
    QString text{};
    bool operator==(const Heading&) const = default;
};

// Body text, 16, line height 1.35, aligned to the start.
struct Note {
    QString text{};
    ColourRole colour = ColourRole::secondary;
    bool operator==(const Note&) const = default;
};

// A line of text at a given size: small lines at 14, the game folder's path
// (selectable) at 15.
struct TextLine {
    QString text{};
    ColourRole colour = ColourRole::secondary;
    int size = 14;
    bool selectable = false;
    bool operator==(const TextLine&) const = default;
};

// A label above a one-line text field whose content lives in the controller:
// the field writes every edit back to the controller field named by `field`.
struct LabelledField {
    QString label{};
    QString field{}; // field::email, field::password or field::invite
    QString text{}; // the content as the controller holds it now
    bool error = false;
    bool hideCharacters = false;
    // Take the keyboard focus when first shown, and again whenever this
    // turns on (after a failure, the field in error).
    bool takeFocus = false;
    Keyboard keyboard = Keyboard::plain;
    Action submit{}; // what Enter runs; none: Enter does nothing
    bool operator==(const LabelledField&) const = default;
};

struct MainButton {
    QString label{};
    Action action{};
    bool operator==(const MainButton&) const = default;
};

struct SecondaryButton {
    QString label{};
    Action action{};
    bool operator==(const SecondaryButton&) const = default;
};

struct QuietLink {
    QString label{};
    Action action{};
    bool operator==(const QuietLink&) const = default;
};

// One centred line: the prompt in the secondary colour, then a link.
struct PromptLink {
    QString prompt{};
    QString link{};
    Action action{};
    bool operator==(const PromptLink&) const = default;
};

// Selectable text with a copy button. Copying is local to the drawing layer
// (clipboard and the "copied" hint; see copy_line.h for its timing); it
// starts no controller operation.
struct CopyLine {
    QString text{};
    QString hintBeforeCopy{};
    QString hintAfterCopy{};
    bool operator==(const CopyLine&) const = default;
};

// A check box at the start of the row, a title and an explanation under it.
struct CheckBoxRow {
    bool checked = false;
    QString title{};
    int titleSize = 15;
    QString explanation{};
    ColourRole explanationColour = ColourRole::secondary;
    int explanationSize = 13;
    Action action{}; // sent with the new value as argument
    bool operator==(const CheckBoxRow&) const = default;
};

// A check box row whose value is a number: a short field with its unit
// after the explanation, dimmed while the box is clear. The action is sent
// with the number typed (on Enter or when the field loses focus, while the
// box is checked) or, when the box is cleared, with an empty text; checking
// the box sends the field's number. A refused number stays typed.
struct NumberCheckBoxRow {
    bool checked = false;
    QString title{};
    QString explanation{};
    QString value{}; // the field's number as the settings hold it
    QString unit{};
    Action action{};
    bool operator==(const NumberCheckBoxRow&) const = default;
};

// A progress bar with one line of text under it. No fraction: the bar is
// indeterminate. The right text is drawn only when not empty.
struct ProgressLine {
    std::optional<double> fraction{}; // 0 to 1
    QString left{};
    QString right{};
    bool operator==(const ProgressLine&) const = default;
};

using Block = std::variant<Heading, Note, TextLine, LabelledField, MainButton, SecondaryButton, QuietLink, PromptLink,
    CopyLine, CheckBoxRow, NumberCheckBoxRow, ProgressLine>;

// ---- Page frame ---------------------------------------------------------------

// Parallel lists: entry i of each belongs to the same character, in the
// order the account server sent them. Every character gets a row.
struct CharacterPanel {
    QString title{};
    QList<QString> names{};
    QList<QString> details{}; // empty: the name stands alone
    QList<bool> online{};
    QString emptyText{}; // shown when there are no characters
    QString onlineLabel{}; // beside an online character
    bool operator==(const CharacterPanel&) const = default;
};

// Parallel lists in display order (online first, then by name). Only the
// first maxRows friends get a row.
struct FriendsPanel {
    static constexpr int maxRows = 6;

    QString title{};
    QString summary{}; // empty: no summary drawn
    QList<QString> names{};
    QList<QString> details{};
    QList<bool> online{};
    QString emptyText{};
    bool operator==(const FriendsPanel&) const = default;
};

// The panels column; at least one panel is present.
struct Panels {
    std::optional<CharacterPanel> characters{};
    std::optional<FriendsPanel> friends{};
    bool operator==(const Panels&) const = default;
};

struct NewsCard {
    QString meta{}; // milestone and date joined by " | ", the empty ones left out
    QString title{};
    std::optional<QUrl> picture{}; // none: the plain band
    Action open{}; // action::openLink with the post's page
    bool operator==(const NewsCard&) const = default;
};

// Three slots from the carousel's offset on; the offset is the drawing
// layer's state and moves as news_paging.h says. pageLabels[p] is the label
// of the page starting at offset 3p (the offset is always a multiple of 3).
struct NewsCarousel {
    QString title{};
    QList<NewsCard> posts{};
    QString newerHint{};
    QString olderHint{};
    QList<QString> pageLabels{}; // drawn only when there are more than 3 posts
    bool operator==(const NewsCarousel&) const = default;
};

// ---- The whole screen ---------------------------------------------------------

struct ScreenModel {
    // Page frame: the title is also the logo's accessible label.
    QString title{};
    QString versionLine{}; // faint, 13; empty: none (the view shows the version itself)
    QString tagline{};

    ViewKind view = ViewKind::game;
    QList<Block> blocks{}; // the stage's view, top to bottom
    // Drawn below the view and never scrolled away, so that a long view's
    // way out stays in sight at any window size.
    QList<Block> pinned{};
    // What Escape runs: the view's "Back" while it may be pressed; none when
    // the view has no way back.
    Action escape{};

    std::optional<Panels> panels{};
    std::optional<TextLine> worldLine{}; // secondary, 14
    std::optional<NewsCarousel> news{};

    bool operator==(const ScreenModel&) const = default;
};

// "loginForm", "secondary", "email": the enumerators' names, for the drawing
// layer and for test output.
QString toString(ViewKind kind);
QString toString(ColourRole role);
QString toString(Keyboard keyboard);

} // namespace quenrith::view
