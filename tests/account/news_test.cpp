/*
 * Checks parseNews on hand-written feeds and fetchNews against a scripted HTTP server. Each
 * PostCase row puts one post in a feed and states whether it is kept and with which fields; the
 * ParseNews tests cover order, the limit of nine and feeds of the wrong shape. The fetch tests
 * drive the coroutine with runTask and expect the failures tried here to come back as an empty
 * list, not as an exception.
 */
#include "account/news.h"

#include "support/http_client.h"
#include "support/run_task.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QStringList>

#include <optional>
#include <ostream>
#include <string>

using namespace std::chrono_literals;
using namespace quenrith;
using quenrith::testing::runTask;
using quenrith::testing::ScriptedReply;
using quenrith::testing::ScriptedServer;

namespace {

const QUrl base("https://play.korvessan.example/");

// The posts are raw JSON texts joined without a check, so a test can slip in entries that are not
// valid posts.
QString feedOf(const QStringList& posts)
{
    return QStringLiteral("{\"posts\":[") + posts.join(u',') + QStringLiteral("]}");
}

QString validPost(const QString& slug)
{
    return QStringLiteral(R"({"slug":"%1","title":"Post %1"})").arg(slug);
}

// Reads each slug back from the last segment of the post's link, so devlog/p1 gives "p1".
QStringList slugsOf(const QList<NewsPost>& posts)
{
    QStringList slugs;
    for (const NewsPost& post : posts) {
        slugs.append(post.link.path().section(u'/', -1));
    }
    return slugs;
}

// One post object and what it becomes: dropped (kept == false), or a post
// with these fields; picture is a path under the base, or null for none.
struct PostCase {
    const char* name;
    const char* json;
    bool kept;
    // With these defaults a row for a dropped post can stop after kept, and a row for a kept post
    // names only the fields it expects to be filled.
    const char* title = "";
    const char* milestone = "";
    const char* date = "";
    const char* picture = nullptr;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const PostCase& c, std::ostream* out)
{
    *out << c.name;
}

class NewsPostRules : public ::testing::TestWithParam<PostCase> { };

} // namespace

TEST_P(NewsPostRules, KeepsCheckedFieldsAndDropsBadPosts)
{
    const PostCase& c = GetParam();
    const QList<NewsPost> posts = parseNews(feedOf({QString::fromUtf8(c.json)}), base);
    if (!c.kept) {
        EXPECT_TRUE(posts.isEmpty());
        return;
    }
    ASSERT_EQ(posts.size(), 1);
    const NewsPost& post = posts[0];
    EXPECT_EQ(post.title, QString::fromUtf8(c.title));
    EXPECT_EQ(post.milestone, QString::fromUtf8(c.milestone));
    EXPECT_EQ(post.date, QString::fromUtf8(c.date));
    // The row gives a relative path, resolved here against the same base that parseNews received;
    // no path means that the post must have no picture at all.
    EXPECT_EQ(post.pictureUri, c.picture ? std::optional(base.resolved(QUrl(c.picture))) : std::nullopt);
}

// These strings sit on both sides of a limit: a slug may have 41 characters and a title 80, and
// one more drops the post.
const std::string slug41(41, 'a');
const std::string slug42(42, 'a');
const std::string title80 = std::string(80, 't');
const std::string title81 = std::string(81, 't');
// 40 characters outside the basic plane: 80 UTF-16 code units.
std::string repeated(const char* piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}
const std::string emoji40 = repeated("\xf0\x9f\x90\x89", 40);
// Only 41 characters, but 82 UTF-16 code units. This post is dropped while the one with 40 is
// kept, which shows that the title limit counts code units, not characters or UTF-8 bytes.
const std::string emoji41 = repeated("\xf0\x9f\x90\x89", 41);

// The rows below keep only the c_str() pointers of these texts, so the strings must live at
// namespace scope and stay unchanged until the tests have run.
const std::string slug41Post = R"({"slug":")" + slug41 + R"(","title":"T"})";
const std::string slug42Post = R"({"slug":")" + slug42 + R"(","title":"T"})";
const std::string title80Post = R"({"slug":"a","title":")" + title80 + R"("})";
const std::string title81Post = R"({"slug":"a","title":")" + title81 + R"("})";
const std::string emoji40Post = R"({"slug":"a","title":")" + emoji40 + R"("})";
const std::string emoji41Post = R"({"slug":"a","title":")" + emoji41 + R"("})";

// A bad slug or title drops the whole post, while a bad milestone, date or picture flag only
// leaves that field empty. The flags must be real JSON booleans: "small":"true" still gives the
// ordinary picture, and small without picture gives none. Dates are checked for shape alone, so
// 2024-13-45 stays, but 2024-1-05, digits outside ASCII and a final line break do not pass. Titles
// are not trimmed: two spaces are a valid title.
INSTANTIATE_TEST_SUITE_P(Cases, NewsPostRules,
    ::testing::Values(
        PostCase{"AllFields",
            R"({"slug":"patch-1-2","title":"Patch 1.2","milestone":"Alpha 3","date":"2024-01-05","picture":true})",
            true, "Patch 1.2", "Alpha 3", "2024-01-05", "devlog/patch-1-2.webp"},
        PostCase{"SmallPicture", R"({"slug":"p","title":"T","picture":true,"small":true})", true, "T", "", "",
            "devlog/p-small.webp"},
        PostCase{"PictureAsText", R"({"slug":"p","title":"T","picture":"true","small":true})", true, "T"},
        PostCase{"SmallWithoutPicture", R"({"slug":"p","title":"T","picture":false,"small":true})", true, "T"},
        PostCase{"SmallAsText", R"({"slug":"p","title":"T","picture":true,"small":"true"})", true, "T", "", "",
            "devlog/p.webp"},
        PostCase{"SlugCapital", R"({"slug":"Hello","title":"T"})", false},
        PostCase{"SlugLeadingHyphen", R"({"slug":"-hello","title":"T"})", false},
        PostCase{"SlugTrailingHyphen", R"({"slug":"hello-","title":"T"})", true, "T"},
        PostCase{"Slug41", slug41Post.c_str(), true, "T"}, PostCase{"Slug42", slug42Post.c_str(), false},
        PostCase{"SlugEmpty", R"({"slug":"","title":"T"})", false},
        PostCase{"SlugFinalLineBreak", R"({"slug":"hello\n","title":"T"})", false},
        PostCase{"SlugPath", R"({"slug":"../admin","title":"T"})", false},
        PostCase{"SlugQuery", R"({"slug":"a?b=1","title":"T"})", false},
        PostCase{"SlugNonAscii", R"({"slug":"caf\u00e9","title":"T"})", false},
        PostCase{"SlugNumber", R"({"slug":12,"title":"T"})", false}, PostCase{"SlugMissing", R"({"title":"T"})", false},
        PostCase{"Title80", title80Post.c_str(), true, title80.c_str()},
        PostCase{"Title81", title81Post.c_str(), false},
        PostCase{"Title80CodeUnits", emoji40Post.c_str(), true, emoji40.c_str()},
        PostCase{"Title82CodeUnits", emoji41Post.c_str(), false},
        PostCase{"TitleEmpty", R"({"slug":"a","title":""})", false},
        PostCase{"TitleSpacesKept", R"({"slug":"a","title":"  "})", true, "  "},
        PostCase{"TitleNumber", R"({"slug":"a","title":5})", false}, PostCase{"TitleMissing", R"({"slug":"a"})", false},
        PostCase{"Milestone12", R"({"slug":"a","title":"T","milestone":"123456789012"})", true, "T", "123456789012"},
        PostCase{"Milestone13", R"({"slug":"a","title":"T","milestone":"1234567890123"})", true, "T"},
        PostCase{"MilestoneNumber", R"({"slug":"a","title":"T","milestone":3})", true, "T"},
        PostCase{"DateShortMonth", R"({"slug":"a","title":"T","date":"2024-1-05"})", true, "T"},
        PostCase{"DateDayFirst", R"({"slug":"a","title":"T","date":"05-01-2024"})", true, "T"},
        PostCase{"DateShapeOnly", R"({"slug":"a","title":"T","date":"2024-13-45"})", true, "T", "", "2024-13-45"},
        PostCase{"DateFinalLineBreak", R"({"slug":"a","title":"T","date":"2024-01-05\n"})", true, "T"},
        PostCase{"DateOtherDigits",
            R"({"slug":"a","title":"T","date":"\u0662\u0660\u0662\u0664-\u0660\u0661-\u0660\u0665"})", true, "T"},
        PostCase{"DateNumber", R"({"slug":"a","title":"T","date":20240105})", true, "T"},
        PostCase{"NotAnObject", R"("patch-1-2")", false}, PostCase{"Null", "null", false}),
    [](const ::testing::TestParamInfo<PostCase>& info) { return std::string(info.param.name); });

TEST(ParseNews, PageAndPictureResolveAgainstTheBase)
{
    // The base path ends in a slash, so relative links resolve inside the game folder. Without the
    // slash, URL resolution would replace "game" instead of adding to it.
    const QList<NewsPost> posts
        = parseNews(feedOf({R"({"slug":"road-map","title":"T","picture":true})"}), QUrl("https://cdn.example/game/"));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].link, QUrl("https://cdn.example/game/devlog/road-map"));
    EXPECT_EQ(posts[0].pictureUri, QUrl("https://cdn.example/game/devlog/road-map.webp"));
}

TEST(ParseNews, KeepsTheOrderAndSkipsBadPosts)
{
    // The slug with a capital and the array in place of an object each cost only their own entry;
    // their neighbours stay, in feed order.
    const QList<NewsPost> posts
        = parseNews(feedOf({validPost("first"), R"({"slug":"Hello","title":"T"})", "[]", validPost("third")}), base);
    EXPECT_EQ(slugsOf(posts), (QStringList{"first", "third"}));
}

TEST(ParseNews, KeepsAtMostNinePosts)
{
    QStringList twelve;
    for (int i = 1; i <= 12; ++i) {
        twelve.append(validPost(QStringLiteral("p%1").arg(i)));
    }
    // The first nine in feed order win, so p10 to p12 are cut.
    EXPECT_EQ(
        slugsOf(parseNews(feedOf(twelve), base)), (QStringList{"p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9"}));

    // Dropped posts don't count towards the nine.
    QStringList mixed{"1", validPost("a"), "{}", validPost("b")};
    for (int i = 1; i <= 8; ++i) {
        mixed.append(validPost(QStringLiteral("q%1").arg(i)));
    }
    // Of the first four entries, 1 and {} are dropped. The posts a and b take two of the nine
    // places and q1 to q7 the other seven, so q8 is cut.
    EXPECT_EQ(parseNews(feedOf(mixed), base).size(), 9);
    EXPECT_EQ(slugsOf(parseNews(feedOf(mixed), base)).last(), "q7");
}

TEST(ParseNews, FeedsOfAnotherShapeGiveNoPosts)
{
    // The texts range from empty or cut-off JSON to a valid object whose posts value is missing,
    // null or not an array. An exception from any of them would fail the test too.
    for (const char* feed : {"", "not json", "{\"posts\":[", "[{\"slug\":\"a\",\"title\":\"T\"}]", "null",
             "{\"posts\":{\"slug\":\"a\",\"title\":\"T\"}}", "{\"posts\":null}", "{\"items\":[]}", "{\"posts\":[]}",
             "\"posts\""}) {
        EXPECT_TRUE(parseNews(QString::fromUtf8(feed), base).isEmpty()) << feed;
    }
}

TEST(FetchNews, GetsTheFeedUnderTheBase)
{
    ScriptedServer server;
    server.reply("/game/devlog/feed.json",
        ScriptedReply(200, feedOf({R"({"slug":"hello","title":"H\u00e9llo","picture":true,"small":true})"}).toUtf8(),
            {{"Content-Type", "application/json"}}));
    auto client = std::make_shared<HttpClient>();
    const QUrl serverBase = server.url("/game/");

    // The caller's own hold may go while the read runs.
    auto reading = fetchNews(client, serverBase);
    client.reset();
    const QList<NewsPost> posts = runTask(std::move(reading));
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].title, QString::fromUtf8("H\xc3\xa9llo"));
    EXPECT_EQ(posts[0].link, server.url("/game/devlog/hello"));
    EXPECT_EQ(posts[0].pictureUri, server.url("/game/devlog/hello-small.webp"));
    // The feed is the only request: the picture address is worked out but not fetched.
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "GET");
}

namespace {

struct FetchCase {
    const char* name;
    ScriptedReply reply;
};

void PrintTo(const FetchCase& c, std::ostream* out)
{
    *out << c.name;
}

class FetchNewsFailure : public ::testing::TestWithParam<FetchCase> { };

// This case can end only through the time limit given to fetchNews, not through anything the
// server does.
ScriptedReply neverAnswering()
{
    ScriptedReply reply;
    reply.neverAnswer = true;
    return reply;
}

// The status, type and post are all good, so an empty result can come only from the broken
// transfer.
ScriptedReply droppedMidBody()
{
    ScriptedReply reply(200, feedOf({validPost("a")}).toUtf8(), {{"Content-Type", "application/json"}});
    reply.dropAfter = 5;
    return reply;
}

} // namespace

TEST_P(FetchNewsFailure, GivesNoPosts)
{
    ScriptedServer server;
    server.reply("/devlog/feed.json", GetParam().reply);
    auto client = std::make_shared<HttpClient>();
    QElapsedTimer elapsed;
    elapsed.start();
    // The silent server must be given up after the 300 ms passed here; the ceiling of 5000 ms
    // below leaves room for a slow machine.
    EXPECT_TRUE(runTask(fetchNews(client, server.url("/"), 300ms)).isEmpty());
    EXPECT_LT(elapsed.elapsed(), 5000);
}

// The 404, 500 and bad-charset replies carry a feed that would otherwise yield one post, so an
// empty list shows that the status or charset was enough to refuse it.
INSTANTIATE_TEST_SUITE_P(Cases, FetchNewsFailure,
    ::testing::Values(FetchCase{"NotFound", ScriptedReply(404, feedOf({validPost("a")}).toUtf8())},
        FetchCase{"ServerError", ScriptedReply(500, feedOf({validPost("a")}).toUtf8())},
        FetchCase{"NoContent", ScriptedReply(204)},
        FetchCase{"JsonArray", ScriptedReply(200, "[{\"slug\":\"a\",\"title\":\"T\"}]")},
        FetchCase{"BadCharset",
            ScriptedReply(
                200, feedOf({validPost("a")}).toUtf8(), {{"Content-Type", "application/json; charset=x-nope"}})},
        FetchCase{"NeverAnswers", neverAnswering()}, FetchCase{"DroppedMidBody", droppedMidBody()}),
    [](const ::testing::TestParamInfo<FetchCase>& info) { return std::string(info.param.name); });

TEST(FetchNews, NoServerGivesNoPosts)
{
    // The address is taken from a server that is destroyed at the end of the inner block, so it is
    // well formed but its server is gone.
    QUrl gone;
    {
        ScriptedServer server;
        gone = server.url("/");
    }
    auto client = std::make_shared<HttpClient>();
    EXPECT_TRUE(runTask(fetchNews(client, gone, 2s)).isEmpty());
    // A client that has been closed must also lead to an empty list, not to an exception.
    client->close();
    EXPECT_TRUE(runTask(fetchNews(client, gone, 2s)).isEmpty());
}
