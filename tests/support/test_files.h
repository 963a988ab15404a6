#pragma once

#include <QByteArray>
#include <QFile>

#include <filesystem>
#include <fstream>
#include <stdexcept>

// Whole-file reads and writes for test fixtures; a failure throws, so a
// fixture never goes on with a file it could not make or open.
namespace quenrith::testing {

inline void writeFile(const std::filesystem::path& path, const QByteArray& content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.constData(), content.size());
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

inline QByteArray readFile(const std::filesystem::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return file.readAll();
}

} // namespace quenrith::testing
