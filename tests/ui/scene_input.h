#pragma once

#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QVariant>

// Finding items of a drawn QML scene and driving them as a player does, with
// real mouse and key events sent to the window.
namespace quenrith::testing {

// The first visible item under root (depth first) with this objectName, or
// null.
QQuickItem* findVisible(QQuickItem* root, const QString& objectName);
// The first visible item under root whose property `name` equals value, or
// null (e.g. a button by its "label").
QQuickItem* findVisibleWith(QQuickItem* root, const char* name, const QVariant& value);

// Clicks the middle of the item with the left button.
void clickItem(QQuickWindow& window, QQuickItem* item);
// Types the text into the focused item, one key press per character.
void typeText(QQuickWindow& window, const QString& text);

} // namespace quenrith::testing
