/*
 * Holds the choice of a proxy to a table of cases. A row gives the settings with the scheme and
 * host of a request, and one parameterised test compares the chosen proxy URL with the expected
 * one.
 */
#include "support/winhttp_proxy.h"

#include <gtest/gtest.h>

#include <string>

using quenrith::winHttpProxyFor;
using quenrith::WinHttpProxySettings;

struct ProxyCase {
    const char* name;
    // In the rows the first string is the proxy, one for all schemes or scheme=host:port entries,
    // and the second is the bypass list.
    WinHttpProxySettings settings;
    const char* scheme;
    const char* host;
    std::string proxy; // "" is a direct connection
};

void PrintTo(const ProxyCase& row, std::ostream* out)
{
    *out << row.name;
}

class WinHttpProxy : public ::testing::TestWithParam<ProxyCase> { };

TEST_P(WinHttpProxy, ChoosesTheProxyOfTheRequest)
{
    const ProxyCase& row = GetParam();
    EXPECT_EQ(winHttpProxyFor(row.settings, row.scheme, row.host), row.proxy);
}

INSTANTIATE_TEST_SUITE_P(Rows, WinHttpProxy,
    ::testing::Values(ProxyCase{"NoProxy", {"", ""}, "https", "cdn.example", ""},
        ProxyCase{"OneForEveryScheme", {"proxy.corp:8080", ""}, "https", "cdn.example", "http://proxy.corp:8080"},
        ProxyCase{"PerSchemeHttps", {"http=h:8080;https=h:8443", ""}, "https", "cdn.example", "http://h:8443"},
        ProxyCase{"PerSchemeHttp", {"http=h:8080;https=h:8443", ""}, "http", "cdn.example", "http://h:8080"},
        ProxyCase{"NoEntryForTheScheme", {"http=h:8080", ""}, "https", "cdn.example", ""},
        ProxyCase{"SchemeEntryBeatsTheGeneralOne", {"h:1 https=s:2", ""}, "https", "cdn.example", "http://s:2"},
        ProxyCase{"EntryWithItsOwnScheme", {"https=https://h:8443", ""}, "https", "cdn.example", "https://h:8443"},
        ProxyCase{"BypassWildcard", {"h:8080", "<local>;*.example"}, "https", "cdn.example", ""},
        ProxyCase{"BypassIgnoresCase", {"h:8080", "*.EXAMPLE"}, "https", "cdn.example", ""},
        ProxyCase{
            "BypassDoesNotMatchAnotherDomain", {"h:8080", "*.example"}, "https", "cdn.example.org", "http://h:8080"},
        ProxyCase{"BypassAddressPrefix", {"h:8080", "10.*"}, "https", "10.1.2.3", ""},
        ProxyCase{"LocalIsANameWithoutADot", {"h:8080", "<local>"}, "https", "intranet", ""},
        ProxyCase{"LocalDoesNotCoverDottedNames", {"h:8080", "<local>"}, "https", "cdn.example", "http://h:8080"},
        ProxyCase{"LoopbackGoesDirect", {"h:8080", ""}, "http", "127.0.0.1", ""},
        ProxyCase{"LoopbackNameGoesDirect", {"h:8080", ""}, "http", "localhost", ""},
        ProxyCase{"LoopbackProxiedWhenAsked", {"h:8080", "<-loopback>"}, "http", "::1", "http://h:8080"}),
    [](const auto& info) { return std::string(info.param.name); });
