/*
 * Runs Patcher::latest against a scripted server and checks which manifest it returns or which
 * failure it raises. The table-driven part starts each row from a signed release that is accepted,
 * applies the row's change, serves the result and compares the end with the expected Outcome. The
 * single tests that follow cover request order, time-outs, the sequence floor, path encoding,
 * token failures and client ownership. Replies have to be in place before latest runs, because the
 * test waits for the task to finish.
 */
#include "patcher_fixture.h"

#include "patch/patch_failure.h"
#include "support/errors.h"

#include <QElapsedTimer>

#include <functional>
#include <variant>

using namespace std::chrono_literals;

namespace quenrith::testing {
namespace {

// The alternatives are the ways a row can end. FormatFails and DataFails stand for exceptions that
// are not a PatchException and so carry no PatchFailure to compare.
struct Accepted { };
struct Fails {
    PatchFailure failure;
};
struct FormatFails { };
struct DataFails { };
using Outcome = std::variant<Accepted, Fails, FormatFails, DataFails>;

// What the server holds for one case, before the row's changes.
struct Scenario {
    // A pair whose first element is a string makes a JSON object here, not an array. Rows that
    // replace this value have to keep a "version" member, since serveScenario builds the
    // manifest's path from it.
    Json latest = {{"version", "1.0"}};
    Json manifest = makeRelease("1.0", {{"bin/game.exe", "game"}}).json;
    QString channel = QStringLiteral("game");
    // Empty by default, and checked before the call, since calling an empty std::function throws.
    std::function<void(ScriptedServer&)> script; // scripted replies on top
};

// The change gets a fresh Scenario for its row, so no row sees what another one did.
struct LatestCase {
    const char* name;
    std::function<void(Scenario&)> change;
    Outcome outcome;
};

// GoogleTest finds this through the argument's namespace and shows a row by its name instead of by
// its raw bytes.
void PrintTo(const LatestCase& row, std::ostream* out)
{
    *out << row.name;
}

void serveScenario(ScriptedServer& server, const Scenario& scenario)
{
    const Json& version = scenario.latest["version"];
    // A version that is not a string is written as its JSON text, so the number 7 is served at
    // /manifests/7.json. That way such a row fails over the version itself and not over a missing
    // manifest.
    const QByteArray name = "/manifests/"
        + QByteArray::fromStdString(version.is_string() ? version.get<std::string>() : version.dump()) + ".json";
    const QByteArray manifest = QByteArray::fromStdString(scenario.manifest.dump());
    server.reply("/latest.json", ScriptedReply(200, QByteArray::fromStdString(scenario.latest.dump())));
    server.reply(name, ScriptedReply(200, manifest));
    // The signature covers exactly the bytes served above. The space before it and the line break
    // after it make every accepted row also show that white space around a signature is tolerated.
    server.reply(name + ".sig", ScriptedReply(200, " " + signWithTestKey(manifest) + " \r\n"));
    // Runs last, so that a row's reply for a path takes the place of the normal one set above.
    if (scenario.script) {
        scenario.script(server);
    }
}

std::function<void(Scenario&)> replyAt(QByteArray path, int status)
{
    // Both lambdas hold copies of the path and the status, because they run long after replyAt has
    // returned.
    return [path, status](Scenario& s) {
        s.script = [path, status](ScriptedServer& server) { server.reply(path, ScriptedReply(status, "{}")); };
    };
}

std::function<void(Scenario&)> setInManifest(std::string key, Json value)
{
    // The change is made before serveScenario signs the manifest, so the signature stays valid and
    // only the changed member can lead to a refusal. A nullptr value becomes a JSON null, which is
    // a member that is present, unlike an erased one.
    return [key, value](Scenario& s) { s.manifest[key] = value; };
}

class LatestRules : public PatcherTest, public ::testing::WithParamInterface<LatestCase> { };

TEST_P(LatestRules, AcceptsOnlyASignedManifestOfTheChannel)
{
    Scenario scenario;
    GetParam().change(scenario);
    serveScenario(server, scenario);
    auto patcher = makePatcher({.channel = scenario.channel});
    const Outcome& expected = GetParam().outcome;
    try {
        const Manifest manifest = runTask(patcher->latest());
        // Reached only when latest did not throw, so a row that expects any failure stops here.
        ASSERT_TRUE(std::holds_alternative<Accepted>(expected)) << "accepted a manifest it must refuse";
        EXPECT_EQ(manifest, Manifest::fromJson(scenario.manifest));
    } catch (const PatchException& e) {
        // This has to be an ASSERT: std::get on the next line throws when the row expects another
        // alternative.
        ASSERT_TRUE(std::holds_alternative<Fails>(expected)) << toString(e.failure);
        // Compared as text so that a mismatch prints the two names.
        EXPECT_EQ(toString(e.failure), toString(std::get<Fails>(expected).failure));
    } catch (const FormatError& e) {
        EXPECT_TRUE(std::holds_alternative<FormatFails>(expected)) << e.what();
    } catch (const DataError& e) {
        EXPECT_TRUE(std::holds_alternative<DataFails>(expected)) << e.what();
    }
}

// The rows fix what each reply means: 401 at any of the three paths is unauthorised, 404 is
// unavailable for latest.json and the manifest but unsigned_ for the signature, and 500 for the
// signature is unavailable again. An absent or null platform fits every build.
const LatestCase latestCases[] = {
    {"SignedManifest", [](Scenario&) {}, Accepted{}},
    {"NoChannelForGame", [](Scenario& s) { s.manifest.erase("channel"); }, Accepted{}},
    {"NoChannelForLauncher",
        [](Scenario& s) {
            // A manifest without a channel counts as one for "game" only, so the same manifest
            // that the row above accepts is refused for the launcher.
            s.manifest.erase("channel");
            s.channel = "launcher";
        },
        Fails{PatchFailure::unsigned_}},
    {"LauncherChannelForLauncher",
        [](Scenario& s) {
            s.manifest["channel"] = "launcher";
            s.channel = "launcher";
        },
        Accepted{}},
    {"OtherChannel", setInManifest("channel", "launcher"), Fails{PatchFailure::unsigned_}},
    {"NoPlatform", [](Scenario& s) { s.manifest.erase("platform"); }, Accepted{}},
    {"NullPlatform", setInManifest("platform", nullptr), Accepted{}},
    {"OtherPlatform", setInManifest("platform", releasePlatform() == "linux" ? "windows" : "linux"),
        Fails{PatchFailure::unsigned_}},
    {"PlatformOfTheBuild", setInManifest("platform", releasePlatform().toStdString()), Accepted{}},
    {"OtherVersion", setInManifest("version", "1.1"), Fails{PatchFailure::unsigned_}},
    {"VersionNumberInLatest",
        [](Scenario& s) {
            // The number 7 and the string "7" lead to the same path but are not the same version,
            // so the signed manifest is still refused.
            s.latest = {{"version", 7}};
            s.manifest["version"] = "7";
        },
        Fails{PatchFailure::unsigned_}},
    {"LatestAnswers401", replyAt("/latest.json", 401), Fails{PatchFailure::unauthorised}},
    {"ManifestAnswers401", replyAt("/manifests/1.0.json", 401), Fails{PatchFailure::unauthorised}},
    {"SignatureAnswers401", replyAt("/manifests/1.0.json.sig", 401), Fails{PatchFailure::unauthorised}},
    {"LatestMissing", replyAt("/latest.json", 404), Fails{PatchFailure::unavailable}},
    {"ManifestMissing", replyAt("/manifests/1.0.json", 404), Fails{PatchFailure::unavailable}},
    {"SignatureMissing", replyAt("/manifests/1.0.json.sig", 404), Fails{PatchFailure::unsigned_}},
    {"SignatureAnswers500", replyAt("/manifests/1.0.json.sig", 500), Fails{PatchFailure::unavailable}},
    {"SignatureOfOtherBytes",
        [](Scenario& s) {
            s.script = [](ScriptedServer& server) {
                // A genuine signature by the right key, but over other bytes than the manifest
                // served.
                server.reply("/manifests/1.0.json.sig", ScriptedReply(200, signWithTestKey("other bytes")));
            };
        },
        Fails{PatchFailure::unsigned_}},
    {"ServedManifestDiffersFromSigned",
        [](Scenario& s) {
            s.script = [manifest = s.manifest](ScriptedServer& server) {
                // An indent of 1 gives the same JSON value in different bytes. The signature was
                // made over the compact form, so this shows that bytes are verified, not the
                // parsed content.
                server.reply("/manifests/1.0.json", ScriptedReply(200, QByteArray::fromStdString(manifest.dump(1))));
            };
        },
        Fails{PatchFailure::unsigned_}},
    {"UnsignedGarbageIsNotParsed",
        [](Scenario& s) {
            // The expected failure is unsigned_ and not FormatFails, which fixes the order: the
            // signature is checked first and the parser never sees unverified bytes.
            s.script
                = [](ScriptedServer& server) { server.reply("/manifests/1.0.json", ScriptedReply(200, "not json")); };
        },
        Fails{PatchFailure::unsigned_}},
    {"LatestNotJson",
        [](Scenario& s) {
            // Text that does not parse ends in FormatError, while the next row's "[]" parses well
            // but has the wrong shape and ends in DataError.
            s.script = [](ScriptedServer& server) { server.reply("/latest.json", ScriptedReply(200, "{")); };
        },
        FormatFails{}},
    {"LatestNotAnObject",
        [](Scenario& s) {
            s.script = [](ScriptedServer& server) { server.reply("/latest.json", ScriptedReply(200, "[]")); };
        },
        DataFails{}},
    {"BadFileHash", [](Scenario& s) { s.manifest["files"][0]["sha256"] = std::string(64, 'A'); },
        Fails{PatchFailure::corrupt}},
    // Replies read whole before anything is verified are capped: 64 KiB for
    // "latest.json", 4 KiB for a signature (white space counts).
    {"LatestOverItsCap",
        [](Scenario& s) {
            s.script = [](ScriptedServer& server) {
                // The object is 17 bytes long, so the reply has 65,536 + 17 = 65,553 bytes.
                // Trailing spaces are valid JSON, which leaves the size as the only ground for
                // refusal.
                server.reply("/latest.json", ScriptedReply(200, R"({"version":"1.0"})" + QByteArray(64 << 10, ' ')));
            };
        },
        Fails{PatchFailure::unavailable}},
    {"SignatureOverItsCap",
        [](Scenario& s) {
            s.script = [manifest = s.manifest](ScriptedServer& server) {
                const QByteArray signature = signWithTestKey(QByteArray::fromStdString(manifest.dump()));
                // The signature is right and white space after it is otherwise tolerated, so the
                // 4,096 added bytes alone cause the failure.
                server.reply("/manifests/1.0.json.sig", ScriptedReply(200, signature + QByteArray(4 << 10, ' ')));
            };
        },
        Fails{PatchFailure::unavailable}},
};

// The row's name becomes part of the test's name, so it has to be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Latest, LatestRules, ::testing::ValuesIn(latestCases),
    [](const ::testing::TestParamInfo<LatestCase>& info) { return std::string(info.param.name); });

using LatestTest = PatcherTest;

TEST_F(LatestTest, AsksInOrderWithTheBearerToken)
{
    const Release release = makeRelease("2.5", {{"a.txt", "alpha"}, {"b/c.bin", "gamma"}});
    serve(server, release);
    auto patcher = makePatcher();
    EXPECT_EQ(runTask(patcher->latest()), release.manifest());
    QList<QByteArray> paths;
    for (const RecordedRequest& request : server.requests()) {
        paths.append(request.path);
        EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer test-token"));
    }
    // The parentheses keep the preprocessor from splitting the braced list into several macro
    // arguments.
    EXPECT_EQ(paths, (QList<QByteArray>{"/latest.json", "/manifests/2.5.json", "/manifests/2.5.json.sig"}));
}

// No step of latest waits longer than the patcher's time-out for the server.
TEST_F(LatestTest, SilentServerIsUnavailableAfterTheTimeOut)
{
    const Release release = makeRelease("1.0", {{"a", "a"}});
    ScriptedReply silent;
    silent.neverAnswer = true;
    ScriptedReply stalled(200, release.manifestBytes);
    // Five bytes of the manifest arrive before the silence, so this row covers a reply that stops
    // half-way, while the other two get no answer at all.
    stalled.stallAfter = 5;
    const QList<std::pair<QByteArray, ScriptedReply>> rows{
        {"/latest.json", silent}, {"/manifests/1.0.json", stalled}, {"/manifests/1.0.json.sig", silent}};
    for (const auto& [path, reply] : rows) {
        // A new server for each row, so that the silent reply of one row does not block an earlier
        // step in the next.
        ScriptedServer quiet;
        serve(quiet, release);
        quiet.reply(path, reply);
        Patcher patcher(quiet.url("/"), &client, folder, testToken, {.timeout = 300ms});
        QElapsedTimer clock;
        clock.start();
        try {
            runTask(patcher.latest());
            ADD_FAILURE() << path.toStdString() << " never answered";
        } catch (const PatchException& e) {
            EXPECT_EQ(e.failure, PatchFailure::unavailable) << path.toStdString();
        }
        // Far above the 300 ms time-out to allow for a slow machine, yet low enough to catch a
        // wait that ignores it.
        EXPECT_LT(clock.elapsed(), 5000) << path.toStdString();
    }
}

// The installed release's sequence is a floor: a signed release with a lower
// one is refused as an older release, and the installed one is still there
// to be had; the same, a higher one or none is taken.
TEST_F(LatestTest, ReleaseOlderThanTheInstalledOneIsRefused)
{
    auto patcher = makePatcher();
    Release installed = makeRelease("1.5", {{"a", "a"}});
    installed.json["sequence"] = 5;
    // The bytes were made before the sequence was added, so they have to be rebuilt to match the
    // JSON.
    installed.manifestBytes = QByteArray::fromStdString(installed.json.dump());
    install(*patcher, installed);
    // The rows below mean nothing unless the floor of 5 was really recorded, hence an ASSERT.
    ASSERT_EQ(InstallIndex::parse(readFile(folder / ".installed.json")).sequence(), 5);

    struct Row {
        std::optional<int> sequence;
        bool accepted;
    };
    // With a floor of 5, 4 and 0 are refused and 5, 6 and none are taken. Zero is there to show
    // that it counts as a number and not as a missing sequence.
    for (const Row& row : {Row{4, false}, Row{0, false}, Row{5, true}, Row{6, true}, Row{std::nullopt, true}}) {
        Release release = makeRelease("2.0", {{"a", "b"}});
        if (row.sequence) {
            release.json["sequence"] = *row.sequence;
        }
        release.manifestBytes = QByteArray::fromStdString(release.json.dump());
        serve(server, release);
        try {
            EXPECT_EQ(runTask(patcher->latest()).sequence, row.sequence);
            // Not reached for a refused release, because runTask throws on the line above. The -1
            // only labels the row without a sequence.
            EXPECT_TRUE(row.accepted) << row.sequence.value_or(-1);
        } catch (const PatchException& e) {
            EXPECT_FALSE(row.accepted) << row.sequence.value_or(-1);
            EXPECT_EQ(e.failure, PatchFailure::olderRelease);
            serve(server, installed); // a server keeps the manifests it published
            const Manifest kept = runTask(patcher->installed());
            EXPECT_EQ(kept.version, "1.5");
            EXPECT_EQ(kept.sequence, 5);
        }
    }
}

TEST_F(LatestTest, VersionStaysOnePathSegment)
{
    // No manifest is scripted, so latest has to fail. What counts is the path it asked for.
    server.reply("/latest.json", ScriptedReply(200, R"({"version":"../../private?x#y"})"));
    auto patcher = makePatcher();
    try {
        runTask(patcher->latest());
        FAIL() << "no manifest is served";
    } catch (const PatchException& e) {
        EXPECT_EQ(e.failure, PatchFailure::unavailable);
    }
    // One request for latest.json and one for the manifest; without a manifest the signature is
    // not asked for. The ASSERT guards the index on the next line.
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].path, "/manifests/..%2F..%2Fprivate%3Fx%23y.json");

    // What a path segment may hold is sent as it stands.
    server.clearRequests();
    server.reply("/latest.json", ScriptedReply(200, R"({"version":"1.2.3+b"})"));
    EXPECT_THROW(runTask(patcher->latest()), PatchException);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].path, "/manifests/1.2.3+b.json");
    server.clearRequests();
    // The JSON string decodes to a backslash between a and b, a space and the literal text %25.
    // Its percent sign is encoded once more, giving %2525, so a version that looks encoded already
    // is not taken as such.
    server.reply("/latest.json", ScriptedReply(200, R"({"version":"a\\b %25"})"));
    EXPECT_THROW(runTask(patcher->latest()), PatchException);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[1].path, "/manifests/a%5Cb%20%2525.json");
}

TEST_F(LatestTest, TokenFailurePropagatesBeforeAnyRequest)
{
    // A type known only to this test, so catching it proves that the token source's exception
    // arrives unchanged and is not turned into a PatchException.
    struct SessionExpired : RecoverableError {
        SessionExpired()
            : RecoverableError("session expired")
        {
        }
    };
    serve(server, makeRelease("1.0", {{"a", "a"}}));
    Patcher patcher(server.url("/"), &client, folder, []() -> QCoro::Task<QString> {
        throw SessionExpired();
        // Never reached, but its presence makes the lambda a coroutine. The exception is then kept
        // in the task and thrown when the task is awaited, not when the lambda is called.
        co_return QString();
    });
    EXPECT_THROW(runTask(patcher.latest()), SessionExpired);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(LatestTest, UnreachableServerIsUnavailable)
{
    // A port on the local machine where no server is expected, so the connection itself fails and
    // there is no HTTP status to judge by.
    Patcher patcher(QUrl(QStringLiteral("http://127.0.0.1:1/")), &client, folder, testToken);
    try {
        runTask(patcher.latest());
        FAIL() << "nothing listens there";
    } catch (const PatchException& e) {
        EXPECT_EQ(e.failure, PatchFailure::unavailable);
    }
}

TEST_F(LatestTest, ClosesOnlyAClientItMade)
{
    // The client belongs to the fixture and may serve other patchers, so close has to leave it
    // open.
    Patcher borrowing(server.url("/"), &client, folder, testToken);
    borrowing.close();
    EXPECT_FALSE(client.isClosed());
    // A null client makes the patcher create its own, which it then has to close itself.
    Patcher owning(server.url("/"), nullptr, folder, testToken);
    EXPECT_TRUE(owning.ownsClient);
    owning.close();
    EXPECT_TRUE(owning.client->isClosed());
}

} // namespace
} // namespace quenrith::testing
