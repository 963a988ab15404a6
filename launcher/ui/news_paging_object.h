#pragma once

#include <QObject>
#include <QQmlEngine>

// The news carousel's paging arithmetic for QML (see view/news_paging.h):
// the carousel keeps its offset, these functions move it.
namespace quenrith::ui {

class NewsPagingObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(NewsPaging)
    QML_SINGLETON
    Q_PROPERTY(int slotCount READ slotCount CONSTANT)

public:
    using QObject::QObject;

    int slotCount() const;
    Q_INVOKABLE bool hasPages(int count) const;
    Q_INVOKABLE bool canPageNewer(int offset) const;
    Q_INVOKABLE bool canPageOlder(int offset, int count) const;
    Q_INVOKABLE int page(int offset, int by, int count) const;
    Q_INVOKABLE int offsetForPosts(int offset, int count) const;
    Q_INVOKABLE int pageIndex(int offset) const;
};

} // namespace quenrith::ui
