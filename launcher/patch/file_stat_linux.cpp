#include "patch/file_stat.h"

#include "support/errors.h"

#include <QByteArray>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quenrith {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error)
{
    throw FileSystemError(std::string(what) + " " + path.string() + ": " + std::strerror(error),
        std::error_code(error, std::system_category()));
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

private:
    int fd_;
};

} // namespace

std::optional<FileStat> statFile(const std::filesystem::path& path)
{
    struct stat facts { };
    // lstat: a link is reported as what it is, never as the file it names.
    if (::lstat(path.c_str(), &facts) != 0) {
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

} // namespace quenrith
