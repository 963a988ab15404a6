#include "patch/file_placement.h"

#include "patch/completion.h"
#include "patch/file_stat.h"
#include "patch/install_files.h"
#include "patch/partial_file.h"
#include "support/background.h"
#include "support/errors.h"

#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

namespace quenrith {

namespace {

// A batch starts once this many files wait, or a moment after the first one
// was queued: when the downloads outrun the disk, files go in bulk; when
// they trickle in, none waits long.
constexpr std::size_t batchFiles = 32;
constexpr std::chrono::milliseconds batchWait{5};
// While the downloads run, one batch at a time leaves the processor to them;
// what is still queued when they end is written by two batches at once.
constexpr int batchesWhenDraining = 2;

std::int64_t bytesOf(const std::vector<FilePlacement::File>& files)
{
    std::int64_t bytes = 0;
    for (const FilePlacement::File& file : files) {
        bytes += file.bytes.size();
    }
    return bytes;
}

} // namespace

struct FilePlacement::State : std::enable_shared_from_this<State> {
    Finish finish;
    OnPlaced onPlaced;
    std::int64_t waitingLimit = defaultWaitingLimit;
    std::vector<File> queued;
    // Bytes queued or in a batch being written: held in memory.
    std::int64_t waitingBytes = 0;
    // Set while a download waits for room; completed when a batch has ended.
    std::shared_ptr<Completion> roomMade;
    // Set while batches run; completed when the queue has run dry.
    std::shared_ptr<Completion> idle;
    int running = 0; // batches being written
    bool draining = false;
    std::exception_ptr failure;
    QTimer wait;

    // Starts writing what is queued, unless as many batches run as may (the
    // next one to end takes the queue).
    static void start(const std::shared_ptr<State>& state)
    {
        state->wait.stop();
        const int most = state->draining ? batchesWhenDraining : 1;
        if (state->queued.empty() || state->running >= most) {
            return;
        }
        if (!state->idle) {
            state->idle = std::make_shared<Completion>();
        }
        ++state->running;
        // Not awaited here: it runs until the queue is empty and owns what it
        // needs, whoever else is gone.
        QCoro::Task<void> running = run(state);
        (void)running;
    }

    // Lets the downloads that wait for room look again.
    void wakeWaiting()
    {
        if (roomMade) {
            std::exchange(roomMade, nullptr)->complete();
        }
    }
};

FilePlacement::FilePlacement(Finish finish, OnPlaced onPlaced, std::int64_t waitingLimit)
    : state_(std::make_shared<State>())
{
    state_->finish = std::move(finish);
    state_->onPlaced = std::move(onPlaced);
    state_->waitingLimit = waitingLimit;
    state_->wait.setSingleShot(true);
    state_->wait.setInterval(batchWait);
    // The timer lives in the state: it cannot fire once the state is gone.
    QObject::connect(
        &state_->wait, &QTimer::timeout, [state = state_.get()] { State::start(state->shared_from_this()); });
}

FilePlacement::~FilePlacement()
{
    // What waits for its batch is written now: a dropped queue still puts
    // every file it took in place.
    State::start(state_);
}

void FilePlacement::add(File file)
{
    if (state_->failure) {
        std::rethrow_exception(state_->failure);
    }
    state_->waitingBytes += file.bytes.size();
    state_->queued.push_back(std::move(file));
    // A full queue goes to the disk at once: the downloads wait for it.
    if (state_->queued.size() >= batchFiles || state_->waitingBytes > state_->waitingLimit) {
        State::start(state_);
    } else if (!state_->idle && !state_->wait.isActive()) {
        state_->wait.start();
    }
}

QCoro::Task<void> FilePlacement::waitForRoom()
{
    const std::shared_ptr<State> state = state_;
    while (!state->failure && state->waitingBytes > state->waitingLimit) {
        if (!state->roomMade) {
            state->roomMade = std::make_shared<Completion>();
        }
        const std::shared_ptr<Completion> roomMade = state->roomMade;
        co_await roomMade->done();
    }
    if (state->failure) {
        std::rethrow_exception(state->failure);
    }
}

QCoro::Task<void> FilePlacement::drain()
{
    const std::shared_ptr<State> state = state_;
    state->draining = true;
    State::start(state);
    while (state->idle) {
        const std::shared_ptr<Completion> idle = state->idle;
        co_await idle->done();
    }
    state->draining = false;
    if (state->failure) {
        std::rethrow_exception(state->failure);
    }
}

void FilePlacement::placeNow(const File& file, const Finish& finish)
{
    const std::filesystem::path partialPath = PartialFile::of(file.target);
    if (!file.freshFolder) {
        // An old partial file's record would claim these bytes as its blob's.
        PartialFile::forget(partialPath);
    }
    install_files::NewFile partial(partialPath);
    try {
        partial.write(std::string_view(file.bytes.constData(), static_cast<std::size_t>(file.bytes.size())));
        partial.close();
        if (finish) {
            finish(file.file, partialPath);
        }
        install_files::replaceWith(partialPath, file.target);
    } catch (...) {
        partial.discard();
        throw;
    }
}

QCoro::Task<void> FilePlacement::run(std::shared_ptr<State> state)
{
    struct Written {
        std::vector<File> placed;
        std::vector<std::optional<std::int64_t>> modified;
        std::exception_ptr failure;
    };
    // Bytes of the batch being written, not yet given back.
    std::int64_t writing = 0;
    try {
        while (!state->queued.empty() && !state->failure) {
            // Draining, a long queue is shared with a second batch, which
            // starts on what this one leaves.
            std::size_t count = state->queued.size();
            if (state->draining && count > batchFiles) {
                count = std::max(batchFiles, (count + 1) / static_cast<std::size_t>(batchesWhenDraining));
            }
            const auto end = state->queued.begin() + static_cast<std::ptrdiff_t>(count);
            std::vector<File> batch(std::make_move_iterator(state->queued.begin()), std::make_move_iterator(end));
            state->queued.erase(state->queued.begin(), end);
            writing = bytesOf(batch);
            State::start(state);
            auto job = [batch = std::move(batch), finish = state->finish]() mutable {
                Written written;
                for (File& file : batch) {
                    try {
                        placeNow(file, finish);
                    } catch (...) {
                        written.failure = std::current_exception();
                        break;
                    }
                    // The bytes are on the disk now; only the file's facts
                    // travel back.
                    file.bytes = QByteArray();
                    std::optional<std::int64_t> modified;
                    try {
                        if (const std::optional<FileStat> facts = statFile(file.target)) {
                            modified = facts->modifiedMs;
                        }
                    } catch (const FileSystemError&) {
                        // Only a shortcut for the index, which then looks itself.
                    }
                    written.placed.push_back(std::move(file));
                    written.modified.push_back(modified);
                }
                return written;
            };
            Written written = co_await runInBackground(std::move(job));
            state->waitingBytes -= std::exchange(writing, 0);
            state->wakeWaiting();
            for (std::size_t i = 0; i < written.placed.size(); ++i) {
                if (state->onPlaced) {
                    state->onPlaced(written.placed[i].file, written.modified[i]);
                }
            }
            if (written.failure && !state->failure) {
                state->failure = written.failure;
            }
        }
    } catch (...) {
        // The job itself failed (no memory for its lists, a callback that
        // threw): the update ends with that, instead of waiting for this
        // batch for ever.
        state->waitingBytes -= writing;
        if (!state->failure) {
            state->failure = std::current_exception();
        }
    }
    if (state->failure) {
        // What was queued behind a failure is dropped: the update has failed.
        state->waitingBytes -= bytesOf(state->queued);
        state->queued.clear();
    }
    state->wakeWaiting();
    if (--state->running == 0) {
        std::exchange(state->idle, nullptr)->complete();
    }
}

} // namespace quenrith
