/*
 * Stores each new model as a variant map before announcing it, so that bindings re-read the new
 * screen, and passes QML's actions and edits on as signals.
 */
#include "ui/screen_bridge.h"

#include "ui/screen_variant.h"

namespace quenrith::ui {

ScreenBridge::ScreenBridge(QObject* parent)
    : QObject(parent)
{
}

void ScreenBridge::show(const view::ScreenModel& model)
{
    _screen = toVariant(model);
    Q_EMIT screenChanged();
}

void ScreenBridge::act(const QString& id, const QVariant& argument)
{
    if (id.isEmpty()) {
        return;
    }
    Q_EMIT actionRequested(id, argument);
}

void ScreenBridge::edit(const QString& field, const QString& text)
{
    Q_EMIT fieldEdited(field, text);
}

} // namespace quenrith::ui
