#pragma once

#include "view/screen_model.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariant>
#include <QVariantMap>

// What the QML screen talks to: one read-only property holding the whole
// screen (see screen_variant.h), and two ways back: a control's action by id
// and an edit of a text field. The bridge decides nothing; whoever owns it
// connects the two signals to the controller.
namespace quenrith::ui {

class ScreenBridge : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The screen bridge is made by the application")
    Q_PROPERTY(QVariantMap screen READ screen NOTIFY screenChanged)

public:
    explicit ScreenBridge(QObject* parent = nullptr);

    QVariantMap screen() const { return _screen; }
    // Shows a new model: one change notification for the whole screen.
    void show(const view::ScreenModel& model);

    // From QML: a control with this action was used. Disabled controls
    // (empty id) never get here.
    Q_INVOKABLE void act(const QString& id, const QVariant& argument = {});
    // From QML: the player edited the text field named `field`.
    Q_INVOKABLE void edit(const QString& field, const QString& text);

Q_SIGNALS:
    void screenChanged();
    void actionRequested(const QString& id, const QVariant& argument);
    void fieldEdited(const QString& field, const QString& text);

private:
    QVariantMap _screen;
};

} // namespace quenrith::ui
