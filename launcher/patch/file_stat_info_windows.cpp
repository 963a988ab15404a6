#include "patch/file_stat_info.h"

#include "patch/reparse_point_windows.h"

#include "support/errors.h"

#include <windows.h>

#include <string>
#include <system_error>

// Times come from the Win32 API at its own 100-ns precision: the C++ library
// of some Windows compilers rounds file times to whole seconds.
namespace quenrith {

namespace {

using windows_entry::isMissing;
using windows_entry::leadsElsewhere;

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr std::int64_t unixEpochIn100ns = 116444736000000000;

[[noreturn]] void fail(const std::filesystem::path& path, DWORD error)
{
    const std::u8string name = path.u8string();
    throw FileSystemError("Cannot read the metadata of " + std::string(name.begin(), name.end()) + ": "
            + std::system_category().message(static_cast<int>(error)),
        std::error_code(static_cast<int>(error), std::system_category()));
}

// Milliseconds since 1970, rounded down for times before 1970 too.
std::int64_t millisecondsOf(const FILETIME& time)
{
    const std::int64_t ticks
        = static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    const std::int64_t since1970 = ticks - unixEpochIn100ns;
    std::int64_t ms = since1970 / 10000;
    if (since1970 % 10000 < 0) {
        --ms;
    }
    return ms;
}

FileStat statOf(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& written)
{
    FileStat result;
    result.isRegular = (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    if (result.isRegular) {
        result.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow);
    }
    result.modifiedMs = millisecondsOf(written);
    return result;
}

} // namespace

std::optional<FileStat> statFile(const std::filesystem::path& path)
{
    WIN32_FILE_ATTRIBUTE_DATA facts{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &facts)) {
        const DWORD error = ::GetLastError();
        if (isMissing(error)) {
            return std::nullopt;
        }
        fail(path, error);
    }
    // One call for every ordinary file; only a reparse point needs a second
    // look, and a link is never taken for the file it names.
    if ((facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && leadsElsewhere(path)) {
        FileStat link = statOf(facts.dwFileAttributes, facts.nFileSizeHigh, facts.nFileSizeLow, facts.ftLastWriteTime);
        link.isRegular = false;
        link.size = 0;
        return link;
    }
    return statOf(facts.dwFileAttributes, facts.nFileSizeHigh, facts.nFileSizeLow, facts.ftLastWriteTime);
}

} // namespace quenrith
