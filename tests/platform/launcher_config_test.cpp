/*
 * Checks which base addresses the launcher accepts and how further addresses are built from one.
 * An address goes through fromUrl, which either gives a config whose base ends in a slash or
 * throws FormatError; the later tests resolve references and release folders against such a base.
 * The closing slash links the two halves, since relative resolution depends on it.
 */
#include "platform/launcher_config.h"
#include "support/errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using quenrith::FormatError;
using quenrith::LauncherConfig;

namespace {

// One row of the address table; "accepted" both selects the branch of the test and holds the exact
// text expected there.
struct AddressCase {
    const char* name;
    const char* address;
    // The accepted base address, or nothing when the address is refused as
    // not https.
    std::optional<const char*> accepted;
};

void PrintTo(const AddressCase& row, std::ostream* out)
{
    *out << row.name;
}

class LauncherConfigAddress : public ::testing::TestWithParam<AddressCase> { };

TEST_P(LauncherConfigAddress, AcceptsOrRefuses)
{
    const AddressCase& row = GetParam();
    const QString address = QString::fromUtf8(row.address);
    if (row.accepted) {
        const LauncherConfig config = LauncherConfig::fromUrl(address);
        EXPECT_EQ(config.baseUrl.toString().toStdString(), *row.accepted);
        // Holds for each accepted row, also where the slash was already present and must not be
        // doubled.
        EXPECT_TRUE(config.baseUrl.toString().endsWith('/'));
        return;
    }
    try {
        LauncherConfig::fromUrl(address);
        // FAIL leaves the test at once and throws no FormatError, so an accepted address cannot
        // end up in the handler below.
        FAIL() << "accepted " << row.address;
    } catch (const FormatError& error) {
        // The message repeats the address as it was given, not a parsed or lower-cased form.
        EXPECT_EQ(std::string(error.what()), std::string("The patch address must use https: ") + row.address);
    }
}

// Plain http passes for the local hosts listed here and is refused for the others. The host is
// what counts, not where "localhost" appears in the text: before an "@" it is user information,
// and in front of a further domain it is only a subdomain. Scheme and host come back in lower
// case, and the slash is added at the end of the whole text, even after a query.
INSTANTIATE_TEST_SUITE_P(Table, LauncherConfigAddress,
    ::testing::Values(AddressCase{"HttpsGetsSlash", "https://play.example.com", "https://play.example.com/"},
        AddressCase{"HttpsSlashKept", "https://play.example.com/", "https://play.example.com/"},
        AddressCase{"HttpsPathGetsSlash", "https://cdn.example.com/game", "https://cdn.example.com/game/"},
        AddressCase{"HttpsPortAndQueryKept", "https://example.com:8443/a?x=1", "https://example.com:8443/a?x=1/"},
        AddressCase{"UppercaseHttps", "HTTPS://Play.Example.COM/", "https://play.example.com/"},
        AddressCase{"HttpLocalhost", "http://localhost", "http://localhost/"},
        AddressCase{"HttpLocalhostPort", "http://localhost:8080/", "http://localhost:8080/"},
        AddressCase{"HttpLocalhostUppercase", "HTTP://LOCALHOST:8080/", "http://localhost:8080/"},
        AddressCase{"HttpIpv4Loopback", "http://127.0.0.1:9000/base/", "http://127.0.0.1:9000/base/"},
        AddressCase{"HttpIpv6Loopback", "http://[::1]:8080", "http://[::1]:8080/"},
        AddressCase{"HttpIpv6LoopbackNoPort", "http://[::1]/", "http://[::1]/"},
        AddressCase{"HttpOtherHost", "http://play.example.com/", std::nullopt},
        AddressCase{"HttpOtherLoopbackAddress", "http://127.0.0.2/", std::nullopt},
        AddressCase{"HttpLocalhostAsUserInfo", "http://localhost@evil.example/", std::nullopt},
        AddressCase{"HttpLocalhostSubdomain", "http://localhost.evil.example/", std::nullopt},
        AddressCase{"HttpOtherIpv6", "http://[::2]/", std::nullopt},
        AddressCase{"FtpScheme", "ftp://play.example.com/", std::nullopt},
        AddressCase{"FileScheme", "file:///srv/patch/", std::nullopt},
        AddressCase{"WssLoopback", "wss://localhost/", std::nullopt},
        AddressCase{"NoScheme", "play.example.com", std::nullopt}, AddressCase{"Empty", "", std::nullopt}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

TEST(LauncherConfig, TextThatIsNotAUriIsAFormatError)
{
    // A space in the host, an unclosed IPv6 bracket and a percent sign without hex digits: these
    // fail as URLs, before the scheme matters.
    for (const char* address : {"https://exa mple.com/", "http://[::1", "https://%zz/"}) {
        try {
            LauncherConfig::fromUrl(QString::fromUtf8(address));
            // Unlike FAIL, this records the failure and lets the loop go on to the remaining
            // addresses.
            ADD_FAILURE() << "accepted " << address;
        } catch (const FormatError& error) {
            // This wording sets a parse failure apart from the https refusal, which is a
            // FormatError as well.
            EXPECT_NE(std::string(error.what()).find("source was"), std::string::npos) << error.what();
        }
    }
}

TEST(LauncherConfig, ReferencesResolveBelowTheBasePath)
{
    // Given without a closing slash on purpose. Had fromUrl not added one, resolving "auth/login"
    // would replace "korvessan" instead of going below it.
    const LauncherConfig config = LauncherConfig::fromUrl("https://example.com/korvessan");
    EXPECT_EQ(config.resolve("auth/login").toString(), "https://example.com/korvessan/auth/login");
    EXPECT_EQ(config.resolve("launcher/").toString(), "https://example.com/korvessan/launcher/");
    // An empty reference gives the base itself.
    EXPECT_EQ(config.resolve("").toString(), "https://example.com/korvessan/");
    EXPECT_EQ(
        config.baseUrl.resolved(QUrl("devlog/feed.json")).toString(), "https://example.com/korvessan/devlog/feed.json");
}

TEST(LauncherConfig, ReleasesLiveBeneathThePlatformOffWindows)
{
    // On Windows the releases sit directly at the base and in "launcher/"; in the other branch
    // each of the two gets a further "linux/" folder.
    const LauncherConfig config = LauncherConfig::fromUrl("https://example.com/korvessan/");
#ifdef Q_OS_WIN
    EXPECT_EQ(quenrith::releasePlatform(), "windows");
    EXPECT_EQ(config.gameReleases().toString(), "https://example.com/korvessan/");
    EXPECT_EQ(config.launcherReleases().toString(), "https://example.com/korvessan/launcher/");
#else
    EXPECT_EQ(quenrith::releasePlatform(), "linux");
    EXPECT_EQ(config.gameReleases().toString(), "https://example.com/korvessan/linux/");
    EXPECT_EQ(config.launcherReleases().toString(), "https://example.com/korvessan/launcher/linux/");
#endif
}

TEST(LauncherConfig, BuiltInAddressIsAccepted)
{
    const QString builtIn = LauncherConfig::builtInBaseUrl();
    EXPECT_TRUE(builtIn.endsWith('/'));
    // The built-in address must already be in the form fromUrl produces, so that passing it
    // through changes nothing.
    EXPECT_EQ(LauncherConfig::fromUrl(builtIn).baseUrl.toString(), builtIn);
}

} // namespace
