#include "patch/install_files.h"
#include "patch/partial_file.h"
#include "patch/patcher.h"
#include "support/background.h"
#include "support/errors.h"
#include "support/sha256.h"

#include <algorithm>

namespace quenrith {

namespace {

// Whether an answer to "Range: bytes=from-" carries exactly the rest of the
// blob: 206 with a Content-Range from `from` to its last byte.
bool continuesAt(const HttpStream& stream, std::int64_t from, std::int64_t size)
{
    if (stream.status() != 206) {
        return false;
    }
    const std::optional<QByteArray> range = stream.header("Content-Range");
    if (!range) {
        return false;
    }
    const QByteArray expected = "bytes " + QByteArray::number(from) + "-" + QByteArray::number(size - 1) + "/";
    if (!range->startsWith(expected)) {
        return false;
    }
    const QByteArray total = range->sliced(expected.size());
    return total == "*" || total == QByteArray::number(size);
}

// The next piece of a blob's body, or nothing at its end. A connection that
// failed, or a patcher closed meanwhile (which takes nothing more), sets
// broken and gives nothing. Awaited at once: its arguments are the caller's.
QCoro::Task<std::optional<QByteArray>> nextPiece(HttpStream& stream, const Lifetime::Watch& life, bool& broken)
{
    std::optional<QByteArray> piece;
    try {
        piece = co_await stream.next();
    } catch (const NetworkError&) {
        broken = true;
    }
    broken = broken || life.ended();
    co_return broken ? std::nullopt : std::move(piece);
}

// Blobs up to this size are received whole in memory, checked on the event
// loop's thread and put in place by one background job (in batches during an
// apply): for them the partial file's record, its queue and its several
// hand-offs between threads cost more than their bytes. A cut one is still
// kept, with its record, for the next attempt.
constexpr std::int64_t smallBlobLimit = 64 << 10;

} // namespace

QCoro::Task<bool> Patcher::_receiveSmall(PatchFile file, std::unique_ptr<HttpStream> stream,
    std::filesystem::path target, OnBytes onBytes, OnChecking onChecking, Downloads downloads, bool freshFolder)
{
    const Lifetime::Watch life = life_.watch();
    QByteArray body;
    onBytes(0);
    bool broken = false;
    for (;;) {
        std::optional<QByteArray> chunk = co_await nextPiece(*stream, life, broken);
        if (!chunk) {
            break;
        }
        if (body.size() + chunk->size() > file.size) {
            // Not one byte more than declared: the rest is never read.
            stream->abandon();
            throw PatchException(PatchFailure::corrupt);
        }
        if (body.isEmpty()) {
            // Usually the whole body in one piece, taken as it is.
            body = std::move(*chunk);
        } else {
            body.reserve(static_cast<qsizetype>(file.size));
            body.append(*chunk);
        }
        onBytes(body.size());
    }
    if (broken) {
        // What arrived is a true beginning of the blob, or the whole-file
        // check finds out: kept like a large file's, the next attempt goes
        // on from it.
        if (!body.isEmpty()) {
            downloads.folders->keptBeside(target);
            auto keep = [partialPath = PartialFile::of(target), blob = file.sha256, body = std::move(body)] {
                PartialFile::keepReceived(
                    partialPath, blob, std::string_view(body.constData(), static_cast<std::size_t>(body.size())));
            };
            co_await runInBackground(std::move(keep));
        }
        throw PatchException(PatchFailure::unavailable);
    }
    if (body.size() != file.size) {
        throw PatchException(PatchFailure::corrupt);
    }
    onChecking();
    // Checked here, before anything is written: hashing a few KiB costs less
    // than handing them to a worker and back.
    if (sha256Hex(body) != file.sha256) {
        throw PatchException(PatchFailure::corrupt);
    }
    downloads.placement->add({std::move(file), std::move(target), std::move(body), freshFolder});
    // The next file is not read while the disk is far behind.
    QCoro::Task<void> waiting = downloads.placement->waitForRoom();
    co_await std::move(waiting);
    stopIfClosed(life);
    co_return false;
}

QCoro::Task<bool> Patcher::_downloadOnce(PatchFile file, OnBytes onBytes, OnChecking onChecking, Downloads downloads)
{
    const std::filesystem::path target = _localPath(file.path);
    // A folder on the way that is a link would take the file outside.
    downloads.folders->prepare(target);
    const bool freshFolder = downloads.folders->isNew(target);
    const QUrl address = _url(QStringLiteral("blobs/") + QString::fromStdString(file.sha256));
    const std::filesystem::path partialPath = PartialFile::of(target);
    const Lifetime::Watch life = life_.watch();
    std::int64_t kept = freshFolder ? 0 : PartialFile::keptOf(partialPath, file.sha256, file.size);
    if (kept > 0 && kept == file.size) {
        // Every byte arrived before, but the attempt ended (a pause, a close,
        // a kill) before they were checked: checked now, fetched again only
        // when they are not the blob.
        PartialFile whole(partialPath, file.sha256, kept);
        onBytes(kept);
        onChecking();
        const std::string digest = co_await whole.finish();
        if (life.ended()) {
            whole.keep();
            stopIfClosed(life);
        }
        if (digest == file.sha256) {
            _markExecutable(file, whole.path());
            whole.moveTo(target);
            co_return true;
        }
        // Deleted with its record as it goes; the whole file is asked for.
        kept = 0;
    }
    const HttpHeaders plainHeaders = co_await _headers();
    stopIfClosed(life);
    const auto send = [this, address, &plainHeaders](std::int64_t from) -> QCoro::Task<std::unique_ptr<HttpStream>> {
        HttpHeaders headers = plainHeaders;
        if (from > 0) {
            headers.append({"Range", "bytes=" + QByteArray::number(from) + "-"});
        }
        try {
            QCoro::Task<std::unique_ptr<HttpStream>> sending
                = client->send(address, std::move(headers), timeout, timeout);
            co_return co_await std::move(sending);
        } catch (const NetworkError&) {
            throw PatchException(PatchFailure::unavailable);
        }
    };
    QCoro::Task<std::unique_ptr<HttpStream>> first = send(kept);
    std::unique_ptr<HttpStream> stream = co_await std::move(first);
    if (kept > 0 && !continuesAt(*stream, kept, file.size)) {
        if (stream->status() != 200 && stream->status() != 401) {
            // Another range or a refusal (416): its body is of no use, so the
            // whole file is asked for again.
            stream->abandon();
            stream.reset();
            stopIfClosed(life);
            QCoro::Task<std::unique_ptr<HttpStream>> again = send(0);
            stream = co_await std::move(again);
        }
        kept = 0;
    }
    stopIfClosed(life);
    if (stream->status() == 401) {
        throw PatchException(PatchFailure::unauthorised);
    }
    if (stream->status() != (kept > 0 ? 206 : 200)) {
        throw PatchException(PatchFailure::unavailable);
    }
    if (kept == 0 && file.size <= smallBlobLimit) {
        QCoro::Task<bool> receiving
            = _receiveSmall(file, std::move(stream), target, onBytes, onChecking, downloads, freshFolder);
        co_return co_await std::move(receiving);
    }

    // Hashed as the bytes are written, so the file is not read back; kept
    // bytes are read once into the hash first. Started over, the partial
    // file is made anew only once the first new byte is here: bytes kept by
    // an earlier attempt stay until something takes their place.
    std::optional<PartialFile> partial;
    if (kept > 0) {
        partial.emplace(partialPath, file.sha256, kept);
    }
    std::int64_t count = kept;
    onBytes(count);
    bool tooLong = false;
    bool broken = false;
    for (;;) {
        std::optional<QByteArray> chunk = co_await nextPiece(*stream, life, broken);
        if (!chunk) {
            break;
        }
        count += chunk->size();
        if (count > file.size) {
            // Not one byte more than declared: the rest is never read.
            tooLong = true;
            stream->abandon();
            break;
        }
        if (!partial) {
            partial.emplace(partialPath, file.sha256, 0);
        }
        co_await partial->write(std::move(*chunk));
        onBytes(count);
    }
    if (!partial) {
        // Not one new byte: whatever was kept before stays as it was.
        throw PatchException(broken ? PatchFailure::unavailable : PatchFailure::corrupt);
    }
    // Also on failure: no write may still be running when the file is removed.
    const std::string digest = co_await partial->finish();
    if (broken) {
        // What arrived is a true beginning of the blob, or the whole-file
        // check finds out: the next attempt goes on from it.
        downloads.folders->keptBeside(target);
        partial->keep();
        throw PatchException(PatchFailure::unavailable);
    }
    if (!tooLong && count == file.size) {
        onChecking();
        if (digest == file.sha256) {
            _markExecutable(file, partial->path());
            partial->moveTo(target);
            co_return true;
        }
    }
    // Deleted with its record: the next attempt starts from byte 0.
    throw PatchException(PatchFailure::corrupt);
}

Patcher::Downloads Patcher::_newDownloads(FilePlacement::OnPlaced onPlaced) const
{
    return {std::make_shared<CheckedFolders>(folder),
        std::make_shared<FilePlacement>(&Patcher::_markExecutable, std::move(onPlaced))};
}

QCoro::Task<bool> Patcher::_download(PatchFile file, OnBytes onBytes, OnChecking onChecking, Downloads downloads)
{
    constexpr int attempts = 3;
    const Lifetime::Watch life = life_.watch();
    // Each attempt reports where it starts: the kept bytes when it goes on
    // from them, 0 when it starts over. Only a change is passed on.
    auto reported = std::make_shared<std::int64_t>(0);
    const OnBytes reporting = [onBytes, reported](std::int64_t received) {
        if (received != *reported) {
            *reported = received;
            onBytes(received);
        }
    };
    for (int attempt = 1;; ++attempt) {
        stopIfClosed(life);
        try {
            QCoro::Task<bool> once = _downloadOnce(file, reporting, onChecking, downloads);
            co_return co_await std::move(once);
        } catch (const PatchException& failure) {
            if (failure.failure == PatchFailure::unauthorised || attempt == attempts) {
                throw;
            }
        }
    }
}

QCoro::Task<std::optional<QByteArray>> Patcher::_getLimited(QString path, std::int64_t limit, OnBytes onBytes)
{
    const Lifetime::Watch life = life_.watch();
    HttpHeaders headers = co_await _headers();
    stopIfClosed(life);
    std::unique_ptr<HttpStream> stream;
    try {
        const QUrl address = _url(path);
        stream = co_await client->send(address, std::move(headers), timeout, timeout);
    } catch (const NetworkError&) {
        co_return std::nullopt;
    }
    if (stream->status() == 401) {
        throw PatchException(PatchFailure::unauthorised);
    }
    if (stream->status() != 200) {
        throw PatchException(PatchFailure::unavailable);
    }
    QByteArray buffer;
    // Room for the whole delta at once; the limit of a large one is only
    // reserved in part, and the buffer grows if the body really is that long.
    buffer.reserve(static_cast<qsizetype>(std::min<std::int64_t>(limit, 64 << 20)));
    for (;;) {
        std::optional<QByteArray> chunk;
        try {
            chunk = co_await stream->next();
        } catch (const NetworkError&) {
            co_return std::nullopt;
        }
        stopIfClosed(life);
        if (!chunk) {
            break;
        }
        buffer.append(*chunk);
        if (buffer.size() > limit) {
            stream->abandon();
            co_return std::nullopt;
        }
        onBytes(buffer.size());
    }
    if (buffer.size() != limit) {
        co_return std::nullopt;
    }
    co_return buffer;
}

namespace {

struct FetchPool {
    std::vector<PatchFile> files;
    std::function<QCoro::Task<void>(PatchFile)> routine;
    std::size_t next = 0;
    std::exception_ptr failure;
};

QCoro::Task<void> fetchWorker(std::shared_ptr<FetchPool> pool)
{
    while (!pool->failure && pool->next < pool->files.size()) {
        PatchFile file = pool->files[pool->next++];
        try {
            co_await pool->routine(std::move(file));
        } catch (...) {
            // The first failure is kept; fetches already running still finish
            // and their failures are dropped.
            if (!pool->failure) {
                pool->failure = std::current_exception();
            }
        }
    }
}

} // namespace

QCoro::Task<void> Patcher::_fetchAll(std::vector<PatchFile> files, FetchRoutine routine, int workers)
{
    const auto count = std::max<std::size_t>(1, std::min<std::size_t>(std::max(workers, 1), files.size()));
    auto pool = std::make_shared<FetchPool>(FetchPool{std::move(files), std::move(routine), 0, nullptr});
    std::vector<QCoro::Task<void>> running;
    running.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        running.push_back(fetchWorker(pool));
    }
    for (QCoro::Task<void>& worker : running) {
        co_await std::move(worker);
    }
    if (pool->failure) {
        std::rethrow_exception(pool->failure);
    }
}

} // namespace quenrith
