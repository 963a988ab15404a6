#include "patch/file_stat.h"

#include "support/errors.h"

#include <QByteArray>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <io.h>
#include <string>
#include <system_error>

namespace quenrith {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, const std::error_code& error)
{
    const std::u8string name = path.u8string();
    throw FileSystemError(std::string(what) + " " + std::string(name.begin(), name.end()) + ": " + error.message());
}

void writeFile(const std::filesystem::path& path, QByteArrayView data, bool durably)
{
    FILE* file = ::_wfopen(path.c_str(), L"wb");
    if (file == nullptr) {
        fail("Cannot create", path, std::error_code(errno, std::generic_category()));
    }
    const bool written = std::fwrite(data.data(), 1, static_cast<std::size_t>(data.size()), file)
        == static_cast<std::size_t>(data.size());
    bool flushed = std::fflush(file) == 0;
    if (flushed && durably) {
        flushed = ::_commit(::_fileno(file)) == 0;
    }
    const bool closed = std::fclose(file) == 0;
    if (!written || !flushed || !closed) {
        fail("Cannot write", path, std::error_code(errno, std::generic_category()));
    }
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

void writeFileDurably(const std::filesystem::path& path, QByteArrayView data)
{
    writeFile(path, data, true);
}

void writeWholeFile(const std::filesystem::path& path, QByteArrayView data)
{
    writeFile(path, data, false);
}

} // namespace quenrith
