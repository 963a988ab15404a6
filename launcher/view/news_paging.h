#pragma once

#include "l10n/app_localizations.h"

#include <QString>

// The news carousel's paging. The carousel keeps one integer, the offset of
// the first post it shows; it starts at 0 and only these functions move it,
// so it is always a multiple of newsSlots.
namespace quenrith::view {

// Cards side by side; also the step of one page.
inline constexpr int newsSlots = 3;

// How many posts show from offset on: at most newsSlots, none past the end.
int newsShown(int offset, int count);

// The page label and the arrows are drawn only with more than one page's
// worth of posts.
bool newsHasPages(int count);

// The newer-posts arrow (left) pages by -1, the older-posts arrow by +1.
bool canPageNewer(int offset);
bool canPageOlder(int offset, int count);

// The offset after paging by `by` pages, kept between 0 and the start of the
// last page.
int pageNews(int offset, int by, int count);

// The offset kept when the carousel is given a new list of posts: back to 0
// when it would show nothing, else unchanged.
int newsOffsetForPosts(int offset, int count);

// Index into NewsCarousel::pageLabels for an offset.
int newsPageIndex(int offset);

// "4-6 of 7": the label of the page starting at offset.
QString newsPageLabel(const AppLocalizations& texts, int offset, int count);

} // namespace quenrith::view
