#include "screen_harness.h"

#include "ui/fonts.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

namespace {

void loadFontsOnce()
{
    static const bool loaded = [] {
        quenrith::loadLauncherFonts();
        return true;
    }();
    (void)loaded;
}

QQuickItem* findVisible(QQuickItem* item, const QString& name)
{
    if (item == nullptr || !item->isVisible()) {
        return nullptr;
    }
    if (item->objectName() == name) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findVisible(child, name)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

ScreenHarness::ScreenHarness()
{
    loadFontsOnce();
    QObject::connect(
        &_bridge, &quenrith::ui::ScreenBridge::actionRequested, [this](const QString& id, const QVariant& argument) {
            _actions.append({id, argument});
        });
    QObject::connect(
        &_bridge, &quenrith::ui::ScreenBridge::fieldEdited, [this](const QString& field, const QString& text) {
            _edits.append({field, text});
        });
    _window = std::make_unique<quenrith::ScreenWindow>(_bridge);
    const bool loaded = _window->load();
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
    return findVisible(_window->contentItem(), objectName);
}

void ScreenHarness::click(QQuickItem* item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(_window.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    settle(20);
}

void ScreenHarness::type(const QString& text)
{
    for (const QChar c : text) {
        QTest::keyClick(_window.get(), c.toLatin1());
    }
    settle(20);
}
