#pragma once

#include "ui/screen_bridge.h"
#include "ui/screen_window.h"
#include "view/screen_model.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <utility>

// The launcher's real window and QML screen, drawn offscreen at 1280 by 720
// from models the test gives. Records what the screen sends back.
class ScreenHarness {
public:
    struct Action {
        QString id;
        QVariant argument;
    };

    ScreenHarness();

    quenrith::ui::ScreenBridge& bridge() { return _bridge; }
    quenrith::ScreenWindow& window() { return *_window; }

    // Shows the model and waits until the screen has drawn it.
    void show(const quenrith::view::ScreenModel& model);
    // The screen as drawn now.
    QImage grab();
    // Lets timers, animations and input settle for a moment.
    void settle(int milliseconds = 50);

    // The item of the scene with this objectName that is visible, or null.
    QQuickItem* find(const QString& objectName) const;
    // Types the text into the focused item, one key press per character.
    void type(const QString& text);
    // Clicks the middle of the item (scene coordinates, real mouse events).
    void click(QQuickItem* item);

    const QList<Action>& actions() const { return _actions; }
    const QList<std::pair<QString, QString>>& edits() const { return _edits; }

private:
    quenrith::ui::ScreenBridge _bridge;
    std::unique_ptr<quenrith::ScreenWindow> _window;
    QList<Action> _actions;
    QList<std::pair<QString, QString>> _edits;
};
