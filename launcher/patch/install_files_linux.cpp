#include "patch/install_files.h"
#include "patch/install_files_folder.h"

#include "patch/patch_failure.h"
#include "support/errors.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quenrith::install_files {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error)
{
    throw FileSystemError(std::string(what) + " " + path.string() + ": " + std::strerror(error),
        std::error_code(error, std::system_category()));
}

EntryKind kindOf(mode_t mode)
{
    if (S_ISLNK(mode)) {
        return EntryKind::link;
    }
    if (S_ISREG(mode)) {
        return EntryKind::file;
    }
    if (S_ISDIR(mode)) {
        return EntryKind::folder;
    }
    return EntryKind::other;
}

// lstat, with nothing for a missing entry.
bool statEntry(const std::filesystem::path& path, struct stat& facts)
{
    if (::lstat(path.c_str(), &facts) == 0) {
        return true;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        return false;
    }
    fail("Cannot read the metadata of", path, errno);
}

} // namespace

EntryKind entryKind(const std::filesystem::path& path)
{
    struct stat facts { };
    return statEntry(path, facts) ? kindOf(facts.st_mode) : EntryKind::missing;
}

std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path)
{
    struct stat facts { };
    if (!statEntry(path, facts)) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(facts.st_dev), 0, static_cast<std::uint64_t>(facts.st_ino)};
}

std::uint64_t linkCount(const std::filesystem::path& path)
{
    struct stat facts { };
    return statEntry(path, facts) ? static_cast<std::uint64_t>(facts.st_nlink) : 0;
}

std::error_code makeFolder(const std::filesystem::path& path)
{
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        return {errno, std::system_category()};
    }
    return {};
}

bool removeFileOrLink(const std::filesystem::path& path)
{
    const EntryKind kind = entryKind(path);
    if (kind == EntryKind::missing || kind == EntryKind::folder) {
        return false;
    }
    // unlink never follows a link: it removes the name itself.
    if (::unlink(path.c_str()) != 0) {
        if (errno == ENOENT) {
            return false;
        }
        fail("Cannot delete", path, errno);
    }
    return true;
}

void replaceWith(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // rename replaces the name at `to`, a link included, never what it
    // points to.
    if (::rename(from.c_str(), to.c_str()) != 0) {
        fail("Cannot put in place", to, errno);
    }
}

NewFile::NewFile(std::filesystem::path path, Opening opening)
    : path_(std::move(path))
    , fd_(-1)
{
    if (opening == Opening::continuing) {
        // O_NOFOLLOW refuses a link; the check below anything but a plain
        // file of one name, on the file opened, so a name swapped meanwhile
        // changes nothing.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0) {
            fail("Cannot open", path_, errno);
        }
        struct stat facts { };
        const int error
            = ::fstat(fd_, &facts) != 0 ? errno : (S_ISREG(facts.st_mode) && facts.st_nlink == 1 ? 0 : EINVAL);
        if (error != 0) {
            ::close(fd_);
            fd_ = -1;
            fail("Cannot continue", path_, error);
        }
        return;
    }
    // O_EXCL: never through a link, nor into a file that appeared meanwhile.
    // Usually nothing is there; a leftover is removed and the file made once
    // more, which saves every new file a look before it is made.
    const auto create
        = [this] { return ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644); };
    fd_ = create();
    if (fd_ < 0 && errno == EEXIST && removeFileOrLink(path_)) {
        fd_ = create();
    }
    if (fd_ < 0) {
        fail("Cannot create", path_, errno);
    }
}

NewFile::~NewFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void NewFile::write(std::string_view bytes)
{
    const char* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd_, at, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("Cannot write", path_, errno);
        }
        at += written;
        left -= static_cast<std::size_t>(written);
    }
}

void NewFile::flushToDisk()
{
    if (::fsync(fd_) != 0) {
        fail("Cannot flush", path_, errno);
    }
}

void NewFile::close()
{
    if (fd_ < 0) {
        return;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        fail("Cannot write", path_, errno);
    }
}

void NewFile::discard() noexcept
{
    ::unlink(path_.c_str());
}

} // namespace quenrith::install_files
