#include "patch/install_files.h"
#include "patch/install_files_folder.h"

#include "patch/patch_failure.h"
#include "patch/reparse_point_windows.h"
#include "support/errors.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <system_error>

namespace quenrith::install_files {

namespace {

using windows_entry::Handle;
using windows_entry::isMissing;
using windows_entry::leadsElsewhere;
using windows_entry::openEntry;

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, DWORD error)
{
    const std::u8string name = path.u8string();
    throw FileSystemError(std::string(what) + " " + std::string(name.begin(), name.end()) + ": "
            + std::system_category().message(static_cast<int>(error)),
        std::error_code(static_cast<int>(error), std::system_category()));
}

// FileDispositionInfoEx and its flags (Windows 10 1607 on), spelled out:
// the SDK headers declare them only for newer _WIN32_WINNT targets.
constexpr auto fileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
struct DispositionEx {
    DWORD flags;
};
constexpr DWORD dispositionDelete = 0x1;
constexpr DWORD dispositionPosixSemantics = 0x2;

// Attributes of the entry itself (a reparse point's own), or nothing.
std::optional<DWORD> attributesOf(const std::filesystem::path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA facts{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &facts)) {
        const DWORD error = ::GetLastError();
        if (isMissing(error)) {
            return std::nullopt;
        }
        fail("Cannot read the metadata of", path, error);
    }
    return facts.dwFileAttributes;
}

EntryKind kindOf(const std::filesystem::path& path, DWORD attributes)
{
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && leadsElsewhere(path)) {
        return EntryKind::link;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EntryKind::folder;
    }
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
        return EntryKind::other;
    }
    return EntryKind::file;
}

// Removes a link itself: a link to a folder (and a junction) is a folder
// entry, removed as one, which leaves its target and the target's files be.
void removeEntry(const std::filesystem::path& path, DWORD attributes)
{
    const bool removed
        = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
    if (!removed) {
        const DWORD error = ::GetLastError();
        if (!isMissing(error)) {
            fail("Cannot delete", path, error);
        }
    }
}

} // namespace

EntryKind entryKind(const std::filesystem::path& path)
{
    const std::optional<DWORD> attributes = attributesOf(path);
    return attributes ? kindOf(path, *attributes) : EntryKind::missing;
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path)
{
    const Handle entry(openEntry(path));
    if (entry.get() == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    // The 128-bit id where the file system has one (ReFS); the 64-bit index
    // otherwise.
    FILE_ID_INFO id{};
    if (::GetFileInformationByHandleEx(entry.get(), FileIdInfo, &id, sizeof id)) {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        static_assert(sizeof id.FileId.Identifier == 2 * sizeof(std::uint64_t));
        std::memcpy(&low, id.FileId.Identifier, sizeof low);
        std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
        return FileIdentity{id.VolumeSerialNumber, high, low};
    }
    BY_HANDLE_FILE_INFORMATION facts{};
    if (!::GetFileInformationByHandle(entry.get(), &facts)) {
        fail("Cannot read the metadata of", path, ::GetLastError());
    }
    return FileIdentity{
        facts.dwVolumeSerialNumber, 0, (static_cast<std::uint64_t>(facts.nFileIndexHigh) << 32) | facts.nFileIndexLow};
}

std::uint64_t linkCount(const std::filesystem::path& path)
{
    const Handle entry(openEntry(path));
    if (entry.get() == INVALID_HANDLE_VALUE) {
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION facts{};
    if (!::GetFileInformationByHandle(entry.get(), &facts)) {
        fail("Cannot read the metadata of", path, ::GetLastError());
    }
    return facts.nNumberOfLinks;
}

std::error_code makeFolder(const std::filesystem::path& path)
{
    if (!::CreateDirectoryW(path.c_str(), nullptr)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS) {
            return {static_cast<int>(error), std::system_category()};
        }
    }
    return {};
}

bool removeFileOrLink(const std::filesystem::path& path)
{
    const std::optional<DWORD> attributes = attributesOf(path);
    if (!attributes || kindOf(path, *attributes) == EntryKind::folder) {
        return false;
    }
    removeEntry(path, *attributes);
    return true;
}

void replaceWith(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // A link in the way is removed first: renaming over a link to a folder
    // (or a junction) is refused, and the link must go, not its target.
    const std::optional<DWORD> attributes = attributesOf(to);
    if (attributes && kindOf(to, *attributes) == EntryKind::link) {
        removeEntry(to, *attributes);
    }
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        fail("Cannot put in place", to, ::GetLastError());
    }
}

NewFile::NewFile(std::filesystem::path path, Opening opening)
    : path_(std::move(path))
    , handle_(INVALID_HANDLE_VALUE)
{
    if (opening == Opening::continuing) {
        // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which the check
        // below then refuses, as it does a folder and a file with another
        // name (a hard link), looked at through the handle opened.
        handle_ = ::CreateFileW(path_.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            fail("Cannot open", path_, ::GetLastError());
        }
        BY_HANDLE_FILE_INFORMATION facts{};
        const bool plain = ::GetFileInformationByHandle(handle_, &facts)
            && (facts.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0
            && facts.nNumberOfLinks == 1;
        LARGE_INTEGER none{};
        if (!plain || !::SetFilePointerEx(handle_, none, nullptr, FILE_END)) {
            const DWORD error = plain ? ::GetLastError() : ERROR_INVALID_PARAMETER;
            ::CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
            fail("Cannot continue", path_, error);
        }
        return;
    }
    // CREATE_NEW: never through a link, nor into a file that appeared
    // meanwhile. FILE_SHARE_DELETE and DELETE access let the file be deleted
    // while it is open (see discard). Usually nothing is there; a leftover is
    // removed and the file made once more.
    const auto create = [this] {
        return ::CreateFileW(path_.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
            CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    };
    handle_ = create();
    if (handle_ == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && removeFileOrLink(path_)) {
            handle_ = create();
        } else {
            ::SetLastError(error);
        }
    }
    if (handle_ == INVALID_HANDLE_VALUE) {
        fail("Cannot create", path_, ::GetLastError());
    }
}

NewFile::~NewFile()
{
    if (handle_ != INVALID_HANDLE_VALUE) {
        ::CloseHandle(handle_);
    }
}

void NewFile::write(std::string_view bytes)
{
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const DWORD piece = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!::WriteFile(handle_, at, piece, &written, nullptr)) {
            fail("Cannot write", path_, ::GetLastError());
        }
        at += written;
        left -= written;
    }
}

void NewFile::flushToDisk()
{
    if (!::FlushFileBuffers(handle_)) {
        fail("Cannot flush", path_, ::GetLastError());
    }
}

void NewFile::close()
{
    if (handle_ == INVALID_HANDLE_VALUE) {
        return;
    }
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(handle)) {
        fail("Cannot write", path_, ::GetLastError());
    }
}

void NewFile::discard() noexcept
{
    if (handle_ == INVALID_HANDLE_VALUE) {
        ::DeleteFileW(path_.c_str());
        return;
    }
    // Through the open handle: deleting by name would fail while it is open.
    // POSIX semantics remove the name at once, so the next attempt can make
    // the file again; older systems delete it when the last handle closes.
    DispositionEx now{dispositionDelete | dispositionPosixSemantics};
    if (!::SetFileInformationByHandle(handle_, fileDispositionInfoEx, &now, sizeof now)) {
        FILE_DISPOSITION_INFO onClose{TRUE};
        ::SetFileInformationByHandle(handle_, FileDispositionInfo, &onClose, sizeof onClose);
    }
}

} // namespace quenrith::install_files
