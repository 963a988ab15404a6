/*
 * Both lookups share one recursive walk and differ only in the predicate they pass; input helpers
 * send events to the window, then run the event loop for 20 ms so handlers can react.
 */
#include "scene_input.h"

#include <QTest>

namespace quenrith::testing {

namespace {

template <typename Match> QQuickItem* findDepthFirst(QQuickItem* item, const Match& match)
{
    // An invisible item hides its whole subtree from the search, even children that would match.
    if (item == nullptr || !item->isVisible()) {
        return nullptr;
    }
    if (match(item)) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findDepthFirst(child, match)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace

QQuickItem* findVisible(QQuickItem* root, const QString& objectName)
{
    return findDepthFirst(root, [&](QQuickItem* item) { return item->objectName() == objectName; });
}

QQuickItem* findVisibleWith(QQuickItem* root, const char* name, const QVariant& value)
{
    return findDepthFirst(root, [&](QQuickItem* item) {
        const QVariant own = item->property(name);
        // An item lacking the property yields an invalid variant, which never counts as a match.
        return own.isValid() && own == value;
    });
}

void clickItem(QQuickWindow& window, QQuickItem* item)
{
    // A 100 by 40 item at scene (30, 20), unscaled, is clicked at (80, 40).
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QTest::qWait(20);
}

void typeText(QQuickWindow& window, const QString& text)
{
    for (const QChar c : text) {
        QTest::keyClick(&window, c.toLatin1());
    }
    QTest::qWait(20);
}

} // namespace quenrith::testing
