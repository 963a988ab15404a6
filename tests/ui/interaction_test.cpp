// The drawn screen driven with real mouse and key events: what the player
// does reaches the controller as field edits and action ids.
#include "fixtures.h"
#include "scene_input.h"
#include "screen_harness.h"

#include "l10n/app_localizations.h"
#include "view/build.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenrith;

namespace {

// The catalogue is built on the first call and kept for the whole run, so the returned reference
// stays valid. The locale is fixed to English because the tests find links by their English
// labels, such as "link:Create an account"; with the system's locale those lookups would depend on
// the machine.
const AppLocalizations& texts()
{
    static const auto catalogue = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    return *catalogue;
}

// Drops the arguments and keeps the order of sending. The harness goes on collecting across
// rebuilds, so an expected list names the earlier ids again, not just the newest.
QStringList actionIds(const ScreenHarness& screen)
{
    QStringList ids;
    for (const auto& action : screen.actions()) {
        ids.append(action.id);
    }
    return ids;
}

} // namespace

// The test plays the controller: it changes its own copy of the snapshot, and the screen learns of
// it at the next show().
TEST(ScreenInteraction, LoginFormTypingEnterAndModeSwitch)
{
    ScreenHarness screen;
    ScreenSnapshot state = screenFixture(QStringLiteral("02-login-empty")).snapshot;
    screen.show(view::build(state, texts()));

    // The e-mail field has the focus from the start.
    screen.type(QStringLiteral("ada@example.net"));
    // Stops here when nothing was recorded, since last() must not be called on an empty list.
    ASSERT_FALSE(screen.edits().isEmpty());
    // An edit carries the field's name and its whole text, not the single key that was pressed.
    EXPECT_EQ(screen.edits().last(), std::pair(QStringLiteral("email"), QStringLiteral("ada@example.net")));

    QTest::keyClick(&screen.window(), Qt::Key_Tab);
    screen.type(QStringLiteral("hunter22hunter"));
    EXPECT_EQ(screen.edits().last(), std::pair(QStringLiteral("password"), QStringLiteral("hunter22hunter")));

    // Enter in the password field submits; the controller answers with a
    // rebuild holding what was typed, and the fields keep it.
    QTest::keyClick(&screen.window(), Qt::Key_Return);
    EXPECT_EQ(actionIds(screen), QStringList{QStringLiteral("submit")});
    state.email = QStringLiteral("ada@example.net");
    state.password = QStringLiteral("hunter22hunter");
    state.busy = true;
    screen.show(view::build(state, texts()));

    // While busy neither Enter nor the link do anything.
    QTest::keyClick(&screen.window(), Qt::Key_Return);
    // The link has to be found even while busy: it stays on the screen, and what is checked is
    // that a press on it has no effect.
    QQuickItem* link = screen.find(QStringLiteral("link:Create an account"));
    ASSERT_NE(link, nullptr);
    screen.click(link);
    // Still the one "submit" from before: neither the second Enter nor the click on the link added
    // an id.
    EXPECT_EQ(actionIds(screen), QStringList{QStringLiteral("submit")});

    state.busy = false;
    screen.show(view::build(state, texts()));
    screen.click(screen.find(QStringLiteral("link:Create an account")));
    EXPECT_EQ(actionIds(screen), (QStringList{QStringLiteral("submit"), QStringLiteral("toggleRegistering")}));

    // The main button sends the same submit.
    screen.click(screen.find(QStringLiteral("mainButton")));
    // The last id before this click was "toggleRegistering", so finding "submit" at the end proves
    // that the button sent a new one.
    EXPECT_EQ(actionIds(screen).last(), QStringLiteral("submit"));
}

// The offset is the index of the first post shown and moves by three: 0, 3, 6, then back to 3.
// Each arrow is disabled at its own end, "newer" at the start and "older" at 6.
TEST(ScreenInteraction, NewsCarouselPagesAndOpensPosts)
{
    ScreenHarness screen;
    screen.show(view::build(screenFixture(QStringLiteral("14-ready")).snapshot, texts()));
    QQuickItem* older = screen.find(QStringLiteral("olderPosts"));
    QQuickItem* newer = screen.find(QStringLiteral("newerPosts"));
    QQuickItem* carousel = screen.find(QStringLiteral("newsCarousel"));
    ASSERT_NE(older, nullptr);
    ASSERT_NE(newer, nullptr);
    ASSERT_NE(carousel, nullptr);
    EXPECT_FALSE(newer->isEnabled());

    screen.click(older);
    EXPECT_EQ(carousel->property("offset").toInt(), 3);
    screen.click(older);
    EXPECT_EQ(carousel->property("offset").toInt(), 6);
    EXPECT_FALSE(older->isEnabled());
    screen.click(newer);
    EXPECT_EQ(carousel->property("offset").toInt(), 3);
    // Paging stays within the screen; the controller hears nothing of it. The count of one after
    // the card is clicked relies on this.
    EXPECT_TRUE(screen.actions().isEmpty());

    // Clicking the first card of the page opens the fourth post.
    const QPointF firstCard = carousel->mapToScene(QPointF(40, carousel->height() - 40));
    // The point lies 40 in from the carousel's left edge and 40 up from its bottom, mapped to the
    // scene because mouseClick takes a position in the window.
    QTest::mouseClick(&screen.window(), Qt::LeftButton, Qt::NoModifier, firstCard.toPoint());
    ASSERT_EQ(screen.actions().size(), 1);
    EXPECT_EQ(screen.actions()[0].id, QStringLiteral("openLink"));
    // Posts are numbered from zero, so at offset 3 the first card is post-3, the fourth post.
    EXPECT_EQ(screen.actions()[0].argument.toString(), QStringLiteral("https://play.korvessan.example/devlog/post-3"));

    // A rebuild with fewer posts than the offset returns to the first page.
    ScreenSnapshot fewer = screenFixture(QStringLiteral("14-ready")).snapshot;
    // Two posts have the indexes 0 and 1, so the offset of 3 left from the paging above would lie
    // past the end.
    fewer.news = newsPosts(2);
    screen.show(view::build(fewer, texts()));
    // Reads the item found before the rebuild, so show() must update the carousel in place for
    // this to hold.
    EXPECT_EQ(carousel->property("offset").toInt(), 0);
}

TEST(ScreenInteraction, DisabledControlsIgnorePresses)
{
    ScreenHarness screen;
    screen.show(view::build(screenFixture(QStringLiteral("01-resuming")).snapshot, texts()));
    screen.click(screen.find(QStringLiteral("mainButton")));
    screen.click(screen.find(QStringLiteral("link:Settings")));
    screen.click(screen.find(QStringLiteral("link:Log out")));
    EXPECT_TRUE(screen.actions().isEmpty());

    // The same main button and Settings link on a ready screen do send their ids, so the silence
    // above comes from their being disabled and not from clicks that miss.
    screen.show(view::build(screenFixture(QStringLiteral("14-ready")).snapshot, texts()));
    screen.click(screen.find(QStringLiteral("mainButton")));
    screen.click(screen.find(QStringLiteral("link:Settings")));
    EXPECT_EQ(actionIds(screen), (QStringList{QStringLiteral("play"), QStringLiteral("openSettings")}));
}

TEST(ScreenInteraction, DownloadLimitSendsTheTypedNumberOrZero)
{
    ScreenHarness screen;
    // Takes the newest action, so at least one must have been sent before it is called.
    const auto sent
        = [&] { return std::pair(screen.actions().last().id, screen.actions().last().argument.toString()); };
    const QString id = QStringLiteral("setDownloadLimit");
    const QString box = QStringLiteral("numberCheckBox:") + texts().downloadLimitTitle();

    // Off: the field is dimmed and takes no typing; checking the box sends
    // the number it offers.
    screen.show(view::build(screenFixture(QStringLiteral("18-settings-default-folder")).snapshot, texts()));
    screen.click(screen.find(QStringLiteral("limitField")));
    screen.type(QStringLiteral("9"));
    EXPECT_TRUE(screen.actions().isEmpty());
    screen.click(screen.find(box));
    ASSERT_EQ(screen.actions().size(), 1);
    // The number is the 5 the field offers; the 9 typed while it was dimmed left no trace.
    EXPECT_EQ(sent(), std::pair(id, QStringLiteral("5")));

    // On: a typed number goes on Enter; clearing the box sends no number.
    ScreenSnapshot limited = screenFixture(QStringLiteral("30-settings-download-limit")).snapshot;
    screen.show(view::build(limited, texts()));
    screen.click(screen.find(QStringLiteral("limitField")));
    // Selects the number already in the field, so that the typed one replaces it instead of being
    // added to it.
    QTest::keyClick(&screen.window(), Qt::Key_A, Qt::ControlModifier);
    screen.type(QStringLiteral("0"));
    QTest::keyClick(&screen.window(), Qt::Key_Return);
    // One action from the check box and one from Enter: typing the 0 sent nothing by itself.
    ASSERT_EQ(screen.actions().size(), 2);
    EXPECT_EQ(sent(), std::pair(id, QStringLiteral("0")));
    // Refused: the note says why and the field keeps what was typed.
    limited.settingsNote = texts().downloadLimitInvalid();
    limited.settingsNoteIsError = true;
    // The settings in the snapshot are left as they were and only the note is new, so the 0 found
    // in the field comes from the typing and not from the model.
    screen.show(view::build(limited, texts()));
    EXPECT_EQ(screen.find(QStringLiteral("limitField"))->property("text").toString(), QStringLiteral("0"));
    // Taken: the field follows the model.
    QTest::keyClick(&screen.window(), Qt::Key_A, Qt::ControlModifier);
    // The field isn't clicked again: it must have kept the focus through Enter and the rebuild for
    // these keys to reach it.
    screen.type(QStringLiteral("3.5"));
    QTest::keyClick(&screen.window(), Qt::Key_Return);
    EXPECT_EQ(sent(), std::pair(id, QStringLiteral("3.5")));
    // Now the model itself holds 3.5, as after a limit that was accepted, and the note is gone.
    limited.settings = LauncherSettings(std::nullopt, true, 3.5);
    limited.settingsNote.reset();
    screen.show(view::build(limited, texts()));
    EXPECT_EQ(screen.find(QStringLiteral("limitField"))->property("text").toString(), QStringLiteral("3.5"));
    screen.click(screen.find(box));
    // No number arrives as empty text, which differs from the "0" sent earlier. A null and an
    // empty QString compare equal, so either would pass.
    EXPECT_EQ(sent(), std::pair(id, QString()));
}

TEST(ScreenInteraction, CopyLineCopiesTheInviteCode)
{
    ScreenHarness screen;
    screen.show(view::build(screenFixture(QStringLiteral("14-ready")).snapshot, texts()));
    QQuickItem* copy = screen.find(QStringLiteral("copyButton"));
    ASSERT_NE(copy, nullptr);
    screen.click(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("KRV-7Q4M-2XPA"));
    // The screen fills the clipboard itself, without an action to the controller.
    EXPECT_TRUE(screen.actions().isEmpty());
}

TEST(ScreenInteraction, FocusedButtonsAnswerTheKeyboard)
{
    ScreenHarness screen;
    ScreenSnapshot state = screenFixture(QStringLiteral("02-login-empty")).snapshot;
    state.email = QStringLiteral("ada@example.net");
    state.password = QStringLiteral("hunter22hunter");
    screen.show(view::build(state, texts()));

    // E-mail, password, then the main button: Space presses it.
    QTest::keyClick(&screen.window(), Qt::Key_Tab);
    QTest::keyClick(&screen.window(), Qt::Key_Tab);
    QTest::keyClick(&screen.window(), Qt::Key_Space);
    EXPECT_EQ(actionIds(screen), QStringList{QStringLiteral("submit")});

    // On to the link below it, pressed with Enter.
    QTest::keyClick(&screen.window(), Qt::Key_Tab);
    // Enter goes to the focused link: the new id is "toggleRegistering" and not a second "submit",
    // which Enter in the password field would send.
    QTest::keyClick(&screen.window(), Qt::Key_Return);
    EXPECT_EQ(actionIds(screen), (QStringList{QStringLiteral("submit"), QStringLiteral("toggleRegistering")}));
}

TEST(ScreenInteraction, FieldMenuCopiesAndPastesButNeverCopiesAPassword)
{
    ScreenHarness screen;
    screen.show(view::build(screenFixture(QStringLiteral("02-login-empty")).snapshot, texts()));
    QQuickItem* email = screen.find(QStringLiteral("field:email"));
    QQuickItem* password = screen.find(QStringLiteral("field:password"));
    ASSERT_NE(email, nullptr);
    ASSERT_NE(password, nullptr);
    // Right-clicks in the middle of the field's width, 8 above its bottom edge, then lets the
    // scene settle so that the menu's rows can be found.
    const auto openMenu = [&](QQuickItem* field) {
        const QPointF inside = field->mapToScene(QPointF(field->width() / 2, field->height() - 8));
        QTest::mouseClick(&screen.window(), Qt::RightButton, Qt::NoModifier, inside.toPoint());
        screen.settle();
    };
    // A failed ASSERT_NE returns from this lambda alone; the test body carries on after it.
    const auto choose = [&](const QString& label) {
        QQuickItem* row = screen.find(QStringLiteral("menu:") + label);
        ASSERT_NE(row, nullptr) << label.toStdString();
        screen.click(row);
        EXPECT_EQ(screen.find(QStringLiteral("menu:") + label), nullptr) << "the menu closes on a choice";
    };
    // A known text, so that the check after "Copy" can't pass on something left in the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));

    screen.type(QStringLiteral("ada@example.net"));
    openMenu(email);
    choose(QStringLiteral("Select all"));
    // Each choice closes the menu, so it is opened again. The selection must survive this second
    // right click, or "Copy" would not take the whole address.
    openMenu(email);
    choose(QStringLiteral("Copy"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("ada@example.net"));

    // Pasted into the password field, the text reaches the controller; the
    // hidden text can't be copied back out.
    screen.click(password);
    openMenu(password);
    choose(QStringLiteral("Paste"));
    EXPECT_EQ(screen.edits().last(), std::pair(QStringLiteral("password"), QStringLiteral("ada@example.net")));
    // The clipboard still holds the address just pasted, the same text the password field now has.
    // Without this reset a copy that went through would look like no copy at all.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    openMenu(password);
    choose(QStringLiteral("Select all"));
    openMenu(password);
    QQuickItem* copy = screen.find(QStringLiteral("menu:Copy"));
    ASSERT_NE(copy, nullptr);
    // All the text was selected just before, so the row isn't disabled for want of a selection.
    EXPECT_FALSE(copy->isEnabled());
    // Clicked directly and not with choose(), which expects the menu to close.
    screen.click(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    // Escape closes the menu and leaves the field as it was.
    openMenu(password);
    // Makes sure the menu is open first; otherwise its absence after Escape would prove nothing.
    ASSERT_NE(screen.find(QStringLiteral("menu:Paste")), nullptr);
    QTest::keyClick(&screen.window(), Qt::Key_Escape);
    screen.settle();
    EXPECT_EQ(screen.find(QStringLiteral("menu:Paste")), nullptr);
    EXPECT_TRUE(screen.actions().isEmpty());
}

TEST(ScreenInteraction, ArrowShowsItsHintWhileThePointerRestsOnIt)
{
    ScreenHarness screen;
    screen.show(view::build(screenFixture(QStringLiteral("14-ready")).snapshot, texts()));
    QQuickItem* older = screen.find(QStringLiteral("olderPosts"));
    ASSERT_NE(older, nullptr);
    const QString hint = older->property("hint").toString();
    // The hint's text is what the searches below look for, so an empty one would make them
    // meaningless.
    ASSERT_FALSE(hint.isEmpty());
    QQuickItem* root = screen.window().contentItem();
    // Not on the screen before the pointer arrives, so its appearance later is due to the hover.
    EXPECT_EQ(quenrith::testing::findVisibleWith(root, "text", hint), nullptr);

    QTest::mouseMove(&screen.window(), older->mapToScene(QPointF(older->width() / 2, older->height() / 2)).toPoint());
    screen.settle();
    QQuickItem* shown = quenrith::testing::findVisibleWith(root, "text", hint);
    ASSERT_NE(shown, nullptr);
    // Above the arrow, inside the window.
    const QRectF box = shown->mapRectToScene(QRectF(0, 0, shown->width(), shown->height()));
    // Scene y grows downwards: the hint's bottom edge at or above the arrow's top edge means that
    // the two don't overlap.
    EXPECT_LE(box.bottom(), older->mapToScene(QPointF(0, 0)).y());
    EXPECT_TRUE(QRectF(0, 0, screen.window().width(), screen.window().height()).contains(box));

    // Near the window's top left corner, away from the arrow, so the hint has to go.
    QTest::mouseMove(&screen.window(), QPoint(5, 5));
    screen.settle();
    EXPECT_EQ(quenrith::testing::findVisibleWith(root, "text", hint), nullptr);
}
