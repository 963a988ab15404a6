#include "patch/partial_file.h"

#include "patch/install_files.h"
#include "support/background.h"
#include "support/errors.h"
#include "support/sha256.h"

namespace quenrith {

namespace {

// Bytes waiting for the writer beyond this make the download wait: the disk is
// the slower side then, and more would only hold memory.
constexpr qint64 queueLimit = 8 << 20;

} // namespace

// Shared with the batch being written, which may outlive the PartialFile:
// the file is closed when the last owner lets go.
struct PartialFile::Output {
    explicit Output(const std::filesystem::path& path)
        : file(path)
    {
    }
    install_files::NewFile file;
    Sha256 hash;
};

PartialFile::PartialFile(std::filesystem::path path)
    : path_(std::move(path))
    , output_(std::make_shared<Output>(path_))
{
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
    if (!queued_.isEmpty()) {
        startBatch();
        co_await batchWritten();
    }
    output_->file.close();
    co_return output_->hash.hex();
}

void PartialFile::moveTo(const std::filesystem::path& target)
{
    install_files::replaceWith(path_, target);
    kept_ = true;
}

} // namespace quenrith
