#include "key_list_fixture.h"
#include "patcher_fixture.h"

#include "patch/patch_failure.h"
#include "support/errors.h"

#include <QTimer>

#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <mutex>

namespace quenrith::testing {
namespace {

// The keys of one test: roots before and after rotations, release keys.
struct Keys {
    TestKey r1, r2, r3; // the build's roots, threshold 2
    TestKey n1, n2, n3; // a second root set
    TestKey m1, m2; // a third
    TestKey a, b; // release keys
};

// Version 1 of the studio's list: release key a for both channels.
ListVersion firstList(const Keys& k)
{
    return ListVersion{.version = 1,
        .releaseKeys = {{&k.a}},
        .roots = {&k.r1, &k.r2, &k.r3},
        .threshold = 2,
        .signers = {&k.r1, &k.r2}};
}

ListVersion nextList(ListVersion list)
{
    ++list.version;
    return list;
}

class KeyListTest : public PatcherTest {
protected:
    std::filesystem::path stateFile() const { return std::filesystem::path(temp.path().toStdString()) / "keys.state"; }

    std::shared_ptr<ReleaseTrust> trust() const
    {
        return std::make_shared<ReleaseTrust>(anchor, stateFile(), [now = now] { return *now; });
    }

    std::unique_ptr<Patcher> keyedPatcher(QString channel = QStringLiteral("game"))
    {
        Patcher::Options options;
        options.channel = std::move(channel);
        options.trust = trust();
        options.checkSignature = [](QByteArray, QString) {
            ADD_FAILURE() << "the single-key check is not used with a key list";
            return true;
        };
        return makePatcher(std::move(options));
    }

    // A release of version with a sequence, signed by signer.
    static Release release(const std::string& version, std::optional<std::int64_t> sequence,
        const std::string& channel = "game", QByteArray content = "content")
    {
        Release release = makeRelease(version, {{"game.exe", std::move(content)}});
        release.json["channel"] = channel;
        if (sequence) {
            release.json["sequence"] = *sequence;
        }
        release.manifestBytes = QByteArray::fromStdString(release.json.dump());
        return release;
    }

    // The server holds the release signed by signer and every list as
    // keys/<version>.json, the last also as keys.json.
    void publish(const Release& release, const TestKey& signer, const std::vector<ListVersion>& lists)
    {
        auto files = std::make_shared<std::map<QByteArray, QByteArray>>(release.blobs);
        const QByteArray manifest = "/manifests/" + QByteArray::fromStdString(release.version) + ".json";
        (*files)["/latest.json"] = QByteArray::fromStdString(Json{{"version", release.version}}.dump());
        (*files)[manifest] = release.manifestBytes;
        (*files)[manifest + ".sig"] = QByteArray::fromStdString(signer.sign(release.manifestBytes.toStdString()));
        for (const ListVersion& list : lists) {
            const QByteArray text = QByteArray::fromStdString(keyListFile(list));
            (*files)["/keys/" + QByteArray::number(list.version) + ".json"] = text;
            (*files)["/keys.json"] = text;
        }
        server.fallback([files](const RecordedRequest& request) {
            const auto found = files->find(request.path);
            return found == files->end() ? ScriptedReply(404, "not found") : ScriptedReply(200, found->second);
        });
    }

    void installWith(Patcher& patcher, const Release& release)
    {
        UpdatePlan plan = runTask(patcher.plan(runTask(patcher.latest())));
        runTask(patcher.apply(
            std::move(plan), [] {}, [](int, int) {}, [](std::int64_t, std::int64_t) {}));
        ASSERT_EQ(readFile(at("game.exe")), release.blobs.begin()->second);
    }

    std::int64_t trustedVersion() const { return trust()->load().version; }

    QByteArray stateBytes() const
    {
        return std::filesystem::exists(stateFile()) ? readFile(stateFile()) : QByteArray("(none)");
    }

    Keys k;
    ReleaseTrust::Anchor anchor{rootsOf({&k.r1, &k.r2, &k.r3}, 2)};
    std::shared_ptr<std::int64_t> now = std::make_shared<std::int64_t>(1000);
};

// One attack: what the launcher trusted before, what the server then holds.
struct Scenario {
    std::vector<ListVersion> trustedBefore = {}; // served and taken first; empty: only the build's roots
    std::vector<ListVersion> served = {};
    const TestKey* releaseSigner = nullptr;
    std::string channel = "game";
    std::optional<std::int64_t> sequence = 1;
    // The list version trusted afterwards; none: the one trusted before,
    // and the state file untouched.
    std::optional<std::int64_t> trustedAfter = {};
};

struct Attack {
    const char* name;
    std::function<Scenario(const Keys&)> scenario;
};

void PrintTo(const Attack& row, std::ostream* out)
{
    *out << row.name;
}

const Attack attacks[] = {
    {"ListBelowThreshold",
        [](const Keys& k) {
            ListVersion list = firstList(k);
            list.signers = {&k.r1};
            return Scenario{.served = {list}, .releaseSigner = &k.a};
        }},
    {"OneRootKeySigningTwice",
        [](const Keys& k) {
            ListVersion list = firstList(k);
            list.signers = {&k.r1, &k.r1};
            return Scenario{.served = {list}, .releaseSigner = &k.a};
        }},
    {"SignerOutsideTheRoots",
        [](const Keys& k) {
            ListVersion list = firstList(k);
            list.signers = {&k.r1, &k.n1};
            return Scenario{.served = {list}, .releaseSigner = &k.a};
        }},
    {"NoKeyList", [](const Keys& k) { return Scenario{.served = {}, .releaseSigner = &k.a}; }},
    {"OlderListServedAgain",
        [](const Keys& k) {
            const ListVersion first = firstList(k);
            return Scenario{.trustedBefore = {first, nextList(first)}, .served = {first}, .releaseSigner = &k.a};
        }},
    {"SkippedVersionThatDoesNotVerify",
        [](const Keys& k) {
            const ListVersion first = firstList(k);
            ListVersion second = nextList(first);
            second.signers = {&k.r3};
            return Scenario{
                .trustedBefore = {first}, .served = {first, second, nextList(second)}, .releaseSigner = &k.a};
        }},
    {"RevokedKeysNewRelease",
        [](const Keys& k) {
            const ListVersion first = firstList(k);
            ListVersion second = nextList(first);
            second.releaseKeys = {{&k.b}};
            // The revoking list itself is sound and is kept.
            return Scenario{
                .trustedBefore = {first}, .served = {first, second}, .releaseSigner = &k.a, .trustedAfter = 2};
        }},
    {"ExpiredKey",
        [](const Keys& k) {
            ListVersion list = firstList(k);
            list.releaseKeys = {{.key = &k.a, .expires = 1000}}; // the clock reads 1000
            return Scenario{.served = {list}, .releaseSigner = &k.a, .trustedAfter = 1};
        }},
    {"LauncherKeySigningAGameRelease",
        [](const Keys& k) {
            ListVersion list = firstList(k);
            list.releaseKeys = {{.key = &k.a, .channels = {"launcher"}}};
            return Scenario{.served = {list}, .releaseSigner = &k.a, .trustedAfter = 1};
        }},
    {"KeyUnlistedForItsChannel",
        [](const Keys& k) { return Scenario{.served = {firstList(k)}, .releaseSigner = &k.b, .trustedAfter = 1}; }},
    {"RootRotationSignedByTheNewKeysOnly",
        [](const Keys& k) {
            const ListVersion first = firstList(k);
            ListVersion second = nextList(first);
            second.roots = {&k.n1, &k.n2, &k.n3};
            second.signers = {&k.n1, &k.n2};
            return Scenario{.trustedBefore = {first}, .served = {first, second}, .releaseSigner = &k.a};
        }},
    {"RootRotationSignedByTheOldKeysOnly",
        [](const Keys& k) {
            const ListVersion first = firstList(k);
            ListVersion second = nextList(first);
            second.roots = {&k.n1, &k.n2, &k.n3};
            second.signers = {&k.r1, &k.r2, &k.n1};
            return Scenario{.trustedBefore = {first}, .served = {first, second}, .releaseSigner = &k.a};
        }},
    {"ReleaseBelowTheFloor",
        [](const Keys& k) {
            ListVersion list = firstList(k);
            list.floors = {{"game", 100}};
            return Scenario{.served = {list}, .releaseSigner = &k.a, .sequence = 99, .trustedAfter = 1};
        }},
    {"ReleaseWithoutSequenceUnderAFloor",
        [](const Keys& k) {
            ListVersion list = firstList(k);
            list.floors = {{"game", 100}};
            return Scenario{.served = {list}, .releaseSigner = &k.a, .sequence = std::nullopt, .trustedAfter = 1};
        }},
};

class KeyListAttacks : public KeyListTest, public ::testing::WithParamInterface<Attack> { };

// Every attack is refused as unsigned before anything is installed, and
// leaves the trusted list where it was (or, for a sound list that merely
// revokes, at that list).
TEST_P(KeyListAttacks, AreRefusedAsUnsigned)
{
    const Scenario scenario = GetParam().scenario(k);
    if (!scenario.trustedBefore.empty()) {
        publish(release("0.9", 0), k.a, scenario.trustedBefore);
        runTask(keyedPatcher()->latest());
        ASSERT_EQ(trustedVersion(), scenario.trustedBefore.back().version);
    }
    const std::int64_t before = trustedVersion();
    const QByteArray stateBefore = stateBytes();

    publish(release("1.0", scenario.sequence, scenario.channel), *scenario.releaseSigner, scenario.served);
    auto patcher = keyedPatcher(QString::fromStdString(scenario.channel));
    try {
        runTask(patcher->latest());
        ADD_FAILURE() << "accepted";
    } catch (const PatchException& e) {
        EXPECT_EQ(e.failure, PatchFailure::unsigned_);
    }
    EXPECT_EQ(trustedVersion(), scenario.trustedAfter.value_or(before));
    if (!scenario.trustedAfter) {
        EXPECT_EQ(stateBytes(), stateBefore);
    }
    EXPECT_TRUE(listFolder().empty());
}

INSTANTIATE_TEST_SUITE_P(KeyList, KeyListAttacks, ::testing::ValuesIn(attacks),
    [](const ::testing::TestParamInfo<Attack>& info) { return std::string(info.param.name); });

// A running launcher meets a new release key at its next update: the list
// that adds b and drops a is taken, b's release installs, a's is refused.
TEST_F(KeyListTest, ReleaseKeyRotationIsSeenAtTheNextUpdate)
{
    const ListVersion first = firstList(k);
    const Release one = release("1.0", 1, "game", "one");
    publish(one, k.a, {first});
    installWith(*keyedPatcher(), one);

    ListVersion second = nextList(first);
    second.releaseKeys = {{&k.b}};
    const Release two = release("2.0", 2, "game", "two");
    publish(two, k.b, {first, second});
    installWith(*keyedPatcher(), two);
    EXPECT_EQ(trustedVersion(), 2);

    publish(release("3.0", 3), k.a, {first, second});
    EXPECT_THROW(runTask(keyedPatcher()->latest()), PatchException);
}

// Three root sets in turn: each version signed by the roots before it and
// its own. A launcher that trusts version 1, and one that trusts only the
// build's roots, both walk to version 4.
TEST_F(KeyListTest, RootRotationAcrossThreeVersions)
{
    const ListVersion first = firstList(k);
    ListVersion second = nextList(first);
    second.roots = {&k.n1, &k.n2, &k.n3};
    second.signers = {&k.r2, &k.r3, &k.n1, &k.n3};
    ListVersion third = nextList(second);
    third.roots = {&k.m1, &k.m2};
    third.threshold = 1;
    third.signers = {&k.n1, &k.n2, &k.m1};
    ListVersion fourth = nextList(third);
    fourth.releaseKeys = {{&k.b}};
    fourth.signers = {&k.m2};

    publish(release("1.0", 1), k.a, {first});
    EXPECT_EQ(runTask(keyedPatcher()->latest()).version, "1.0");
    publish(release("2.0", 2), k.b, {first, second, third, fourth});
    EXPECT_EQ(runTask(keyedPatcher()->latest()).version, "2.0");
    EXPECT_EQ(trustedVersion(), 4);

    std::filesystem::remove(stateFile());
    server.clearRequests();
    EXPECT_EQ(runTask(keyedPatcher()->latest()).version, "2.0");
    EXPECT_EQ(trustedVersion(), 4);
    std::vector<QByteArray> lists;
    for (const RecordedRequest& request : server.requests()) {
        if (request.path.startsWith("/keys")) {
            lists.push_back(request.path);
        }
    }
    EXPECT_EQ(lists, (std::vector<QByteArray>{"/keys.json", "/keys/1.json", "/keys/2.json", "/keys/3.json"}));
}

// A launcher built after a root rotation carries the new roots and the
// version that named them: it takes that version when the list names exactly
// those roots and they signed it, and walks on from there.
TEST_F(KeyListTest, BuildAfterARootRotationStartsAtItsVersion)
{
    const ListVersion first = firstList(k);
    ListVersion second = nextList(first);
    second.roots = {&k.n1, &k.n2, &k.n3};
    second.signers = {&k.r1, &k.r2, &k.n1, &k.n2};
    ListVersion third = nextList(second);
    third.releaseKeys = {{&k.b}};
    third.signers = {&k.n2, &k.n3};
    anchor = ReleaseTrust::Anchor{rootsOf({&k.n1, &k.n2, &k.n3}, 2), 2};

    publish(release("1.0", 1), k.a, {first, second});
    EXPECT_EQ(runTask(keyedPatcher()->latest()).version, "1.0");
    EXPECT_EQ(trustedVersion(), 2);
    publish(release("2.0", 2), k.b, {first, second, third});
    EXPECT_EQ(runTask(keyedPatcher()->latest()).version, "2.0");
    EXPECT_EQ(trustedVersion(), 3);

    // The same build against a server whose version 2 names other roots, or
    // lacks their signatures, or that still serves version 1.
    struct Row {
        const char* name;
        std::vector<ListVersion> served;
    };
    ListVersion otherRoots = second;
    otherRoots.roots = {&k.n1, &k.n2};
    ListVersion unsignedByThem = second;
    unsignedByThem.signers = {&k.r1, &k.r2, &k.n1};
    for (const Row& row : {Row{"other roots", {first, otherRoots}}, Row{"below threshold", {first, unsignedByThem}},
             Row{"older list", {first}}}) {
        std::filesystem::remove(stateFile());
        publish(release("1.0", 1), k.a, row.served);
        try {
            runTask(keyedPatcher()->latest());
            ADD_FAILURE() << row.name;
        } catch (const PatchException& e) {
            EXPECT_EQ(e.failure, PatchFailure::unsigned_) << row.name;
        }
        EXPECT_FALSE(std::filesystem::exists(stateFile())) << row.name;
    }
}

// A leaked key published a release with a huge sequence and players
// installed it. The list that revokes the key names a floor: releases go on
// from it, and from the highest one taken since.
TEST_F(KeyListTest, FloorRecoversFromAFastForwardedSequence)
{
    const ListVersion first = firstList(k);
    const Release leaked = release("6.6.6", 1'000'000, "game", "leaked");
    publish(leaked, k.a, {first});
    installWith(*keyedPatcher(), leaked);

    ListVersion revoking = nextList(first);
    revoking.releaseKeys = {{&k.b}};
    publish(release("2.0", 100), k.b, {first, revoking});
    EXPECT_THROW(runTask(keyedPatcher()->latest()), PatchException) << "without a floor the index rules";

    ListVersion withFloor = nextList(revoking);
    withFloor.floors = {{"game", 100}};
    const Release real = release("2.0", 100, "game", "real");
    publish(real, k.b, {first, revoking, withFloor});
    installWith(*keyedPatcher(), real);

    publish(release("2.1", 101), k.b, {first, revoking, withFloor});
    EXPECT_EQ(runTask(keyedPatcher()->latest()).sequence, 101);
    publish(release("2.0b", 100), k.b, {first, revoking, withFloor});
    EXPECT_THROW(runTask(keyedPatcher()->latest()), PatchException) << "below the highest taken since the floor";
}

// The studio added key b (list 2) and revoked a (list 3); a mirror serves
// only list 1 and a release signed by a. No player believes it: not one who
// never saw lists 2 and 3 once list 1 is past its expiry, not one whose key
// state was lost but whose installed release came under list 3, not a new
// player whose build started from list 3.
TEST_F(KeyListTest, MirrorWithholdingNewerListsIsRefused)
{
    ListVersion first = firstList(k);
    first.expires = 5000;
    ListVersion second = nextList(first);
    second.releaseKeys = {{&k.a}, {&k.b}};
    second.expires = 1'000'000;
    ListVersion third = nextList(second);
    third.releaseKeys = {{&k.b}};

    struct Row {
        const char* name;
        std::function<void()> before; // what the player's launcher went through
        std::int64_t clock; // when the mirror answers
        PatchFailure failure;
    };
    const Row rows[] = {
        {"NeverShownTheNewerLists",
            [&] {
                publish(release("1.0", 1), k.a, {first});
                runTask(keyedPatcher()->latest());
            },
            6000, PatchFailure::keysUnconfirmed},
        {"KeyStateLost",
            [&] {
                const Release real = release("1.1", 101, "game", "real");
                publish(real, k.b, {first, second, third});
                installWith(*keyedPatcher(), real);
                std::filesystem::remove(stateFile());
            },
            1000, PatchFailure::unsigned_},
        {"NewPlayerOfABuildFromListThree",
            [&] {
                anchor = ReleaseTrust::Anchor{anchor.roots, 3};
            },
            1000, PatchFailure::unsigned_},
    };
    const ReleaseTrust::Anchor built = anchor;
    for (const Row& row : rows) {
        anchor = built;
        *now = 1000;
        std::filesystem::remove(stateFile());
        std::filesystem::remove_all(folder);
        row.before();
        const QByteArray before = std::filesystem::exists(at("game.exe")) ? readFile(at("game.exe")) : QByteArray();

        *now = row.clock;
        publish(release("6.6.6", 1'000'000, "game", "attack"), k.a, {first});
        try {
            runTask(keyedPatcher()->latest());
            ADD_FAILURE() << row.name << ": the mirror's release was accepted";
        } catch (const PatchException& e) {
            EXPECT_EQ(e.failure, row.failure) << row.name << ": " << e.what();
        }
        const QByteArray after = std::filesystem::exists(at("game.exe")) ? readFile(at("game.exe")) : QByteArray();
        EXPECT_EQ(after, before) << row.name;
    }
}

// A list that names no expiry was written before lists expired: it can't
// show that it is still the newest, so it is never trusted as such.
TEST_F(KeyListTest, ListWithoutExpiryIsNotConfirmed)
{
    ListVersion list = firstList(k);
    list.expires = std::nullopt;
    publish(release("1.0", 1), k.a, {list});
    try {
        runTask(keyedPatcher()->latest());
        FAIL() << "accepted";
    } catch (const PatchException& e) {
        EXPECT_EQ(e.failure, PatchFailure::keysUnconfirmed);
        EXPECT_THAT(e.what(), ::testing::HasSubstr("names no expiry"));
    }

    // A renewal (the next version, with an expiry) is taken at once.
    ListVersion renewed = nextList(list);
    renewed.expires = 1'000'000;
    publish(release("1.0", 1), k.a, {list, renewed});
    EXPECT_EQ(runTask(keyedPatcher()->latest()).version, "1.0");
    EXPECT_EQ(trustedVersion(), 2);
}

// The installed release's sequence holds under a floor that it was
// accepted under, state file or not: an older genuine release can't roll
// the folder back once the state is lost.
TEST_F(KeyListTest, InstalledSequenceHoldsUnderItsOwnFloorWithoutTheState)
{
    ListVersion list = firstList(k);
    list.floors = {{"game", 100}};
    const Release newer = release("1.2", 101, "game", "newer");
    publish(newer, k.a, {list});
    installWith(*keyedPatcher(), newer);
    std::filesystem::remove(stateFile());

    publish(release("1.1", 100, "game", "older"), k.a, {list});
    try {
        runTask(keyedPatcher()->latest());
        ADD_FAILURE() << "rolled back to 1.1";
    } catch (const PatchException& e) {
        EXPECT_EQ(e.failure, PatchFailure::olderRelease);
        EXPECT_THAT(e.what(), ::testing::HasSubstr("below the installed release's 101"));
    }
    EXPECT_EQ(readFile(at("game.exe")), "newer");
}

QStringList* loggedWarnings = nullptr;

// A state file that can't be written costs the memory of what was trusted,
// not the update, and says so in the log.
TEST_F(KeyListTest, StateThatCannotBeSavedIsLogged)
{
    // The state's folder is a file: nothing can be written below it.
    const std::filesystem::path blocked = std::filesystem::path(temp.path().toStdString()) / "blocked";
    writeFile(blocked, "a file");
    QStringList warnings;
    loggedWarnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { loggedWarnings->append(text); });
    publish(release("1.0", 1), k.a, {firstList(k)});
    Patcher::Options options;
    options.trust = std::make_shared<ReleaseTrust>(anchor, blocked / "keys.state", [now = now] { return *now; });
    EXPECT_EQ(runTask(makePatcher(std::move(options))->latest()).version, "1.0");
    qInstallMessageHandler(previous);
    loggedWarnings = nullptr;
    const auto told = std::find_if(warnings.begin(), warnings.end(), [](const QString& warning) {
        return warning.contains(u"could not be saved") && warning.contains(u"keys.state");
    });
    EXPECT_NE(told, warnings.end()) << warnings.join(u'\n').toStdString();
}

// The state file is checked again at every load: one that doesn't verify
// from the build's roots counts as none, for the game and the launcher alike.
TEST_F(KeyListTest, StateIsCheckedAgainAtEveryLoad)
{
    const ListVersion first = firstList(k);
    const std::string genuine = keyListFile(first);
    ListVersion unsignedHuge = firstList(k);
    unsignedHuge.version = 1'000'000;
    unsignedHuge.signers = {};
    // The genuine list with key b put in front of a: its signatures no
    // longer match.
    SignedKeyList appended = SignedKeyList::parse(genuine);
    const std::string keysStart = "\"releaseKeys\": [";
    appended.signedBytes.insert(appended.signedBytes.find(keysStart) + keysStart.size(),
        "{\"key\": \"" + k.b.publicKey() + "\", \"channels\": [\"game\", \"launcher\"]},");
    ASSERT_EQ(KeyList::parse(appended.signedBytes).releaseKeys.size(), 2u);
    const auto chainOf = [](const std::string& list) { return Json{{"chain", Json::array({list})}}.dump(); };
    const auto olderState = [](const std::string& list) {
        return Json{{"keys", list}, {"floors", Json::object()}}.dump();
    };

    struct Row {
        const char* name;
        std::string state;
        std::int64_t version; // trusted after loading it
    };
    const Row rows[] = {
        {"UnsignedListClaimingAHugeVersion", chainOf(keyListFile(unsignedHuge)), 0},
        {"GenuineListWithAKeyAppended", chainOf(appended.fileText()), 0},
        {"ChainThatSkipsAVersion", chainOf(keyListFile(nextList(first))), 0},
        {"OlderStateOfAnUnsignedList", olderState(keyListFile(unsignedHuge)), 0},
        {"OlderStateOfAGenuineListWithAKeyAppended", olderState(appended.fileText()), 0},
        {"OlderStateOfAGenuineList", olderState(genuine), 1},
        {"GenuineChain", chainOf(genuine), 1},
    };
    for (const Row& row : rows) {
        writeFile(stateFile(), QByteArray::fromStdString(row.state));
        const ReleaseTrust::State loaded = trust()->load();
        EXPECT_EQ(loaded.version, row.version) << row.name;
        EXPECT_EQ(loaded.list() != nullptr, row.version != 0) << row.name;

        // b signs nothing the studio allowed, a does: whatever the state said.
        writeFile(stateFile(), QByteArray::fromStdString(row.state));
        publish(release("1.0", 1, "launcher"), k.b, {first});
        EXPECT_THROW(runTask(keyedPatcher(QStringLiteral("launcher"))->latest()), PatchException) << row.name;
        writeFile(stateFile(), QByteArray::fromStdString(row.state));
        publish(release("1.0", 1), k.a, {first});
        EXPECT_EQ(runTask(keyedPatcher()->latest()).version, "1.0") << row.name;
    }
}

// A patcher destroyed while it walks the key list fails as unavailable when
// the walk wakes, and keeps nothing of it.
TEST_F(KeyListTest, DestroyedWhileWalkingTheKeyList)
{
    const ListVersion first = firstList(k);
    publish(release("1.0", 1), k.a, {first, nextList(first), nextList(nextList(first))});
    ScriptedReply silent;
    silent.neverAnswer = true;
    server.reply("/keys/2.json", silent);
    auto patcher = keyedPatcher();
    QTimer::singleShot(std::chrono::milliseconds(200), [&patcher] { patcher.reset(); });
    try {
        runTask(patcher->latest());
        FAIL() << "the walk outlived its patcher";
    } catch (const PatchException& e) {
        EXPECT_EQ(e.failure, PatchFailure::unavailable);
    }
    EXPECT_EQ(patcher, nullptr);
    EXPECT_FALSE(std::filesystem::exists(stateFile()));
}

// The list as served: the signed bytes exactly, so formatting the outer file
// differently changes nothing, and a change inside the signed text breaks
// every signature.
TEST_F(KeyListTest, SignaturesCoverTheSignedTextAsServed)
{
    const std::string file = keyListFile(firstList(k));
    const RootKeys roots = rootsOf({&k.r1, &k.r2, &k.r3}, 2);
    SignedKeyList parsed = SignedKeyList::parse(file);
    EXPECT_EQ(parsed.signersAmong(roots), 2);
    EXPECT_EQ(SignedKeyList::parse(parseJson(file).dump()).signersAmong(roots), 2);

    parsed.signedBytes.insert(parsed.signedBytes.find('{') + 1, " ");
    EXPECT_EQ(parsed.signersAmong(roots), 0);
}

// Each signature entry is verified once, only for a key that may sign; a
// list with more entries than twice the keys that may sign it is refused
// before any is verified.
TEST(KeyListSignatures, EachEntryIsVerifiedOnceAndFloodsNotAtAll)
{
    const TestKey r1, r2, r3, other;
    const RootKeys roots = rootsOf({&r1, &r2, &r3}, 2);
    int verified = 0;
    std::mutex counting;
    const SignedKeyList::Verify counted
        = [&](std::string_view message, std::string_view signature, std::string_view key) {
              const std::lock_guard lock(counting);
              ++verified;
              return SignedKeyList::verifySignature(message, signature, key);
          };
    ReleaseTrust::State start;
    start.roots = roots;
    const ListVersion list{.roots = {&r1, &r2, &r3}, .threshold = 2, .signers = {&r1, &r2, &other}};
    EXPECT_EQ(ReleaseTrust::advanced(start, SignedKeyList::parse(keyListFile(list)), counted).version, 1);
    EXPECT_EQ(verified, 2) << "r1 and r2 once each, the outsider never";

    ListVersion flood = list;
    flood.signers = {&r1, &r1, &r1, &r1, &r1, &r1, &r1};
    verified = 0;
    try {
        ReleaseTrust::advanced(start, SignedKeyList::parse(keyListFile(flood)), counted);
        ADD_FAILURE() << "a list of 7 signatures for 3 roots was taken";
    } catch (const PatchException& e) {
        EXPECT_EQ(e.failure, PatchFailure::unsigned_);
        EXPECT_THAT(e.what(), ::testing::HasSubstr("carries 7 signatures for 3 root keys"));
    }
    EXPECT_EQ(verified, 0);
}

// Lists of the wrong shape are refused when read.
TEST(KeyListParse, RefusesBadLists)
{
    const TestKey key;
    const std::string k1 = key.publicKey();
    const std::string lists[] = {
        R"({"version":0,"releaseKeys":[],"rootKeys":[")" + k1 + R"("],"threshold":1})",
        R"({"version":1,"releaseKeys":[],"rootKeys":[")" + k1 + R"("],"threshold":2})",
        R"({"version":1,"releaseKeys":[],"rootKeys":[")" + k1 + R"("],"threshold":0})",
        R"({"version":1,"releaseKeys":[],"rootKeys":[")" + k1 + R"(",")" + k1 + R"("],"threshold":1})",
        R"({"version":1,"releaseKeys":[{"key":"AAAA","channels":[]}],"rootKeys":[")" + k1 + R"("],"threshold":1})",
        R"({"version":1,"releaseKeys":[],"rootKeys":[" )" + k1 + R"("],"threshold":1})",
        R"({"version":1,"releaseKeys":[],"rootKeys":[],"threshold":1})",
        // A repeated member or key: a reader keeping the first copy and one
        // keeping the last would see two lists under one signature.
        R"({"version":1,"releaseKeys":[],"rootKeys":[")" + k1 + R"("],"threshold":1,"threshold":1})",
        R"({"version":1,"version":2,"releaseKeys":[],"rootKeys":[")" + k1 + R"("],"threshold":1})",
        R"({"version":1,"releaseKeys":[],"releaseKeys":[],"rootKeys":[")" + k1 + R"("],"threshold":1})",
        R"({"version":1,"releaseKeys":[{"key":")" + k1 + R"(","channels":["game"],"channels":["launcher"]}],)"
            + R"("rootKeys":[")" + k1 + R"("],"threshold":1})",
        R"({"version":1,"releaseKeys":[{"key":")" + k1 + R"(","channels":["game"]},{"key":")" + k1
            + R"(","channels":["launcher"]}],"rootKeys":[")" + k1 + R"("],"threshold":1})",
        R"({"version":1,"releaseKeys":[],"rootKeys":[")" + k1 + R"("],"threshold":1,"expires":5,"expires":9})",
    };
    for (const std::string& list : lists) {
        EXPECT_THROW(KeyList::parse(list), DataError) << list;
    }
    const std::string good = R"({"version":1,"releaseKeys":[],"rootKeys":[")" + k1 + R"("],"threshold":1})";
    std::string outer = Json{{"signed", good}, {"signatures", Json::array()}}.dump();
    EXPECT_NO_THROW(SignedKeyList::parse(outer));
    outer.insert(1, R"("signed":"{}",)");
    EXPECT_THROW(SignedKeyList::parse(outer), DataError) << "a repeated member of the outer file";
    EXPECT_EQ(
        KeyList::parse(R"({"version":1,"releaseKeys":[],"rootKeys":[")" + k1 + R"("],"threshold":1})").version, 1);
}

} // namespace
} // namespace quenrith::testing
