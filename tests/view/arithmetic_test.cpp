/*
 * Checks the pure calculations the views rely on, with plain numbers in and out and no screen or
 * clock. Paging is driven by one offset, the index of the first post shown, which the functions
 * take and return and the caller keeps. The copy hint works the same way: state and time go in,
 * the next state comes out.
 */
#include "l10n/app_localizations.h"
#include "view/copy_line.h"
#include "view/news_paging.h"
#include "view/views.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <memory>

// The small sums behind the views: megabytes, the news carousel's pages and
// the copy line's "copied" hint.
namespace quenrith::view {
namespace {

using std::chrono::milliseconds;

// 500,000 bytes giving 1 rules out rounding halves to even, which would give 0, and -1,500,000
// giving -2 rules out adding a half and rounding down. For INT64_MAX, adding half a megabyte
// before dividing would overflow.
TEST(Megabytes, RoundsHalvesAwayFromZero)
{
    const std::pair<std::int64_t, std::int64_t> rows[] = {
        {0, 0},
        {499'999, 0},
        {500'000, 1},
        {1'500'000, 2},
        {2'499'999, 2},
        {3'500'000, 4},
        {-1'500'000, -2},
        {-1'499'999, -1},
        // Beyond what a double holds exactly.
        {9'007'199'254'740'993, 9'007'199'255},
        {INT64_MAX, 9'223'372'036'855},
    };
    // The trailing underscore keeps the expected value from hiding the function called in the
    // loop.
    for (const auto& [bytes, megabytes_] : rows) {
        EXPECT_EQ(megabytes(bytes), megabytes_) << bytes;
    }
}

TEST(NewsPaging, SevenPostsMakeThreePages)
{
    const auto texts = lookupAppLocalizations(QLocale(QStringLiteral("en")));
    const int count = 7;
    EXPECT_TRUE(newsHasPages(count));

    // Pages start at multiples of three, here 0, 3 and 6, and labels count from one: offset 3
    // shows posts 4 to 6.
    int offset = 0;
    EXPECT_FALSE(canPageNewer(offset));
    EXPECT_TRUE(canPageOlder(offset, count));
    EXPECT_EQ(newsPageLabel(*texts, offset, count), "1-3 of 7");

    offset = pageNews(offset, +1, count);
    EXPECT_EQ(offset, 3);
    EXPECT_EQ(newsPageLabel(*texts, offset, count), "4-6 of 7");
    EXPECT_TRUE(canPageNewer(offset));
    EXPECT_TRUE(canPageOlder(offset, count));

    offset = pageNews(offset, +1, count);
    EXPECT_EQ(offset, 6);
    EXPECT_EQ(newsShown(offset, count), 1); // one card, two empty slots
    EXPECT_EQ(newsPageLabel(*texts, offset, count), "7-7 of 7");
    EXPECT_EQ(newsPageIndex(offset), 2);
    EXPECT_FALSE(canPageOlder(offset, count));

    EXPECT_EQ(pageNews(offset, +1, count), 6); // clamped at the last page
    EXPECT_EQ(pageNews(3, -1, count), 0);
    EXPECT_EQ(pageNews(0, -1, count), 0);
}

TEST(NewsPaging, FewPostsHaveOnePage)
{
    for (const int count : {0, 1, 3}) {
        EXPECT_FALSE(newsHasPages(count)) << count;
        EXPECT_FALSE(canPageOlder(0, count)) << count;
        EXPECT_EQ(pageNews(0, +1, count), 0) << count;
    }
    EXPECT_EQ(newsShown(0, 2), 2);
    EXPECT_TRUE(newsHasPages(4));
    EXPECT_EQ(pageNews(0, +1, 6), 3);
    // Six posts fill two pages exactly, so the last offset is 3 and a jump of five pages stops
    // there, not on an empty third page.
    EXPECT_EQ(pageNews(0, +5, 6), 3);
}

TEST(NewsPaging, ANewListKeepsTheOffsetOnlyWhileItShowsSomething)
{
    // Offset 6 needs at least seven posts. With fewer the carousel returns to the first page, not
    // to the nearest one that still has posts.
    EXPECT_EQ(newsOffsetForPosts(6, 5), 0);
    EXPECT_EQ(newsOffsetForPosts(6, 6), 0);
    EXPECT_EQ(newsOffsetForPosts(6, 7), 6);
    EXPECT_EQ(newsOffsetForPosts(3, 9), 3);
    EXPECT_EQ(newsOffsetForPosts(0, 0), 0);
}

TEST(CopyLine, HintLastsTwoSecondsFromTheLatestCopy)
{
    CopyLineState state;
    EXPECT_FALSE(state.copied);

    state = afterCopy(state, milliseconds(10'000));
    EXPECT_TRUE(state.copied);
    EXPECT_EQ(state.resetAt, milliseconds(12'000));

    // A second copy within the two seconds replaces the pending timer.
    state = afterCopy(state, milliseconds(11'500));
    EXPECT_EQ(state.resetAt, milliseconds(13'500));
    // The first copy's timer comes due at 12,000, before the new resetAt of 13,500, so it must
    // leave the mark on. At exactly 13,500 the line resets.
    state = afterResetTimer(state, milliseconds(12'000));
    EXPECT_TRUE(state.copied);

    state = afterResetTimer(state, milliseconds(13'500));
    EXPECT_EQ(state, CopyLineState{});

    // A late timer of a line already reset changes nothing.
    EXPECT_EQ(afterResetTimer(state, milliseconds(13'500)), CopyLineState{});
}

} // namespace
} // namespace quenrith::view
