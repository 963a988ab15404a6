#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Paths read with Windows rules on every operating system. Paths that come
// from the network (manifest and index entries) are always read this way, so
// that a release behaves the same on the players' machines and ours. Text is
// UTF-8; case is ignored for ASCII letters only.
//
// Rules: "/" and "\" both separate; "C:\x", the drive-relative "C:x", the
// rooted "\x", UNC "\\server\share\x" and the "\\?\" and "\\.\" forms are
// all absolute (they have a root).
namespace quenrith::win_path {

bool isSeparator(char c);

// The root of a path: "C:\", "C:", "\", "\\server\share\", "\\?\C:\", or
// empty for a relative path. Separators in the result are as written.
std::string_view root(std::string_view path);

bool isAbsolute(std::string_view path);

// Collapses separators, "." and ".." segments; separators become "\". ".."
// never climbs above a root; a relative path keeps its leading "..". An empty
// result is ".".
std::string normalise(std::string_view path);

// base joined with part; an absolute part replaces base.
std::string join(std::string_view base, std::string_view part);

// True when child lies strictly inside parent (not equal to it).
bool isWithin(std::string_view parent, std::string_view child);

// True when both name the same path, ignoring ASCII case and separator kind.
bool equals(std::string_view a, std::string_view b);

// The components of a relative path received from the network, normalised,
// when it is safe to use inside an install folder; nothing otherwise. Refused:
// anything absolute or with a root (a leading separator, "C:x", UNC, "\\?\"),
// a colon anywhere (alternate data streams "a:b"), control characters, a
// component that is a reserved device name (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, with or without an extension) or ends in a dot or a space, and a
// path that does not stay strictly inside the folder after "." and "..".
std::optional<std::vector<std::string>> safeComponents(std::string_view path);

// True when safeComponents gives components; allocates nothing.
bool isSafeRelative(std::string_view path);

// folder joined with a safe relative path as a native path, or nothing when
// the path is not safe (see safeComponents).
std::optional<std::filesystem::path> resolveInside(const std::filesystem::path& folder, std::string_view path);

} // namespace quenrith::win_path
