/*
 * Index arithmetic for showing posts newsSlots at a time, where an offset is the index of the
 * first post shown and 0 is the newest.
 */
#include "view/news_paging.h"

#include <algorithm>

namespace quenrith::view {

int newsShown(int offset, int count)
{
    return std::clamp(count - offset, 0, newsSlots);
}

bool newsHasPages(int count)
{
    return count > newsSlots;
}

bool canPageNewer(int offset)
{
    return offset >= 1;
}

bool canPageOlder(int offset, int count)
{
    return offset + newsShown(offset, count) < count;
}

// With n for newsSlots, 2n + 1 posts give a lastPage of 2n, so paging older from there stays at
// 2n, and paging newer from 0 stays at 0.
int pageNews(int offset, int by, int count)
{
    // Division truncates toward zero, so no posts give a last page at 0.
    const int lastPage = ((count - 1) / newsSlots) * newsSlots;
    return std::clamp(offset + newsSlots * by, 0, lastPage);
}

int newsOffsetForPosts(int offset, int count)
{
    return offset >= count ? 0 : offset;
}

int newsPageIndex(int offset)
{
    return offset / newsSlots;
}

QString newsPageLabel(const AppLocalizations& texts, int offset, int count)
{
    return texts.newsPage(offset + 1, offset + newsShown(offset, count), count);
}

} // namespace quenrith::view
