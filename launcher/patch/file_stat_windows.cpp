#include "patch/file_stat.h"

#include "support/errors.h"

#include <QByteArray>

#include <cerrno>
#include <fstream>
#include <string>
#include <system_error>

namespace quenrith {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, const std::error_code& error)
{
    const std::u8string name = path.u8string();
    throw FileSystemError(
        std::string(what) + " " + std::string(name.begin(), name.end()) + ": " + error.message(), error);
}

} // namespace

QByteArray readWholeFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail("Cannot open", path, std::error_code(errno, std::generic_category()));
    }
    QByteArray bytes;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, in.gcount());
    }
    if (in.bad()) {
        fail("Cannot read", path, std::error_code(errno, std::generic_category()));
    }
    return bytes;
}

} // namespace quenrith
