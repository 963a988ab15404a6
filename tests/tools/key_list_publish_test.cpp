/*
 * Publishes key lists and releases into a temporary folder and checks them with the code that
 * decides what a launcher trusts. initRoot writes version 1 and has to come before any other
 * change or release; adding, revoking, rotating and renewing each write the next version. The
 * tests then walk the versions from the first root keys and ask whether a release is accepted
 * under the state they reach. Later tests run the publishing program as a process, and serve the
 * folder over HTTP to the quenrith-patch command.
 */
#include "publish/atomic_file.h"
#include "publish/key_list_file.h"
#include "publish/publish_error.h"
#include "publish/publisher.h"
#include "publish/signing_key.h"

#include "tools/patch/patch_command.h"
#include "tools/patch/self_update_command.h"

#include "patch/key_list_trust.h"
#include "patch/manifest.h"
#include "support/json.h"
#include "support/run_task.h"
#include "support/scripted_server.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace fs = std::filesystem;
using namespace quenrith;
using namespace quenrith::publish;
using quenrith::testing::RecordedRequest;
using quenrith::testing::ScriptedReply;
using quenrith::testing::ScriptedServer;

namespace {

// A studio's root: root keys r1..r3 (2 of 3), a second root set n1..n3,
// release keys a and b, a small game to publish.
class KeyListPublishing : public ::testing::Test {
public:
    // key and pub are public because the lambdas in the BadChange rows call them from outside the
    // class. pub loads the key file on each call, so the file must exist already.
    fs::path key(const std::string& name) const { return base / (name + ".pem"); }
    std::string pub(const std::string& name) const { return SigningKey::load(key(name)).publicKeyBase64(); }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(temporary.isValid());
        // The keys are generated anew for each test, so expectations go through pub and never name
        // a key's value.
        for (const char* name : {"r1", "r2", "r3", "n1", "n2", "n3", "a", "b"}) {
            SigningKey::generate().saveNew(key(name));
        }
        fs::create_directories(base / "game");
        writeFileAtomically(base / "game" / "game.exe", "MZ game");
    }

    // Stays at r1 to r3 even after a rotation, as in a launcher already shipped: the way to newer
    // roots has to come from the lists themselves.
    RootKeys buildRoots() const { return RootKeys{{pub("r1"), pub("r2"), pub("r3")}, 2}; }

    // Version 1: two of r1 to r3 must sign a change, and a may sign for both channels with no
    // expiry. b is left out on purpose, so tests can show it refused before it is added.
    void init() { initRoot(root, 2, {key("r1"), key("r2"), key("r3")}, {{pub("a"), {"game", "launcher"}, {}}}); }

    // Names no sequence number; sequenceOf reads back the one the published manifest was given.
    PublishRequest request(const std::string& signer, const std::string& version) const
    {
        PublishRequest r;
        r.keyFile = key(signer);
        r.channel = "game";
        r.root = root;
        r.version = version;
        r.folder = base / "game";
        return r;
    }

    // What a launcher built with the first roots trusts after walking every
    // version under the root, each checked by the one before.
    ReleaseTrust::State walk(const RootKeys& anchor) const
    {
        ReleaseTrust::State state;
        state.roots = anchor;
        // Needs a key list under the root, so init or initRoot must have run.
        const std::int64_t newest = currentKeyList(root)->list.version;
        // Starts at 1 and leaves no version out, because a list is checked against the roots of
        // the state before it. When version 4 rotates the roots, the step to 4 is checked with the
        // r keys and the step to 5 with the n keys; a jump from 3 to 5 would have no roots to
        // check it by.
        for (std::int64_t v = 1; v <= newest; ++v) {
            state = ReleaseTrust::advanced(
                std::move(state), SignedKeyList::parse(readWholeFile(root / "keys" / (std::to_string(v) + ".json"))));
        }
        return state;
    }

    // Whether that launcher takes the published release.
    bool launcherTakes(const std::string& version) const
    {
        // The state comes from a fresh walk on each call, so a release is judged by the newest
        // list, with the revocations and floors made since the last call.
        const ReleaseTrust trust({buildRoots()}, base / "state.json");
        const fs::path manifest = root / "manifests" / (version + ".json");
        const std::string bytes = readWholeFile(manifest);
        return trust.allows(walk(buildRoots()), "game", QByteArrayView(bytes),
            QByteArrayView(readWholeFile(manifest.string() + ".sig")));
    }

    // The manifest must carry a sequence, as the optional is read without a check.
    std::int64_t sequenceOf(const std::string& version) const
    {
        return *Manifest::fromJson(parseJsonObject(readWholeFile(root / "manifests" / (version + ".json")))).sequence;
    }

    // The order of these three matters: members are initialised as declared, base is made from
    // temporary and root from base. The folder is removed when temporary is destroyed with the
    // test object.
    QTemporaryDir temporary;
    fs::path base = temporary.path().toStdString();
    fs::path root = base / "server";
};

// A leak from start to recovery, each step checked the way the launcher
// will check it.
TEST_F(KeyListPublishing, RotationAndRecoveryVerifyAsTheLauncherChecks)
{
    init();
    publishRelease(request("a", "1.0"));
    EXPECT_TRUE(launcherTakes("1.0"));
    EXPECT_THAT([&] { publishRelease(request("b", "1.1")); },
        ::testing::ThrowsMessage<PublishError>(::testing::HasSubstr("does not allow the key")));

    // r1 and r3 sign here, r2 and r3 the next change: any two of the three reach the threshold.
    addReleaseKey(root, {pub("b"), {"game"}, {}}, {key("r1"), key("r3")});
    // Drops a and raises the floor of the game channel to 100 in one version. The next release
    // then takes sequence 100 and the one after it 101.
    revokeReleaseKey(root, pub("a"), {{"game", 100}}, {key("r2"), key("r3")});
    EXPECT_THAT([&] { publishRelease(request("a", "1.1")); },
        ::testing::ThrowsMessage<PublishError>(::testing::HasSubstr("does not allow the key")));
    publishRelease(request("b", "1.1"));
    EXPECT_TRUE(launcherTakes("1.1"));
    EXPECT_EQ(sequenceOf("1.1"), 100) << "releases go on from the floor";
    EXPECT_EQ(ReleaseTrust::lowestSequence(walk(buildRoots()), "game"), 100);

    // A rotation has to satisfy both sides: r1 and r2 reach the threshold of the outgoing roots,
    // n2 and n3 that of the incoming ones.
    rotateRoots(root, RootKeys{{pub("n1"), pub("n2"), pub("n3")}, 2}, {key("r1"), key("r2"), key("n2"), key("n3")});
    // b is already listed for game; this names it again with both channels, now signed by the new
    // roots alone.
    addReleaseKey(root, {pub("b"), {"game", "launcher"}, {}}, {key("n1"), key("n2")});
    publishRelease(request("b", "1.2"));
    EXPECT_TRUE(launcherTakes("1.2"));
    EXPECT_EQ(sequenceOf("1.2"), 101);
    // Init makes version 1, then add 2, revoke 3, rotate 4 and add 5. The two refused releases in
    // between leave the count alone.
    EXPECT_EQ(walk(buildRoots()).version, 5);
}

// Each refused change writes nothing: keys.json and keys/ stay as they were.
struct BadChange {
    const char* name;
    // Gets the fixture as well as the root, to reach the key files and public keys of the running
    // test.
    std::function<void(const KeyListPublishing&, const fs::path& root)> change;
    const char* reason;
};

void PrintTo(const BadChange& row, std::ostream* out)
{
    *out << row.name;
}

// KeyListPublishing is a plain test fixture, so the parameter comes in through WithParamInterface
// instead of TestWithParam.
class RefusedKeyListChange : public KeyListPublishing, public ::testing::WithParamInterface<BadChange> { };

// A change that goes through reaches ADD_FAILURE. One that is refused must also give the reason of
// its row, so a refusal on other grounds fails too, as does an exception of another type, which is
// not caught here.
TEST_P(RefusedKeyListChange, WritesNothing)
{
    init();
    const std::string before = readWholeFile(root / "keys.json");
    try {
        GetParam().change(*this, root);
        ADD_FAILURE() << "changed";
    } catch (const PublishError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr(GetParam().reason));
    }
    EXPECT_EQ(readWholeFile(root / "keys.json"), before);
    // Init made version 1, so an accepted change would have been kept as 2.json.
    EXPECT_FALSE(fs::exists(root / "keys" / "2.json"));
}

// The rotation rows take the two conditions apart. n1 and n2 alone give 0 of the 2 current
// signatures needed; r1, r2 and n1 satisfy the current roots but give 1 of the 2 that the new set
// asks of its own keys.
INSTANTIATE_TEST_SUITE_P(KeyList, RefusedKeyListChange,
    ::testing::Values(BadChange{"BelowThreshold",
                          [](const auto& t, const fs::path& root) {
                              addReleaseKey(root, {t.pub("b"), {"game"}, {}}, {t.key("r1")});
                          },
                          "needs 2 of the current root keys (given 1)"},
        BadChange{"OneRootKeyTwice",
            [](const auto& t, const fs::path& root) {
                // The same key under a second file name: signers have to be told apart by key and
                // not by path, or one holder could fill a threshold of two.
                fs::copy_file(t.key("r1"), t.key("r1-copy"));
                addReleaseKey(root, {t.pub("b"), {"game"}, {}}, {t.key("r1"), t.key("r1-copy")});
            },
            "same root key"},
        BadChange{"SignerNotARoot",
            [](const auto& t, const fs::path& root) {
                addReleaseKey(root, {t.pub("b"), {"game"}, {}}, {t.key("r1"), t.key("a")});
            },
            "is not a root key"},
        BadChange{"RootRotationByTheNewKeysOnly",
            [](const auto& t, const fs::path& root) {
                rotateRoots(root, RootKeys{{t.pub("n1"), t.pub("n2")}, 2}, {t.key("n1"), t.key("n2")});
            },
            "needs 2 of the current root keys (given 0)"},
        BadChange{"RootRotationByTheOldKeysOnly",
            [](const auto& t, const fs::path& root) {
                rotateRoots(root, RootKeys{{t.pub("n1"), t.pub("n2")}, 2}, {t.key("r1"), t.key("r2"), t.key("n1")});
            },
            "and 2 of its own (given 1)"},
        BadChange{"ThresholdAboveTheRoots",
            [](const auto& t, const fs::path& root) {
                // One root key can never reach a threshold of 2, so this set is refused although
                // enough current roots sign.
                rotateRoots(root, RootKeys{{t.pub("n1")}, 2}, {t.key("r1"), t.key("r2"), t.key("n1")});
            },
            "unusable"},
        BadChange{"RevokingAnUnlistedKey",
            [](const auto& t, const fs::path& root) {
                revokeReleaseKey(root, t.pub("b"), {}, {t.key("r1"), t.key("r2")});
            },
            "is not in key list version 1"},
        BadChange{"InitTwice", [](const auto& t, const fs::path& root) { initRoot(root, 1, {t.key("n1")}, {}); },
            "already exists"}),
    [](const ::testing::TestParamInfo<BadChange>& info) { return std::string(info.param.name); });

TEST_F(KeyListPublishing, FloorOnlyRises)
{
    init();
    revokeReleaseKey(root, pub("a"), {{"game", 100}}, {key("r1"), key("r2")});
    // b has to be listed first. Otherwise the revocation below would fail because the key is
    // unknown, and EXPECT_THROW, which sees just the type, could not tell that from a refused
    // floor.
    addReleaseKey(root, {pub("b"), {"game"}, {}}, {key("r1"), key("r2")});
    EXPECT_THROW(revokeReleaseKey(root, pub("b"), {{"game", 99}}, {key("r1"), key("r2")}), PublishError);
    EXPECT_EQ(currentKeyList(root)->list.sequenceFloor.at("game"), 100) << "carried into later versions";
}

TEST_F(KeyListPublishing, ExpiredKeyDoesNotPublish)
{
    // The date belongs to the release key and not to the list, so it is the key that has expired
    // here.
    initRoot(root, 1, {key("r1")}, {{pub("a"), {"game"}, parseExpiry("2001-01-01")}});
    EXPECT_THAT([&] { publishRelease(request("a", "1.0")); },
        ::testing::ThrowsMessage<PublishError>(::testing::HasSubstr("expired")));
    // Midnight UTC at the start of that day, in seconds since 1970.
    EXPECT_EQ(parseExpiry("2001-01-01"), 978307200);
    // Well formed, but there is no such day: the date has to be checked against the calendar too.
    EXPECT_THROW(parseExpiry("2001-02-30"), PublishError);
    EXPECT_THROW(parseExpiry("tomorrow"), PublishError);
}

// The commands as a studio types them.
TEST_F(KeyListPublishing, CommandLine)
{
    // Runs the real program and returns its exit code, or -1 after a crash, so a crash cannot pass
    // for the exit code 1 that refusals are expected to give.
    const auto run = [](const QStringList& arguments, QByteArray* output = nullptr) {
        QProcess process;
        process.start(QStringLiteral(QUENRITH_PUBLISH_PROGRAM), arguments);
        EXPECT_TRUE(process.waitForFinished(60'000));
        if (output != nullptr) {
            *output = process.readAllStandardOutput();
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };
    const auto file = [&](const char* name) { return QString::fromStdString(key(name).string()); };
    const QString out = QString::fromStdString(root.string());
    QByteArray printed;
    ASSERT_EQ(run({"root", "init", "--threshold", "2", "--out", out, "--release", file("a"), file("r1"), file("r2"),
                      file("r3")},
                  &printed),
        0);
    EXPECT_THAT(printed.toStdString(), ::testing::HasSubstr("-DQUENRITH_RELEASE_KEY_LIST=" + root.string() + "\n"));
    // A release key can be given as its Base64 text, as here, or as a key file, as in the calls
    // before and after.
    EXPECT_EQ(run({"keys", "add", "--out", out, "--release", QString::fromStdString(pub("b")), "--channels", "launcher",
                  "--expires", "2099-01-01", file("r1"), file("r2")}),
        0);
    EXPECT_EQ(
        run({"keys", "revoke", "--out", out, "--release", file("a"), "--floor", "game=50", file("r3"), file("r2")}), 0);
    // r1 and r2 sign for the old set and n1 for the new one, whose threshold drops to 1. From here
    // on n1 alone can sign a change.
    EXPECT_EQ(run({"keys", "rotate-root", "--out", out, "--threshold", "1", "--roots", file("n1"), file("r1"),
                  file("r2"), file("n1")}),
        0);
    EXPECT_EQ(run({"keys", "revoke", "--out", out, "--release", file("b"), file("r1")}), 1) << "no longer a root";
    EXPECT_EQ(run({"keys", "renew", "--out", out, "--list-expires", "2001-01-01", file("n1")}), 1) << "stale at once";
    EXPECT_EQ(run({"keys", "renew", "--out", out, "--list-expires", "2099-01-01", file("n1")}), 0);

    const KeyList list = currentKeyList(root)->list;
    // Init, add, revoke, rotate and the last renewal make five; the two calls that exited with 1
    // used up no version.
    EXPECT_EQ(list.version, 5);
    // 2099-01-01 at midnight UTC. The list and the key b carry the same date, each from its own
    // option.
    EXPECT_EQ(list.expires, 4070908800);
    ASSERT_EQ(list.releaseKeys.size(), 1u);
    EXPECT_EQ(list.releaseKeys[0].key, pub("b"));
    EXPECT_EQ(list.releaseKeys[0].channels, std::vector<std::string>{"launcher"});
    EXPECT_EQ(list.releaseKeys[0].expires, 4070908800);
    EXPECT_EQ(list.sequenceFloor.at("game"), 50);
    EXPECT_EQ(list.roots, (RootKeys{{pub("n1")}, 1}));
    EXPECT_EQ(walk(buildRoots()).version, 5);
}

// A list goes stale: every change names an expiry (a year on unless given),
// a renewal is the next version with everything else kept, and a release is
// not published under a stale list, which every launcher would refuse.
TEST_F(KeyListPublishing, ListsExpireAndAreRenewed)
{
    // Taken before the lists are made; the tolerance of 60 seconds further down covers the time
    // the calls in between need.
    const auto now
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    init();
    revokeReleaseKey(root, pub("a"), {{"game", 100}}, {key("r1"), key("r2")});
    addReleaseKey(root, {pub("b"), {"game"}, {}}, {key("r1"), key("r2")});
    const KeyList before = currentKeyList(root)->list;
    ASSERT_TRUE(before.expires);
    EXPECT_NEAR(static_cast<double>(*before.expires), static_cast<double>(now + defaultListLifetime), 60.0);

    // The list stood at version 3 after init, revoke and add, so this is version 4. r2 and r3 sign
    // it, a different pair from the one before.
    const SignedKeyList renewed = renewKeyList(root, {key("r2"), key("r3")}, parseExpiry("2099-01-01"));
    EXPECT_EQ(renewed.list.version, before.version + 1);
    EXPECT_EQ(renewed.list.expires, 4070908800);
    EXPECT_EQ(renewed.list.releaseKeys.size(), before.releaseKeys.size());
    EXPECT_EQ(renewed.list.roots, before.roots);
    EXPECT_EQ(renewed.list.sequenceFloor, before.sequenceFloor);
    EXPECT_EQ(walk(buildRoots()).version, renewed.list.version);
    EXPECT_THROW(renewKeyList(root, {key("r2")}), PublishError) << "below the threshold";

    // The same list as a studio's from before lists expired: no expiry.
    SignedKeyList stale = *currentKeyList(root);
    // Only the signed text is changed and the old signatures stay as they are. The expected
    // message therefore matters: "keys renew" shows that the release was refused over the expiry.
    Json signedList = parseJsonObject(stale.signedBytes);
    signedList.erase("expires");
    stale.signedBytes = signedList.dump(2);
    writeFileAtomically(root / "keys.json", stale.fileText());
    EXPECT_THAT([&] { publishRelease(request("b", "1.0")); },
        ::testing::ThrowsMessage<PublishError>(::testing::HasSubstr("keys renew")));
    // The refusal has to come before anything is written, so no manifest is left behind.
    EXPECT_FALSE(fs::exists(root / "manifests" / "1.0.json"));
}

// Root keys as typed: trimmed, in their one Base64 form, each once.
TEST_F(KeyListPublishing, RootKeysOnTheCommandLine)
{
    const QString r1 = QString::fromStdString(pub("r1"));
    const QString r2 = QString::fromStdString(pub("r2"));
    const QString r3 = QString::fromStdString(pub("r3"));
    QString unpadded = r1;
    unpadded.chop(1); // 64 bytes end in one "=": the same key without it
    ASSERT_TRUE(r1.endsWith(u'='));
    struct Row {
        const char* name;
        QString keys;
        QString threshold;
        std::optional<RootKeys> roots; // none: a usage error
    };
    const RootKeys three{{pub("r1"), pub("r2"), pub("r3")}, 2};
    // The expected roots are built from pub, so a key typed with spaces or without its padding has
    // to come out as the very same string. That is also how a repeated key is found, however it is
    // typed. AAAA is valid Base64 but decodes to three bytes, too short for a key.
    const Row rows[] = {
        {"SpacesAfterCommas", r1 + ", " + r2 + ", " + r3, "2", three},
        {"SpacesAround", "  " + r1 + " ,\t" + r2 + "," + r3 + "\n", " 2 ", three},
        {"UnpaddedIsTheSameKey", unpadded + "," + r2 + "," + r3, "2", three},
        {"OneKeyTwiceWithASpace", r1 + ", " + r1 + "," + r2, "2", std::nullopt},
        {"OneKeyTwicePaddedAndNot", r1 + "," + unpadded, "1", std::nullopt},
        {"NotAKey", r1 + ",AAAA", "1", std::nullopt},
        {"ThresholdAboveTheKeys", r1 + "," + r2, "3", std::nullopt},
    };
    for (const Row& row : rows) {
        if (row.roots) {
            EXPECT_EQ(tools::parseRootKeys(row.keys, row.threshold), row.roots) << row.name;
        } else {
            EXPECT_THROW(tools::parseRootKeys(row.keys, row.threshold), tools::UsageError) << row.name;
        }
    }
}

// quenrith-patch reads the list as the launcher does, so a release engineer
// checks a rotation before shipping it.
TEST_F(KeyListPublishing, PatchCommandChecksTheListLikeTheLauncher)
{
    init();
    publishRelease(request("a", "1.0"));
    // Version 2 moves to n1 and n2 with a threshold of 1, signed by r1 and r2 for the old set and
    // n1 for the new.
    rotateRoots(root, RootKeys{{pub("n1"), pub("n2")}, 1}, {key("r1"), key("r2"), key("n1")});
    ScriptedServer server;
    server.fallback([this](const RecordedRequest& request) {
        // mid(1) takes off the leading slash: joined to a path that starts with one, root would be
        // dropped on systems where that makes it absolute.
        const fs::path file = root / request.path.mid(1).toStdString();
        // With an error code, is_regular_file reports a failed lookup as false instead of throwing
        // inside the server's handler.
        std::error_code error;
        if (request.path.contains("..") || !fs::is_regular_file(file, error)) {
            return ScriptedReply(404, "not found");
        }
        return ScriptedReply(200, QByteArray::fromStdString(readWholeFile(file)));
    });
    // Runs "check" with the given roots and returns its exit code. The error text is dropped, as
    // the tests below look at the code and the normal output.
    const auto check = [&](const RootKeys& roots, QString* out) {
        QString err;
        QTextStream output(out);
        QTextStream errors(&err);
        QString keys;
        for (const std::string& key : roots.keys) {
            keys += (keys.isEmpty() ? "" : ",") + QString::fromStdString(key);
        }
        const QStringList arguments{"check", "--base", server.url("/").toString(), "--folder",
            QString::fromStdString((base / "installed").string()), "--platform", "windows", "--root-keys", keys,
            "--threshold", QString::number(roots.threshold)};
        return quenrith::testing::runTask(
            tools::runPatchCommand(tools::parsePatchCommand(arguments), &output, &errors));
    };
    QString out;
    EXPECT_EQ(check(buildRoots(), &out), 0);
    EXPECT_TRUE(out.contains("Key list version 2 verified.")) << out.toStdString();
    // n1 did sign version 2, but the walk begins at version 1, which the r keys signed. Knowing
    // the newest roots is not enough to start from.
    EXPECT_EQ(check(RootKeys{{pub("n1"), pub("n2")}, 1}, &out), 1) << "version 1 is not signed by these roots";
    EXPECT_EQ(check(RootKeys{{pub("r1"), pub("n2")}, 2}, &out), 1) << "one of two signed version 1";

    // Parsing alone has to refuse these arguments, so the address is never contacted.
    EXPECT_THROW(tools::parsePatchCommand({"check", "--base", "http://127.0.0.1:1/", "--folder", "/tmp/x",
                     "--root-keys", QString::fromStdString(pub("r1"))}),
        tools::UsageError)
        << "the threshold is never assumed";
    EXPECT_THROW(tools::parseSelfUpdateCommand({"--base", "http://127.0.0.1:1/", "--folder", "/tmp/x", "--current",
                     "1.0.0", "--root-keys", QString::fromStdString(pub("r1"))}),
        tools::UsageError);
    EXPECT_EQ(tools::parseSelfUpdateCommand(
                  {"--base", "http://127.0.0.1:1/", "--folder", "/tmp/x", "--current", "1.0.0", "--root-keys",
                      QString::fromStdString(pub("r1") + "," + pub("r2")), "--threshold", "2"})
                  .roots,
        (RootKeys{{pub("r1"), pub("r2")}, 2}));
}

// The root served over a scripted loopback server, as a mirror would.
class ServedRoot : public KeyListPublishing {
protected:
    void SetUp() override
    {
        // Comes first because it checks the temporary folder and makes the keys that the tests and
        // the served root depend on.
        KeyListPublishing::SetUp();
        // Reads the file anew for each request, so a test can rewrite keys.json or add a version
        // between two runs and the next request sees it.
        server.fallback([this](const RecordedRequest& request) {
            const fs::path file = root / request.path.mid(1).toStdString();
            std::error_code error;
            if (request.path.contains("..") || !fs::is_regular_file(file, error)) {
                return ScriptedReply(404, "not found");
            }
            return ScriptedReply(200, QByteArray::fromStdString(readWholeFile(file)));
        });
    }

    // quenrith-patch with arguments after the command's base and root keys.
    int patch(const QString& command, const QStringList& more, QString* err)
    {
        QString out;
        QTextStream output(&out);
        QTextStream errors(err);
        // The root keys are joined with ", ", so these runs also pass through the trimming of keys
        // typed with spaces.
        const QStringList arguments
            = QStringList{command, "--base", server.url("/").toString(), "--platform", "windows", "--root-keys",
                  QString::fromStdString(pub("r1") + ", " + pub("r2") + ", " + pub("r3")), "--threshold", "2"}
            + more;
        // The command holds pointers to the streams above. runTask returns with the command's exit
        // code, so they are still alive for as long as it writes to them.
        return quenrith::testing::runTask(
            tools::runPatchCommand(tools::parsePatchCommand(arguments), &output, &errors));
    }

    // Keeps the order of the requests. The prefix "/keys" matches both keys.json and the numbered
    // files under keys/, and leaves out manifests and their signatures.
    std::vector<QByteArray> listsFetched() const
    {
        std::vector<QByteArray> lists;
        for (const RecordedRequest& request : server.requests()) {
            if (request.path.startsWith("/keys")) {
                lists.push_back(request.path);
            }
        }
        return lists;
    }

    ScriptedServer server;
};

// A refused install says why under --verbose, for a list short of
// signatures as for one too long to read, and makes no game folder.
TEST_F(ServedRoot, RefusedInstallSaysWhyAndMakesNoFolder)
{
    init();
    publishRelease(request("a", "1.0"));
    SignedKeyList shortOfSignatures = *currentKeyList(root);
    // The signed text stays untouched, so nothing is wrong with the list but the number of
    // signatures: 1 where the roots ask for 2.
    shortOfSignatures.signatures.resize(1);
    // Trailing spaces are allowed after JSON, so the list would still parse and its signatures
    // still fit; the 2 MiB of padding make length the one thing to refuse.
    const std::string overlong = currentKeyList(root)->fileText() + std::string(2 << 20, ' ');
    struct Row {
        const char* name;
        std::string list;
        const char* why;
    };
    for (const Row& row : {Row{"ShortOfSignatures", shortOfSignatures.fileText(), "is signed by 1 of the 2"},
             Row{"TooLong", overlong, "keys.json: "}}) {
        writeFileAtomically(root / "keys.json", row.list);
        // Two levels deep, so that looking for the outer folder afterwards also catches an install
        // that made just the parent.
        const fs::path game = base / "game-folder" / "nested";
        QString err;
        EXPECT_EQ(patch("install", {"--folder", QString::fromStdString(game.string()), "--verbose"}, &err), 1)
            << row.name;
        EXPECT_TRUE(err.contains(QString::fromLatin1(row.why))) << row.name << ": " << err.toStdString();
        EXPECT_FALSE(fs::exists(base / "game-folder")) << row.name;
    }
}

// With --keys-state, a second run walks on from the version the first one
// kept, not from version 1 again.
TEST_F(ServedRoot, PatchCommandWalksOnFromItsState)
{
    init();
    publishRelease(request("a", "1.0"));
    addReleaseKey(root, {pub("b"), {"game"}, {}}, {key("r1"), key("r2")});
    const QString state = QString::fromStdString((base / "keys.state").string());
    const QStringList more{"--folder", QString::fromStdString((base / "probe").string()), "--keys-state", state};
    QString err;
    ASSERT_EQ(patch("check", more, &err), 0) << err.toStdString();
    // With no state yet, the walk starts at version 1. keys.json holds version 2, the newest, so
    // 1.json is the one numbered file it has to fetch.
    EXPECT_EQ(listsFetched(), (std::vector<QByteArray>{"/keys.json", "/keys/1.json"}));

    // Forgets the requests of the first run, so the lists counted next belong to the second alone.
    server.clearRequests();
    ASSERT_EQ(patch("check", more, &err), 0) << err.toStdString();
    EXPECT_EQ(listsFetched(), std::vector<QByteArray>{"/keys.json"});

    // Makes version 3, which keys.json then holds. It follows straight on the kept version 2, so
    // no numbered file is needed to bridge a gap.
    renewKeyList(root, {key("r1"), key("r3")});
    server.clearRequests();
    ASSERT_EQ(patch("check", more, &err), 0) << err.toStdString();
    EXPECT_EQ(listsFetched(), std::vector<QByteArray>{"/keys.json"}) << "version 3 follows the kept version 2";
}

} // namespace
