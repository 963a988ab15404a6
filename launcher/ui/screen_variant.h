#pragma once

#include "view/screen_model.h"

#include <QVariantMap>

// The screen model as the QVariant tree QML reads: maps and lists of plain
// values. Every block carries "kind" ("heading", "note", "textLine",
// "field", "mainButton", "secondaryButton", "quietLink", "promptLink",
// "copyLine", "checkBox", "progress"); an action is {id, argument} with an
// empty id for a disabled control; absent parts are null; an indeterminate
// progress fraction is -1; colours are role names; a news picture is the
// token of devlog_image_provider.h (empty for none).
namespace quenrith::ui {

QVariantMap toVariant(const view::ScreenModel& model);

} // namespace quenrith::ui
