#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

// Writing, renaming and deleting inside an install folder without ever going
// through a link that lies inside it. A symbolic link (on Windows also a
// junction or another reparse point that names another place) in place of a
// released file is removed as a link, never followed; a link on the way to a
// file, in place of one of its folders, refuses the update, since anything
// written there would land outside the folder. The install folder itself, and
// the path above it, are the player's choice and are trusted as they are.
//
// One set of functions, with a POSIX and a Windows implementation. Free of Qt.
namespace quenrith::install_files {

enum class EntryKind {
    missing,
    file,
    folder,
    link, // not followed: what it points to does not matter
    other, // a device, a pipe, a socket
};

// What is at path itself. FileSystemError when it cannot be told.
EntryKind entryKind(const std::filesystem::path& path);

// Which file a path names: equal identities are one file on disk, whatever
// the names (case, hard links). A link has its own identity.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The identity of what is at path (a link's own), or nothing when nothing is
// there. FileSystemError for other failures.
std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);

// How many names the file at path has (itself and its hard links; a link's
// own count, not its target's), read with its identity; 0 when nothing is
// there. A file with more than one name may be reached from outside the
// install folder, so bytes are never added to it. FileSystemError for other
// failures.
std::uint64_t linkCount(const std::filesystem::path& path);

// Checks the folders between folder and location (location's own entry
// excluded), creating the missing ones when create is true.
// PatchException(unsafePath) when one of them is a link; FileSystemError when
// one cannot be made or is a file. Without create, stops quietly at the
// first one that is missing or not a folder: nothing lies below it.
// True when location's own folder was made by this call.
bool checkFoldersOnTheWay(const std::filesystem::path& folder, const std::filesystem::path& location, bool create);

// Removes the file or link at path (a link as a link). True when something
// was removed; false when nothing was there or a real folder is there, which
// is left alone. FileSystemError when removing fails.
bool removeFileOrLink(const std::filesystem::path& path);

// Renames from over to, replacing a file at to, or a link as a link.
// FileSystemError on failure.
void replaceWith(const std::filesystem::path& from, const std::filesystem::path& to);

// A file made anew for writing. Whatever was at the path (a leftover of an
// earlier run, a link) is removed first, and the new file is created only if
// nothing is there by then, so bytes never go through a link or into another
// name of an older file. Closed when the object goes.
//
// Continuing instead opens the plain file already at the path and writes after
// its last byte: the way a download goes on from its kept bytes. A link,
// anything but a plain file, or a file with another name (a hard link) there
// is refused, never followed or written through.
class NewFile {
public:
    enum class Opening { anew, continuing };

    // FileSystemError when the file cannot be made or opened.
    explicit NewFile(std::filesystem::path path, Opening opening = Opening::anew);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    // FileSystemError on failure.
    void write(std::string_view bytes);
    // Flushes the written bytes to the disk.
    void flushToDisk();
    // Closes the file; FileSystemError when the last writes failed.
    void close();

    // Deletes the file, also while another thread is still writing to it
    // (POSIX removes the name at once; Windows marks the open file for
    // deletion, which an open handle would otherwise block). Errors are
    // ignored: this runs on the way out.
    void discard() noexcept;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
#ifdef _WIN32
    void* handle_;
#else
    int fd_;
#endif
};

} // namespace quenrith::install_files
