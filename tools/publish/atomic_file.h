#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Writing a published file so that a client (or a web server) sees either the
// old file or the whole new one, never a part: the bytes go to a temporary
// file beside the target, are flushed to disk, and the temporary file is then
// renamed over the target.
namespace quenrith::publish {

class AtomicFile {
public:
    // Creates the temporary file next to target. PublishError on failure.
    explicit AtomicFile(std::filesystem::path target);
    // Without commit, the temporary file is removed and the target untouched.
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void write(std::string_view bytes);
    // Flushes, closes and renames over the target, replacing it.
    void commit();

private:
    std::filesystem::path _target;
    std::filesystem::path _temporary;
    int _fd = -1;
    bool _committed = false;
};

// The whole of bytes as target, through an AtomicFile.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// The whole content of a file; PublishError when it cannot be read.
std::string readWholeFile(const std::filesystem::path& file);

} // namespace quenrith::publish
