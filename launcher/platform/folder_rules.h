#pragma once

#include <filesystem>

// How local folders are compared: by POSIX rules (case matters, only "/"
// separates) or by Windows rules (ASCII letters compared without regard to
// case, "/" and "\" alike). Both are lexical: links are not followed and the
// file system is not touched, except that a relative path is taken from the
// current folder. A small value, cheap to copy into coroutines and workers.
namespace quenrith {

class FolderRules {
public:
    enum class Style { posix, windows };

    static FolderRules posix() { return FolderRules(Style::posix); }
    static FolderRules windows() { return FolderRules(Style::windows); }

    Style style() const { return style_; }

    // Absolute and normalised: ".", ".." and doubled separators removed, no
    // trailing separator except at a root; Windows style writes "\".
    // FileSystemError when a relative path meets an unreadable current folder.
    std::filesystem::path normalised(const std::filesystem::path& path) const;

    // The same folder, after normalising both.
    bool same(const std::filesystem::path& a, const std::filesystem::path& b) const;
    // inner lies strictly inside outer (continues it after a separator).
    bool isWithin(const std::filesystem::path& inner, const std::filesystem::path& outer) const;
    // same or isWithin.
    bool isSameOrWithin(const std::filesystem::path& inner, const std::filesystem::path& outer) const
    {
        return same(inner, outer) || isWithin(inner, outer);
    }

private:
    explicit FolderRules(Style style)
        : style_(style)
    {
    }

    Style style_;
};

} // namespace quenrith
