/*
 * Passes QML's paging questions on to the functions in view and keeps no state, so the caller
 * hands in its offset and post count on each call.
 */
#include "ui/news_paging_object.h"

#include "view/news_paging.h"

namespace quenrith::ui {

int NewsPagingObject::slotCount() const
{
    return view::newsSlots;
}

bool NewsPagingObject::hasPages(int count) const
{
    return view::newsHasPages(count);
}

bool NewsPagingObject::canPageNewer(int offset) const
{
    return view::canPageNewer(offset);
}

bool NewsPagingObject::canPageOlder(int offset, int count) const
{
    return view::canPageOlder(offset, count);
}

int NewsPagingObject::page(int offset, int by, int count) const
{
    // The new offset is only returned; the carousel has to store it itself.
    return view::pageNews(offset, by, count);
}

int NewsPagingObject::offsetForPosts(int offset, int count) const
{
    return view::newsOffsetForPosts(offset, count);
}

int NewsPagingObject::pageIndex(int offset) const
{
    return view::newsPageIndex(offset);
}

} // namespace quenrith::ui
