/*
 * Replaces files whole by way of a temporary file in the target's own folder, and reads files
 * whole. An AtomicFile is used in a fixed order: construct, write as often as needed, commit once.
 * Failures are thrown as PublishError, and the destructor then clears away what was not committed.
 */
#include "publish/atomic_file.h"

#include "publish/publish_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

namespace quenrith::publish {

namespace {

// The error number comes in as an argument, taken from errno before building the message could
// change it.
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& file, int error)
{
    throw PublishError(what + " " + file.string() + ": " + std::strerror(error));
}

std::string randomSuffix()
{
    static std::mt19937_64 generator{std::random_device{}()};
    static constexpr char digits[] = "0123456789abcdef";
    std::string suffix;
    std::uint64_t value = generator();
    // Each digit takes the lowest four bits, so twelve digits use 48 of the 64: a value ending in
    // 0x2f starts the suffix with "f2".
    for (int i = 0; i < 12; ++i, value >>= 4) {
        suffix.push_back(digits[value & 0xf]);
    }
    return suffix;
}

// Makes a finished rename durable: the folder's entry is flushed too.
void syncFolder(const std::filesystem::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

AtomicFile::AtomicFile(std::filesystem::path target)
    : _target(std::move(target))
{
    // A bare name such as "latest.json" has no parent and means the working folder. The temporary
    // file must share the target's folder, as rename can't cross file systems.
    const std::filesystem::path folder = _target.has_parent_path() ? _target.parent_path() : ".";
    for (int attempt = 0; attempt < 10 && _fd < 0; ++attempt) {
        // A dot name so that a listing or a glob over the folder skips it.
        _temporary = folder / ("." + _target.filename().string() + ".tmp-" + randomSuffix());
        // O_EXCL refuses a name that already exists, so another writer's file is never opened.
        // Only that case is retried with a new suffix; other errors end the loop at once.
        _fd = ::open(_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (_fd < 0 && errno != EEXIST) {
            fail("cannot create", _temporary, errno);
        }
    }
    if (_fd < 0) {
        fail("cannot create", _temporary, EEXIST);
    }
}

AtomicFile::~AtomicFile()
{
    if (_fd >= 0) {
        ::close(_fd);
    }
    if (!_committed) {
        ::unlink(_temporary.c_str());
    }
}

void AtomicFile::write(std::string_view bytes)
{
    const char* data = bytes.data();
    std::size_t size = bytes.size();
    // write() may take fewer bytes than asked: 4 of 10 leaves 6, starting 4 further on. A call
    // interrupted by a signal is repeated.
    while (size > 0) {
        const ssize_t written = ::write(_fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot write", _temporary, errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void AtomicFile::commit()
{
    // The bytes must be on disk before the rename, or a crash could leave the target's name on
    // incomplete content.
    if (::fsync(_fd) != 0) {
        fail("cannot write", _temporary, errno);
    }
    const int fd = _fd;
    // Cleared before close(), so the destructor does not close the same number again if close()
    // reports an error.
    _fd = -1;
    if (::close(fd) != 0) {
        fail("cannot write", _temporary, errno);
    }
    if (::rename(_temporary.c_str(), _target.c_str()) != 0) {
        fail("cannot rename over", _target, errno);
    }
    _committed = true;
    syncFolder(_target.has_parent_path() ? _target.parent_path() : ".");
}

void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes)
{
    AtomicFile file(target);
    file.write(bytes);
    file.commit();
}

std::string readWholeFile(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        throw PublishError("cannot open " + file.string());
    }
    std::string content((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) {
        throw PublishError("cannot read " + file.string());
    }
    return content;
}

} // namespace quenrith::publish
