#include "patch/file_stat.h"

#include "support/errors.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quenrith {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error)
{
    throw FileSystemError(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

// Closes the descriptor on every path out.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    ~Descriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

void writeAll(int fd, const std::filesystem::path& path, QByteArrayView data)
{
    const char* at = data.data();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, static_cast<std::size_t>(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("Cannot write", path, errno);
        }
        at += written;
        left -= written;
    }
}

void writeFile(const std::filesystem::path& path, QByteArrayView data, bool durably)
{
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) {
        fail("Cannot create", path, errno);
    }
    writeAll(fd.get(), path, data);
    if (durably && ::fsync(fd.get()) != 0) {
        fail("Cannot flush", path, errno);
    }
    if (::close(fd.release()) != 0) {
        fail("Cannot write", path, errno);
    }
}

} // namespace

std::optional<FileStat> statFile(const std::filesystem::path& path)
{
    struct stat facts { };
    if (::stat(path.c_str(), &facts) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt;
        }
        fail("Cannot read the metadata of", path, errno);
    }
    FileStat result;
    result.isRegular = S_ISREG(facts.st_mode);
    result.size = facts.st_size;
    // tv_nsec is never negative, so this rounds down for times before 1970 too.
    result.modifiedMs = static_cast<std::int64_t>(facts.st_mtim.tv_sec) * 1000 + facts.st_mtim.tv_nsec / 1000000;
    return result;
}

QByteArray readWholeFile(const std::filesystem::path& path)
{
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        fail("Cannot open", path, errno);
    }
    struct stat facts { };
    if (::fstat(fd.get(), &facts) != 0) {
        fail("Cannot read the metadata of", path, errno);
    }
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(facts.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("Cannot read", path, errno);
        }
        if (got == 0) {
            return bytes;
        }
        bytes.append(buffer, got);
    }
}

void writeFileDurably(const std::filesystem::path& path, QByteArrayView data)
{
    writeFile(path, data, true);
}

void writeWholeFile(const std::filesystem::path& path, QByteArrayView data)
{
    writeFile(path, data, false);
}

} // namespace quenrith
