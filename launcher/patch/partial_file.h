#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quenrith {

// The partial file of one download attempt. Bytes are written and hashed on
// the thread pool, a batch at a time and in order, so the event loop only
// moves them along; what arrives while a batch is being written waits in a
// bounded queue. The digest is that of exactly the bytes in the file. The
// file is deleted when the object goes, unless it was moved into place.
class PartialFile {
public:
    // Creates the file anew: a leftover of an earlier run is removed first,
    // a link as a link, so nothing is ever written through one.
    // FileSystemError when it cannot.
    explicit PartialFile(std::filesystem::path path);
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // Queues bytes; suspends only while the queue is full. A failed earlier
    // write is thrown here (FileSystemError).
    QCoro::Task<void> write(QByteArray bytes);

    // Writes what is queued, closes the file and gives the SHA-256 of all its
    // bytes. FileSystemError when a write failed.
    QCoro::Task<std::string> finish();

    // Renames the finished file over target (a link there is replaced as a
    // link); from here on it is not deleted.
    void moveTo(const std::filesystem::path& target);

    const std::filesystem::path& path() const { return path_; }

private:
    struct Output;
    void startBatch();
    QCoro::Task<void> batchWritten();

    std::filesystem::path path_;
    std::shared_ptr<Output> output_;
    QList<QByteArray> queued_;
    qint64 queuedBytes_ = 0;
    std::optional<QCoro::Task<void>> writing_;
    bool kept_ = false;
};

} // namespace quenrith
