#include "patch/file_stat.h"

#include "support/errors.h"

#include <QByteArray>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <io.h>
#include <string>
#include <system_error>

namespace quenrith {

namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, const std::error_code& error)
{
    throw FileSystemError(std::string(what) + " " + path.string() + ": " + error.message());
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

std::optional<FileStat> statFile(const std::filesystem::path& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) {
        return std::nullopt;
    }
    if (error) {
        fail("Cannot read the metadata of", path, error);
    }
    FileStat result;
    result.isRegular = status.type() == std::filesystem::file_type::regular;
    if (result.isRegular) {
        result.size = static_cast<std::int64_t>(std::filesystem::file_size(path, error));
        if (error) {
            fail("Cannot read the size of", path, error);
        }
    }
    const auto written = std::filesystem::last_write_time(path, error);
    if (error) {
        fail("Cannot read the modification time of", path, error);
    }
    const auto system = std::chrono::file_clock::to_sys(written);
    result.modifiedMs = std::chrono::floor<std::chrono::milliseconds>(system.time_since_epoch()).count();
    return result;
}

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
