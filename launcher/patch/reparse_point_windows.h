#pragma once

#include <windows.h>

#include <filesystem>

// The entries of a Windows folder as they are, never what a reparse point
// leads to: shared by the file metadata and the install folder's file
// operations. Free of Qt.
namespace quenrith::windows_entry {

// Whether a Win32 error means that nothing is at the path.
bool isMissing(DWORD error);

// Closes the handle on every path out.
class Handle {
public:
    explicit Handle(HANDLE handle)
        : handle_(handle)
    {
    }
    ~Handle()
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// The entry itself, opened for its attributes; INVALID_HANDLE_VALUE when
// nothing is there. Other failures throw FileSystemError.
HANDLE openEntry(const std::filesystem::path& path);

// Whether the entry is a reparse point that names another place (a symbolic
// link, a junction). Placeholders of cloud storage and deduplicated files are
// reparse points too, and are files in their own right. False when nothing is
// there.
bool leadsElsewhere(const std::filesystem::path& path);

} // namespace quenrith::windows_entry
