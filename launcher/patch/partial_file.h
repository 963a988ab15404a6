#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quenrith {

// The partial file of one download attempt. Bytes are written and hashed on
// the thread pool, a batch at a time and in order, so the event loop only
// moves them along; what arrives while a batch is being written waits in a
// bounded queue. The digest is that of exactly the bytes in the file. The
// file is deleted when the object goes, unless it was moved into place or
// kept for a later attempt.
//
// The partial file of a blob's download records the blob beside it (in
// "<path>.blob", written before the first byte), so that a later attempt, or
// the next run after a close or a crash, can tell whose bytes it holds and
// continue after them instead of starting from byte 0.
class PartialFile {
public:
    // Creates the file anew: a leftover of an earlier run is removed first,
    // a link as a link, so nothing is ever written through one, and so is the
    // record of a blob beside it. FileSystemError when it cannot.
    explicit PartialFile(std::filesystem::path path);

    // For a download of blob (its SHA-256): created anew and recorded as that
    // blob's when kept is 0; otherwise the plain file at path is continued
    // after its first `kept` bytes, which are read once into the digest before
    // any new byte. FileSystemError when it cannot.
    PartialFile(std::filesystem::path path, std::string blob, std::int64_t kept);

    // Where the partial file of a download to target lies: beside it, with
    // ".part" added to its name.
    static std::filesystem::path of(const std::filesystem::path& target);

    // How many bytes of blob, `size` bytes long, an earlier attempt kept at
    // path: the file's length when it is a plain file of one name (no hard
    // link), recorded as that blob's and not longer than the blob (all of it
    // when an attempt ended after its last byte, before its check); 0 for
    // anything else, which is then started anew. Never throws.
    static std::int64_t keptOf(const std::filesystem::path& path, const std::string& blob, std::int64_t size) noexcept;

    // Writes bytes, a beginning of blob received in memory, at path with the
    // record of the blob beside it, as a kept partial file that a later
    // attempt continues. Blocking, for a worker; FileSystemError.
    static void keepReceived(const std::filesystem::path& path, const std::string& blob, std::string_view bytes);

    // Removes the record of a blob beside path, for when something else is
    // written there. Never throws.
    static void forget(const std::filesystem::path& path) noexcept;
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

    // Leaves the finished file and its record for a later attempt to
    // continue: its bytes are a true beginning of the blob.
    void keep();

    const std::filesystem::path& path() const { return path_; }

private:
    struct Output;
    void startBatch();
    QCoro::Task<void> batchWritten();

    std::filesystem::path path_;
    std::filesystem::path record_;
    std::shared_ptr<Output> output_;
    QList<QByteArray> queued_;
    qint64 queuedBytes_ = 0;
    std::optional<QCoro::Task<void>> writing_;
    bool kept_ = false;
};

} // namespace quenrith
