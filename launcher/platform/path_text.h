#pragma once

#include <QString>

#include <filesystem>
#include <string>
#include <string_view>

// Paths as text. Settings, manifests and the path rules work on UTF-8 text;
// std::filesystem::path would read a plain std::string in the ANSI code page
// on Windows, so every crossing between the two goes through these.
namespace quenrith {

std::string utf8Of(const std::filesystem::path& path);
std::filesystem::path pathFromUtf8(std::string_view text);

// The path as a QString, for Qt calls that take one (process arguments).
QString qtTextOf(const std::filesystem::path& path);

} // namespace quenrith
