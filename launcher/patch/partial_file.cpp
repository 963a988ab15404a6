#include "patch/partial_file.h"

#include "patch/install_files.h"
#include "support/background.h"
#include "support/errors.h"
#include "support/sha256.h"

#include <array>
#include <fstream>

namespace quenrith {

namespace {

// Bytes waiting for the writer beyond this make the download wait: the disk is
// the slower side then, and more would only hold memory.
constexpr qint64 queueLimit = 8 << 20;

std::filesystem::path recordOf(const std::filesystem::path& partial)
{
    std::filesystem::path record = partial;
    record += ".blob";
    return record;
}

// Removes a file or link, quietly: used on the way out and for leftovers.
void removeQuietly(const std::filesystem::path& path) noexcept
{
    try {
        install_files::removeFileOrLink(path);
    } catch (const FileSystemError&) {
        // A leftover that stays is never trusted: its record or its hash
        // gives it away.
    }
}

} // namespace

// Shared with the batch being written, which may outlive the PartialFile:
// the file is closed when the last owner lets go.
struct PartialFile::Output {
    Output(const std::filesystem::path& path, std::int64_t kept)
        : file(path, kept > 0 ? install_files::NewFile::Opening::continuing : install_files::NewFile::Opening::anew)
        , unhashed(kept)
    {
    }

    // Reads the kept bytes into the hash, once, on the worker.
    void hashKept()
    {
        if (unhashed == 0) {
            return;
        }
        std::ifstream in(file.path(), std::ios::binary);
        std::array<char, 1 << 16> buffer{};
        while (unhashed > 0 && in) {
            in.read(buffer.data(), static_cast<std::streamsize>(std::min<std::int64_t>(unhashed, buffer.size())));
            const std::streamsize got = in.gcount();
            hash.add(buffer.data(), static_cast<std::size_t>(got));
            unhashed -= got;
        }
        if (unhashed != 0) {
            throw FileSystemError("Cannot read " + file.path().string(), std::make_error_code(std::errc::io_error));
        }
    }

    install_files::NewFile file;
    Sha256 hash;
    std::int64_t unhashed;
};

PartialFile::PartialFile(std::filesystem::path path)
    : path_(std::move(path))
    , record_(recordOf(path_))
    , output_(std::make_shared<Output>(path_, 0))
{
    removeQuietly(record_);
}

PartialFile::PartialFile(std::filesystem::path path, std::string blob, std::int64_t kept)
    : path_(std::move(path))
    , record_(recordOf(path_))
{
    if (kept == 0) {
        // The record first: a file without one is never continued.
        install_files::removeFileOrLink(path_);
        install_files::NewFile record(record_);
        record.write(blob);
        record.close();
    }
    output_ = std::make_shared<Output>(path_, kept);
}

std::filesystem::path PartialFile::of(const std::filesystem::path& target)
{
    std::filesystem::path partial = target;
    partial += ".part";
    return partial;
}

std::int64_t PartialFile::keptOf(const std::filesystem::path& path, const std::string& blob, std::int64_t size) noexcept
{
    try {
        // A second name (a hard link) may lie outside the folder: bytes added
        // would land there too, and the file would be installed over.
        if (install_files::entryKind(path) != install_files::EntryKind::file
            || install_files::entryKind(recordOf(path)) != install_files::EntryKind::file
            || install_files::linkCount(path) != 1) {
            return 0;
        }
        std::ifstream in(recordOf(path), std::ios::binary);
        std::string recorded(blob.size() + 1, '\0');
        in.read(recorded.data(), static_cast<std::streamsize>(recorded.size()));
        recorded.resize(static_cast<std::size_t>(in.gcount()));
        if (recorded != blob) {
            return 0;
        }
        const auto length = static_cast<std::int64_t>(std::filesystem::file_size(path));
        return length <= size ? length : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

PartialFile::~PartialFile()
{
    if (kept_) {
        return;
    }
    // Deleted even while a batch is still being written, which keeps the file
    // open until it ends (on Windows an open file is marked for deletion
    // instead, as deleting it by name would fail). Only an idle file is
    // closed here, so the worker never races the close.
    output_->file.discard();
    removeQuietly(record_);
    if (!writing_ || writing_->isReady()) {
        try {
            output_->file.close();
        } catch (const FileSystemError&) {
            // Its bytes are not wanted any more.
        }
    }
}

void PartialFile::startBatch()
{
    QList<QByteArray> batch = std::exchange(queued_, {});
    queuedBytes_ = 0;
    auto job = [output = output_, batch = std::move(batch)] {
        output->hashKept();
        for (const QByteArray& bytes : batch) {
            output->file.write(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
            output->hash.add(bytes);
        }
    };
    writing_.emplace(runInBackground(std::move(job)));
}

// Waits for the running batch, if any, and rethrows its failure.
QCoro::Task<void> PartialFile::batchWritten()
{
    if (writing_) {
        co_await *writing_;
        writing_.reset();
    }
}

QCoro::Task<void> PartialFile::write(QByteArray bytes)
{
    if (writing_ && writing_->isReady()) {
        co_await batchWritten();
    }
    queuedBytes_ += bytes.size();
    queued_.append(std::move(bytes));
    if (writing_ && queuedBytes_ < queueLimit) {
        co_return;
    }
    co_await batchWritten();
    startBatch();
}

QCoro::Task<std::string> PartialFile::finish()
{
    co_await batchWritten();
    // Also with nothing new queued: the kept bytes are in the digest.
    if (!queued_.isEmpty() || output_->unhashed > 0) {
        startBatch();
        co_await batchWritten();
    }
    output_->file.close();
    co_return output_->hash.hex();
}

void PartialFile::moveTo(const std::filesystem::path& target)
{
    // The record first: a crash in between leaves a partial file without
    // one, which is never continued, rather than a record that outlives it.
    removeQuietly(record_);
    install_files::replaceWith(path_, target);
    kept_ = true;
}

void PartialFile::keepReceived(const std::filesystem::path& path, const std::string& blob, std::string_view bytes)
{
    // The record first, as for a download written as it arrives.
    install_files::removeFileOrLink(path);
    install_files::NewFile record(recordOf(path));
    record.write(blob);
    record.close();
    install_files::NewFile partial(path);
    partial.write(bytes);
    partial.close();
}

void PartialFile::forget(const std::filesystem::path& path) noexcept
{
    removeQuietly(recordOf(path));
}

void PartialFile::keep()
{
    kept_ = true;
}

} // namespace quenrith
