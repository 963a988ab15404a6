// The screen as a keyboard player meets it, driven with real key events: the
// focus ring, the Tab order, where the focus goes after a failure, Escape,
// and the settings kept in view at the smallest window. And the walk over
// the item tree that every control is named for assistive tools.
#include "fixtures.h"
#include "scene_input.h"
#include "screen_harness.h"

#include "l10n/app_localizations.h"
#include "view/build.h"

#include <QAccessible>
#include <QDir>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace quenrith;

namespace {

const AppLocalizations& texts()
{
    static const auto catalogue = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    return *catalogue;
}

QString screenshotFolder()
{
    const QString folder = qEnvironmentVariableIsSet("QUENRITH_SCREENSHOTS")
        ? qEnvironmentVariable("QUENRITH_SCREENSHOTS")
        : QStringLiteral(QUENRITH_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    return folder;
}

QRectF sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The item or one of its ancestors has this objectName.
bool isInside(const QQuickItem* item, const QString& objectName)
{
    for (; item != nullptr; item = item->parentItem()) {
        if (item->objectName() == objectName) {
            return true;
        }
    }
    return false;
}

// A control made from the Pressable block (buttons, links, check boxes, the
// copy button, arrows and news cards).
bool isPressable(const QQuickItem* item)
{
    for (const QMetaObject* type = item->metaObject(); type != nullptr; type = type->superClass()) {
        if (QLatin1String(type->className()).startsWith(QLatin1String("Pressable_QMLTYPE"))) {
            return true;
        }
    }
    return false;
}

bool isTextField(const QQuickItem* item)
{
    return item->inherits("QQuickTextInput")
        || (item->inherits("QQuickTextEdit") && !item->property("readOnly").toBool());
}

void collectControls(QQuickItem* item, QList<QQuickItem*>& controls)
{
    if (!item->isVisible()) {
        return;
    }
    if (isPressable(item) || isTextField(item) || item->activeFocusOnTab()) {
        controls.append(item);
    }
    for (QQuickItem* child : item->childItems()) {
        collectControls(child, controls);
    }
}

QQuickItem* focused(ScreenHarness& screen)
{
    return screen.window().activeFocusItem();
}

QQuickItem* ringOf(QQuickItem* control)
{
    for (QQuickItem* child : control->childItems()) {
        if (child->objectName() == QLatin1String("focusRing")) {
            return child;
        }
    }
    return nullptr;
}

} // namespace

// Every control of every fixture has an accessible name and a role that says
// what it is; a control the tree walk finds without them is invisible to a
// screen reader.
TEST(ScreenKeyboard, EveryControlHasAnAccessibleNameAndRole)
{
    ScreenHarness screen;
    qsizetype walked = 0;
    for (const ScreenFixture& fixture : screenFixtures()) {
        SCOPED_TRACE(fixture.name.toStdString());
        screen.show(view::build(fixture.snapshot, texts()));
        QList<QQuickItem*> controls;
        collectControls(screen.window().contentItem(), controls);
        walked += controls.size();
        for (QQuickItem* control : std::as_const(controls)) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
            ASSERT_NE(accessible, nullptr) << control->metaObject()->className();
            const QString name = accessible->text(QAccessible::Name);
            const QAccessible::Role role = accessible->role();
            EXPECT_FALSE(name.trimmed().isEmpty())
                << control->metaObject()->className() << " " << control->objectName().toStdString();
            EXPECT_TRUE(
                role == QAccessible::Button || role == QAccessible::CheckBox || role == QAccessible::EditableText)
                << control->metaObject()->className() << " " << name.toStdString() << " role " << role;
        }
    }
    EXPECT_GT(walked, 100) << "the walk found the controls";
}

// Tab goes through the stage's view first, then what is pinned below it,
// then the news; the ring shows on the control Tab reached, and not on one
// pressed with the pointer.
TEST(ScreenKeyboard, TabOrderAndFocusRing)
{
    ScreenHarness screen;
    screen.show(view::build(screenFixture(QStringLiteral("14-ready")).snapshot, texts()));
    QList<QQuickItem*> order;
    for (int i = 0; i < 12; ++i) {
        QTest::keyClick(&screen.window(), Qt::Key_Tab);
        QQuickItem* now = focused(screen);
        ASSERT_NE(now, nullptr);
        if (order.contains(now)) {
            break; // round the whole screen
        }
        order.append(now);
    }
    ASSERT_GE(order.size(), 5);
    // Play, the copy button, Settings and Log out, then the news.
    EXPECT_EQ(order[0]->objectName(), QStringLiteral("mainButton"));
    qsizetype lastInPanel = -1;
    qsizetype firstInNews = order.size();
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (isInside(order[i], QStringLiteral("sidePanel"))) {
            lastInPanel = i;
        } else if (isInside(order[i], QStringLiteral("newsCarousel")) && firstInNews == order.size()) {
            firstInNews = i;
        }
    }
    EXPECT_EQ(lastInPanel, 3);
    EXPECT_EQ(firstInNews, 4);

    // The ring of the Play button, in the accent colour, around it.
    while (focused(screen) != order[0]) {
        QTest::keyClick(&screen.window(), Qt::Key_Tab);
    }
    QQuickItem* ring = ringOf(order[0]);
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->isVisible());
    const QImage image = screen.grab();
    const QRectF around = sceneRect(ring);
    const QColor edge = image.pixelColor(QPoint(int(around.center().x()), int(std::round(around.top())) + 1));
    const QColor accent(0xF4, 0xB2, 0x47);
    EXPECT_LE(std::abs(edge.red() - accent.red()) + std::abs(edge.green() - accent.green())
            + std::abs(edge.blue() - accent.blue()),
        24)
        << edge.name().toStdString();

    // A press with the pointer moves the focus without a ring.
    QQuickItem* settings = screen.find(QStringLiteral("link:Settings"));
    ASSERT_NE(settings, nullptr);
    screen.click(settings);
    EXPECT_EQ(focused(screen), settings);
    EXPECT_FALSE(ringOf(settings)->isVisible());
    EXPECT_FALSE(ring->isVisible());
}

// After a wrong password the focus is in the password field, its text
// selected so that typing replaces it; the e-mail field keeps its border.
TEST(ScreenKeyboard, WrongPasswordPutsTheFocusInThePassword)
{
    ScreenHarness screen;
    ScreenSnapshot state = screenFixture(QStringLiteral("03-login-typed")).snapshot;
    screen.show(view::build(state, texts()));
    QQuickItem* button = screen.find(QStringLiteral("mainButton"));
    ASSERT_NE(button, nullptr);
    screen.click(button);
    state.busy = true;
    screen.show(view::build(state, texts()));
    state.busy = false;
    state.authFailure = AuthFailure::invalidCredentials;
    screen.show(view::build(state, texts()));

    QQuickItem* now = focused(screen);
    ASSERT_NE(now, nullptr);
    EXPECT_TRUE(isInside(now, QStringLiteral("field:password")));
    EXPECT_EQ(now->property("selectedText").toString().size(), state.password.size());
    screen.type(QStringLiteral("x"));
    EXPECT_EQ(screen.edits().last(), std::pair(QStringLiteral("password"), QStringLiteral("x")));
}

// At the smallest window, with a folder of the player's and a note: "Back"
// stays in view, each control Tab reaches is scrolled into view, the cue at
// the foot says there is more until the end, and Escape goes back. Drawn at
// both sizes for people to look at.
TEST(ScreenKeyboard, SettingsFitWithBackInViewAndEscape)
{
    ScreenHarness screen;
    const ScreenFixture fixture = screenFixture(QStringLiteral("19-settings-custom-folder-error"));
    for (const QSize size : {QSize(1280, 720), QSize(1024, 640)}) {
        SCOPED_TRACE(size.width());
        screen.window().resize(size);
        screen.show(view::build(fixture.snapshot, texts()));
        const QRectF window(QPointF(0, 0), QSizeF(size));
        QQuickItem* back = screen.find(QStringLiteral("mainButton"));
        QQuickItem* scroll = screen.find(QStringLiteral("viewScroll"));
        ASSERT_TRUE(back && scroll);
        EXPECT_EQ(back->property("label").toString(), QStringLiteral("Back"));
        EXPECT_TRUE(window.contains(sceneRect(back)));
        EXPECT_LE(sceneRect(scroll).bottom(), sceneRect(back).top());

        const bool overflows = scroll->property("contentHeight").toReal() > scroll->height();
        QQuickItem* cue = screen.find(QStringLiteral("moreBelow"));
        EXPECT_EQ(cue != nullptr, overflows);

        // Through every control of the view: each one in sight when focused.
        QList<QQuickItem*> seen;
        for (int i = 0; i < 20; ++i) {
            QTest::keyClick(&screen.window(), Qt::Key_Tab);
            screen.settle(10);
            QQuickItem* now = focused(screen);
            ASSERT_NE(now, nullptr);
            if (seen.contains(now)) {
                break;
            }
            seen.append(now);
            if (isInside(now, QStringLiteral("viewScroll"))) {
                const QRectF shown = sceneRect(scroll);
                const QRectF item = sceneRect(now);
                EXPECT_GE(item.top(), shown.top() - 0.5) << now->objectName().toStdString();
                EXPECT_LE(item.bottom(), shown.bottom() + 0.5) << now->objectName().toStdString();
            }
        }
        EXPECT_TRUE(seen.contains(back));
        // With the focus ring on the last control Tab reached.
        EXPECT_TRUE(screen.grab().save(
            screenshotFolder() + QStringLiteral("/settings-keyboard-%1x%2.png").arg(size.width()).arg(size.height())));
        if (overflows) {
            // At the end of the view, the cue is gone.
            scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
            screen.settle(10);
            EXPECT_EQ(screen.find(QStringLiteral("moreBelow")), nullptr);
        }
        QTest::keyClick(&screen.window(), Qt::Key_Escape);
        ASSERT_FALSE(screen.actions().isEmpty());
        EXPECT_EQ(screen.actions().last().id, QStringLiteral("back"));
        scroll->setProperty("contentY", 0);
    }
    screen.window().resize(1280, 720);

    // Busy: Back is held back, and so is Escape.
    ScreenSnapshot busy = fixture.snapshot;
    busy.busy = true;
    screen.show(view::build(busy, texts()));
    const auto before = screen.actions().size();
    QTest::keyClick(&screen.window(), Qt::Key_Escape);
    EXPECT_EQ(screen.actions().size(), before);
}
