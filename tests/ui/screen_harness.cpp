/*
 * Construction wires the bridge's signals to the recording lists, then loads and shows the window;
 * afterwards models go in through the bridge, and lookups and input go through the scene helpers.
 */
#include "screen_harness.h"

#include "scene_input.h"
#include "ui/fonts.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

void loadFontsOnce()
{
    // The static's initializer runs once per process, so later harnesses reuse the loaded fonts.
    static const bool loaded = [] {
        quenrith::loadLauncherFonts();
        return true;
    }();
    (void)loaded;
}

} // namespace

ScreenHarness::ScreenHarness()
{
    loadFontsOnce();
    // Connected before the window loads, so anything the screen emits while loading is recorded
    // too.
    QObject::connect(
        &_bridge, &quenrith::ui::ScreenBridge::actionRequested, [this](const QString& id, const QVariant& argument) {
            _actions.append({id, argument});
        });
    QObject::connect(
        &_bridge, &quenrith::ui::ScreenBridge::fieldEdited, [this](const QString& field, const QString& text) {
            _edits.append({field, text});
        });
    // Declared after the bridge, the window is destroyed before it.
    _window = std::make_unique<quenrith::ScreenWindow>(_bridge);
    const bool loaded = _window->load();
    // These failures are non-fatal: a constructor can't use ASSERT macros, so setup carries on
    // after a failed load.
    for (const QQmlError& error : _window->errors()) {
        ADD_FAILURE() << error.toString().toStdString();
    }
    EXPECT_TRUE(loaded);
    _window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(_window.get()));
}

void ScreenHarness::show(const quenrith::view::ScreenModel& model)
{
    _bridge.show(model);
    settle();
}

QImage ScreenHarness::grab()
{
    return _window->grabWindow();
}

void ScreenHarness::settle(int milliseconds)
{
    QTest::qWait(milliseconds);
}

QQuickItem* ScreenHarness::find(const QString& objectName) const
{
    return quenrith::testing::findVisible(_window->contentItem(), objectName);
}

void ScreenHarness::click(QQuickItem* item)
{
    quenrith::testing::clickItem(*_window, item);
}

void ScreenHarness::type(const QString& text)
{
    quenrith::testing::typeText(*_window, text);
}
