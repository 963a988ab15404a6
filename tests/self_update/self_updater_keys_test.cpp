#include "self_updater_fixture.h"

#include "patch/key_list_trust.h"
#include "patch/patch_failure.h"
#include "publish/key_list_file.h"
#include "publish/signing_key.h"

namespace quenrith::testing {
namespace {

// A launcher built with root keys takes a launcher release only from a key
// that the signed key list allows for the "launcher" channel.
TEST_F(SelfUpdaterTest, DownloadChecksLauncherReleasesAgainstTheKeyList)
{
    publish("1.12.0", launcherV2);
    const fs::path rootKey = base / "root.pem";
    publish::SigningKey::generate().saveNew(rootKey);
    const std::string releaseKey
        = publish::SigningKey::load(fs::path(QUENRITH_TEST_KEYS) / "test_release_key.pem").publicKeyBase64();
    publish::initRoot(root, 1, {rootKey}, {{releaseKey, {"game"}, {}}});

    SelfUpdater::Options withList = options();
    withList.checkSignature = [](QByteArray, QString) { return true; }; // not the check used
    withList.trust = std::make_shared<ReleaseTrust>(
        ReleaseTrust::Anchor{RootKeys{{publish::SigningKey::load(rootKey).publicKeyBase64()}, 1}},
        home / "release_keys_launcher.json");
    auto updater = makeUpdater(withList);
    try {
        download(*updater, QStringLiteral("1.12.0"));
        FAIL() << "a key for game releases signed the launcher";
    } catch (const PatchException& e) {
        EXPECT_EQ(e.failure, PatchFailure::unsigned_);
    }
    EXPECT_FALSE(fs::exists(staging / "quenrith_launcher.exe"));

    publish::addReleaseKey(root, {releaseKey, {"game", "launcher"}, {}}, {rootKey});
    EXPECT_EQ(download(*updater, QStringLiteral("1.12.0")).version, "1.12.0");
    EXPECT_EQ(withList.trust->load().version, 2);
    updater->close();
}

} // namespace
} // namespace quenrith::testing
