/*
 * Normalises both paths first, then compares the results by the rules of the chosen style. POSIX
 * paths go through std::filesystem and are matched component by component, while Windows paths are
 * handled as UTF-8 text by win_path. Only a relative path needs the current folder, and failing to
 * read it throws.
 */
#include "platform/folder_rules.h"

#include "platform/path_text.h"
#include "platform/win_path.h"
#include "support/errors.h"

#include <system_error>

namespace quenrith {

namespace fs = std::filesystem;

namespace {

fs::path posixNormalised(const fs::path& path)
{
    fs::path absolute = path;
    if (!absolute.is_absolute()) {
        std::error_code error;
        const fs::path here = fs::current_path(error);
        if (error) {
            throw FileSystemError("Can't read the current folder: " + error.message());
        }
        absolute = here / path;
    }
    fs::path normal = absolute.lexically_normal();
    // lexically_normal keeps a trailing separator, so "/a/b/" ends in an empty component and would
    // differ from "/a/b". A bare root has no relative path and stays as it is.
    if (!normal.has_filename() && normal.has_relative_path()) {
        normal = normal.parent_path();
    }
    return normal;
}

// Component by component, so "/a/b" is not inside "/a/bc" and "///" is "/".
bool posixStartsWith(const fs::path& inner, const fs::path& outer, bool strictly)
{
    auto innerPart = inner.begin();
    for (const fs::path& outerPart : outer) {
        if (innerPart == inner.end() || *innerPart != outerPart) {
            return false;
        }
        ++innerPart;
    }
    // All of outer has matched here. Inner "/a/b" against outer "/a" has "b" left over and counts
    // only as strictly inside, while equal paths have nothing left.
    return strictly ? innerPart != inner.end() : innerPart == inner.end();
}

std::string windowsNormalised(const fs::path& path)
{
    std::string text = utf8Of(path);
    if (!win_path::isAbsolute(text)) {
        std::error_code error;
        const fs::path here = fs::current_path(error);
        if (error) {
            throw FileSystemError("Can't read the current folder: " + error.message());
        }
        text = win_path::join(utf8Of(here), text);
    }
    return win_path::normalise(text);
}

} // namespace

fs::path FolderRules::normalised(const fs::path& path) const
{
    if (style_ == Style::windows) {
        return pathFromUtf8(windowsNormalised(path));
    }
    return posixNormalised(path);
}

bool FolderRules::same(const fs::path& a, const fs::path& b) const
{
    if (style_ == Style::windows) {
        return win_path::equals(windowsNormalised(a), windowsNormalised(b));
    }
    return posixStartsWith(posixNormalised(a), posixNormalised(b), false);
}

bool FolderRules::isWithin(const fs::path& inner, const fs::path& outer) const
{
    if (style_ == Style::windows) {
        // win_path takes the outer folder first, the reverse of this method's order.
        return win_path::isWithin(windowsNormalised(outer), windowsNormalised(inner));
    }
    return posixStartsWith(posixNormalised(inner), posixNormalised(outer), true);
}

} // namespace quenrith
