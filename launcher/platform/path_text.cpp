/*
 * Converts paths to and from UTF-8 through char8_t strings, which std::filesystem treats as UTF-8
 * on every platform; qtTextOf builds on utf8Of.
 */
#include "platform/path_text.h"

namespace quenrith {

std::string utf8Of(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path pathFromUtf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

QString qtTextOf(const std::filesystem::path& path)
{
    const std::string text = utf8Of(path);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace quenrith
