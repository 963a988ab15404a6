/*
 * Picks the proxy for a request from WinHTTP-style text settings. The bypass list is checked
 * first, and a match there means a direct connection whatever the proxy list says. Otherwise the
 * proxy list is searched for an entry for the scheme, with the first entry without a scheme as
 * fallback. The helpers work on views into the settings, so nothing is copied until the result is
 * built.
 */
#include "support/winhttp_proxy.h"

#include <algorithm>
#include <vector>

namespace quenrith {

namespace {

std::vector<std::string_view> entriesOf(std::string_view list)
{
    std::vector<std::string_view> entries;
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t end = list.find_first_of("; \t\r\n", at);
        const std::size_t stop = end == std::string_view::npos ? list.size() : end;
        // Skips the empty pieces between neighbouring separators: "a; b" gives "a" and "b".
        if (stop > at) {
            entries.push_back(list.substr(at, stop - at));
        }
        at = stop + 1;
    }
    return entries;
}

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// text against a pattern where "*" stands for any run of characters.
bool matches(std::string_view pattern, std::string_view text)
{
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && lower(pattern[p]) == lower(text[t])) {
            ++p;
            ++t;
        } else if (star != std::string_view::npos) {
            // Mismatch after a star: let the star take one more character and try again. With
            // "*.example" and "a.b.example" the star first takes "a", fails at "b", and ends up
            // taking "a.b".
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run, so "10.*" matches "10." too.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

bool isLoopback(std::string_view host)
{
    return equalsIgnoringCase(host, "localhost") || host == "127.0.0.1" || host == "::1";
}

bool bypasses(std::string_view bypass, std::string_view host)
{
    bool loopbackDirect = true;
    for (std::string_view entry : entriesOf(bypass)) {
        if (entry == "<-loopback>") {
            loopbackDirect = false;
        } else if (entry == "<local>") {
            if (host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos) {
                return true;
            }
        } else {
            if (const std::size_t scheme = entry.find("://"); scheme != std::string_view::npos) {
                entry.remove_prefix(scheme + 3);
            }
            if (matches(entry, host)) {
                return true;
            }
        }
    }
    // Decided after the loop because "<-loopback>" may stand anywhere in the list. It lifts only
    // this default; another entry that matches the host still bypasses the proxy.
    return loopbackDirect && isLoopback(host);
}

} // namespace

std::string winHttpProxyFor(const WinHttpProxySettings& settings, std::string_view scheme, std::string_view host)
{
    if (bypasses(settings.bypass, host)) {
        return {};
    }
    std::string_view chosen;
    for (std::string_view entry : entriesOf(settings.proxy)) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            if (chosen.empty()) {
                chosen = entry;
            }
        } else if (equalsIgnoringCase(entry.substr(0, equals), scheme)) {
            // An entry for the scheme wins wherever it stands: "p:1;https=q:2" gives q:2 for https
            // and p:1 for http.
            chosen = entry.substr(equals + 1);
            break;
        }
    }
    if (chosen.empty()) {
        return {};
    }
    if (chosen.find("://") != std::string_view::npos) {
        return std::string(chosen);
    }
    return "http://" + std::string(chosen);
}

} // namespace quenrith
