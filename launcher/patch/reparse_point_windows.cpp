/*
 * Opens a folder entry without following it and asks whether it points to another place.
 * leadsElsewhere owns the handle that openEntry returns and reads the entry's attributes and
 * reparse tag through it. A missing entry is an ordinary answer, while other Win32 errors go
 * through fail and become exceptions.
 */
#include "patch/reparse_point_windows.h"

#include "support/errors.h"

#include <string>
#include <system_error>

namespace quenrith::windows_entry {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, DWORD error)
{
    const std::u8string name = path.u8string();
    throw FileSystemError(std::string(what) + " " + std::string(name.begin(), name.end()) + ": "
            + std::system_category().message(static_cast<int>(error)),
        std::error_code(static_cast<int>(error), std::system_category()));
}

} // namespace

bool isMissing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME
        || error == ERROR_BAD_NETPATH;
}

HANDLE openEntry(const std::filesystem::path& path)
{
    // Backup semantics are needed to open a folder at all, and the reparse flag opens a link
    // itself instead of its target.
    const HANDLE handle
        = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // Read at once, since a later API call can overwrite the thread's last error.
        const DWORD error = ::GetLastError();
        if (!isMissing(error)) {
            fail("Cannot open", path, error);
        }
    }
    return handle;
}

bool leadsElsewhere(const std::filesystem::path& path)
{
    const Handle entry(openEntry(path));
    if (entry.get() == INVALID_HANDLE_VALUE) {
        return false;
    }
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
        fail("Cannot read the metadata of", path, ::GetLastError());
    }
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
}

} // namespace quenrith::windows_entry
