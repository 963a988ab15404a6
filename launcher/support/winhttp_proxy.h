#pragma once

#include <string>
#include <string_view>

namespace quenrith {

// Proxy settings in WinHTTP's form (as Internet Options keeps them for the
// current user). Pure functions without Qt, so the Windows build's tests can
// run them under Wine and the Linux tests too.
struct WinHttpProxySettings {
    // "host:port" for every scheme, or per scheme "http=host:8080;https=host:8443".
    std::string proxy;
    // Hosts reached directly, separated by ";" or spaces: patterns with "*"
    // ("*.example", "10.*"), "<local>" for names without a dot, and
    // "<-loopback>" to send loopback hosts through the proxy too.
    std::string bypass;
};

// The proxy URL for a request to scheme://host ("http://host:port", or the
// entry as given when it names its own scheme), or "" for a direct connection.
// scheme and host are lower case; an IPv6 host comes without brackets.
std::string winHttpProxyFor(const WinHttpProxySettings& settings, std::string_view scheme, std::string_view host);

#ifdef _WIN32
// The current user's settings (WinHttpGetIEProxyConfigForCurrentUser); empty
// ones when there are none or they cannot be read. An automatic
// configuration script is not run.
WinHttpProxySettings currentUserProxySettings();
#endif

} // namespace quenrith
