#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

// Files for the tests that run under Wine: a fresh folder per test program and
// byte-exact writes.
namespace quenrith::windows_test {

// A fresh folder named after `prefix` and the process, removed with its
// contents at the end.
class TempFolder {
public:
    explicit TempFolder(const std::wstring& prefix)
        : path_(std::filesystem::temp_directory_path() / (prefix + std::to_wstring(::GetCurrentProcessId())))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    ASSERT_TRUE(out.good());
}

} // namespace quenrith::windows_test
