#include "platform/win_path.h"

#include <algorithm>
#include <array>

namespace quenrith::win_path {

namespace {

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

bool isDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Length of the component starting at from (up to the next separator).
std::size_t componentEnd(std::string_view path, std::size_t from)
{
    while (from < path.size() && !isSeparator(path[from])) {
        ++from;
    }
    return from;
}

std::vector<std::string_view> splitComponents(std::string_view rest)
{
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    while (at < rest.size()) {
        if (isSeparator(rest[at])) {
            ++at;
            continue;
        }
        const std::size_t end = componentEnd(rest, at);
        parts.push_back(rest.substr(at, end - at));
        at = end;
    }
    return parts;
}

// What ".." does when there is nothing left to climb out of.
enum class AboveStart { keep, drop, refuse };

// "." and ".." resolved. Gives nothing when ".." climbs above the start and
// that is refused.
std::optional<std::vector<std::string>> resolveDots(const std::vector<std::string_view>& parts, AboveStart above)
{
    std::vector<std::string> resolved;
    for (std::string_view part : parts) {
        if (part == ".") {
            continue;
        }
        if (part == "..") {
            if (!resolved.empty() && resolved.back() != "..") {
                resolved.pop_back();
            } else if (above == AboveStart::keep) {
                resolved.emplace_back("..");
            } else if (above == AboveStart::refuse) {
                return std::nullopt;
            }
            continue;
        }
        resolved.emplace_back(part);
    }
    return resolved;
}

std::string withBackslashes(std::string_view text)
{
    std::string result(text);
    std::replace(result.begin(), result.end(), '/', '\\');
    return result;
}

bool isReservedDeviceName(std::string_view component)
{
    // The name before the first dot decides: "NUL.txt" is the device too.
    const std::string_view stem = component.substr(0, component.find('.'));
    // Windows also ignores trailing spaces before the extension ("NUL .txt").
    std::string_view trimmed = stem;
    while (!trimmed.empty() && trimmed.back() == ' ') {
        trimmed.remove_suffix(1);
    }
    static constexpr std::array<std::string_view, 4> plain{"con", "prn", "aux", "nul"};
    for (std::string_view name : plain) {
        if (equalsIgnoringCase(trimmed, name)) {
            return true;
        }
    }
    if (trimmed.size() == 4 && trimmed[3] >= '1' && trimmed[3] <= '9') {
        const std::string_view prefix = trimmed.substr(0, 3);
        return equalsIgnoringCase(prefix, "com") || equalsIgnoringCase(prefix, "lpt");
    }
    return false;
}

} // namespace

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

std::string_view root(std::string_view path)
{
    if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':') {
        return path.substr(0, (path.size() >= 3 && isSeparator(path[2])) ? 3 : 2);
    }
    if (path.empty() || !isSeparator(path[0])) {
        return {};
    }
    if (path.size() < 2 || !isSeparator(path[1])) {
        return path.substr(0, 1);
    }
    // "\\?\" and "\\.\" take the next component with them ("\\?\C:\").
    // UNC "\\server\share\" takes two components.
    const bool device = path.size() >= 4 && (path[2] == '?' || path[2] == '.') && isSeparator(path[3]);
    std::size_t at = device ? 4 : 2;
    const int components = device ? 1 : 2;
    for (int i = 0; i < components; ++i) {
        at = componentEnd(path, at);
        if (at < path.size()) {
            ++at; // the separator after the component
        }
    }
    return path.substr(0, at);
}

bool isAbsolute(std::string_view path)
{
    return !root(path).empty();
}

std::string normalise(std::string_view path)
{
    const std::string_view start = root(path);
    const auto parts
        = resolveDots(splitComponents(path.substr(start.size())), start.empty() ? AboveStart::keep : AboveStart::drop);
    std::string result = withBackslashes(start);
    // A UNC root written without its final separator gets one when more follows.
    bool needsSeparator = !result.empty() && result.back() != '\\' && result.back() != ':';
    for (const std::string& part : *parts) {
        if (needsSeparator) {
            result += '\\';
        }
        result += part;
        needsSeparator = true;
    }
    return result.empty() ? std::string(".") : result;
}

std::string join(std::string_view base, std::string_view part)
{
    if (isAbsolute(part) || base.empty()) {
        return std::string(part);
    }
    std::string result(base);
    if (!isSeparator(result.back()) && !(result.size() == 2 && result[1] == ':')) {
        result += '\\';
    }
    result += part;
    return result;
}

bool equals(std::string_view a, std::string_view b)
{
    return equalsIgnoringCase(normalise(a), normalise(b));
}

bool isWithin(std::string_view parent, std::string_view child)
{
    const std::string outer = normalise(parent);
    const std::string inner = normalise(child);
    if (outer == ".") {
        // The current folder holds every relative path that does not climb out.
        return !isAbsolute(inner) && inner != "." && inner != ".." && inner.rfind("..\\", 0) != 0;
    }
    if (inner.size() <= outer.size() || !equalsIgnoringCase(std::string_view(inner).substr(0, outer.size()), outer)) {
        return false;
    }
    // C:\a holds C:\a\b but not C:\ab; a root such as C:\ ends in a separator already.
    return outer.back() == '\\' || inner[outer.size()] == '\\';
}

namespace {

struct Scan {
    bool safe = false;
    // Already in normal form ("/" between components, no "." or "..", no
    // empty component): it can be used as it stands.
    bool plain = false;
};

// What safeComponents decides, without making the components.
Scan scanRelative(std::string_view path)
{
    if (path.empty() || isAbsolute(path)) {
        return {};
    }
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ':' || byte < 0x20 || byte == 0x7f) {
            return {};
        }
    }
    bool plain = !isSeparator(path.back());
    int depth = 0; // components kept after "." and ".."
    std::size_t at = 0;
    while (at < path.size()) {
        if (isSeparator(path[at])) {
            plain = plain && path[at] == '/' && at > 0 && !isSeparator(path[at - 1]);
            ++at;
            continue;
        }
        const std::size_t end = componentEnd(path, at);
        const std::string_view part = path.substr(at, end - at);
        at = end;
        if (part == "." || part == "..") {
            plain = false;
            if (part == "..") {
                if (depth == 0) {
                    return {};
                }
                --depth;
            }
            continue;
        }
        if (part.back() == '.' || part.back() == ' ' || isReservedDeviceName(part)) {
            return {};
        }
        ++depth;
    }
    return {depth > 0, plain};
}

} // namespace

std::optional<std::vector<std::string>> safeComponents(std::string_view path)
{
    if (!scanRelative(path).safe) {
        return std::nullopt;
    }
    return resolveDots(splitComponents(path), AboveStart::refuse);
}

bool isSafeRelative(std::string_view path)
{
    return scanRelative(path).safe;
}

std::optional<std::filesystem::path> resolveInside(const std::filesystem::path& folder, std::string_view path)
{
    const Scan scan = scanRelative(path);
    if (!scan.safe) {
        return std::nullopt;
    }
    // Joined as text and appended once: a path appended one component at a
    // time splits itself again at every step, for every file of a release.
    std::u8string relative;
    if (scan.plain) {
        relative.assign(path.begin(), path.end());
    } else {
        const auto components = resolveDots(splitComponents(path), AboveStart::refuse);
        for (const std::string& component : *components) {
            if (!relative.empty()) {
                relative += u8'/';
            }
            relative.append(component.begin(), component.end());
        }
    }
    std::filesystem::path result = folder / std::filesystem::path(std::move(relative));
    result.make_preferred();
    return result;
}

} // namespace quenrith::win_path
