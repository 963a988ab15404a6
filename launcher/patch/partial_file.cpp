#include "patch/partial_file.h"

#include "support/background.h"
#include "support/errors.h"
#include "support/sha256.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

namespace quenrith {

namespace {

// Bytes waiting for the writer beyond this make the download wait: the disk is
// the slower side then, and more would only hold memory.
constexpr qint64 queueLimit = 8 << 20;

[[noreturn]] void failWith(const char* what, const std::filesystem::path& path, const std::error_code& error)
{
    throw FileSystemError(std::string(what) + " " + path.string() + ": " + error.message());
}

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

} // namespace

struct PartialFile::Output {
    std::filesystem::path path;
    std::ofstream file;
    Sha256 hash;
};

PartialFile::PartialFile(std::filesystem::path path)
    : path_(std::move(path))
    , output_(std::make_shared<Output>())
{
    output_->path = path_;
    output_->file.open(path_, std::ios::binary | std::ios::trunc);
    if (!output_->file) {
        failWith("Cannot create", path_, lastError());
    }
}

PartialFile::~PartialFile()
{
    if (kept_) {
        return;
    }
    // A batch still being written keeps the output open until it ends; only
    // an idle one is closed here, so the worker never races the close.
    if (!writing_ || writing_->isReady()) {
        output_->file.close();
    }
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

void PartialFile::startBatch()
{
    QList<QByteArray> batch = std::exchange(queued_, {});
    queuedBytes_ = 0;
    auto job = [output = output_, batch = std::move(batch)] {
        for (const QByteArray& bytes : batch) {
            if (!output->file.write(bytes.constData(), bytes.size())) {
                failWith("Cannot write", output->path, lastError());
            }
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
    if (!queued_.isEmpty()) {
        startBatch();
        co_await batchWritten();
    }
    output_->file.close();
    if (output_->file.fail()) {
        failWith("Cannot write", path_, lastError());
    }
    co_return output_->hash.hex();
}

void PartialFile::moveTo(const std::filesystem::path& target)
{
    std::error_code error;
    std::filesystem::rename(path_, target, error);
    if (error) {
        failWith("Cannot put in place", target, error);
    }
    kept_ = true;
}

} // namespace quenrith
