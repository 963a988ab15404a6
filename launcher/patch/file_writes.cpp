#include "patch/file_stat.h"
#include "patch/install_files.h"

namespace quenrith {

namespace {

void writeFile(const std::filesystem::path& path, QByteArrayView data, bool durably)
{
    install_files::NewFile file(path);
    file.write(std::string_view(data.data(), static_cast<std::size_t>(data.size())));
    if (durably) {
        file.flushToDisk();
    }
    file.close();
}

} // namespace

void writeFileDurably(const std::filesystem::path& path, QByteArrayView data)
{
    writeFile(path, data, true);
}

void writeWholeFile(const std::filesystem::path& path, QByteArrayView data)
{
    writeFile(path, data, false);
}

} // namespace quenrith
