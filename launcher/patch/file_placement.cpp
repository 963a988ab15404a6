#include "patch/file_placement.h"

#include "patch/completion.h"
#include "patch/file_stat.h"
#include "patch/install_files.h"
#include "patch/partial_file.h"
#include "support/background.h"
#include "support/errors.h"

#include <QTimer>

#include <chrono>
#include <utility>

namespace quenrith {

namespace {

// A batch starts once this many files wait, or a moment after the first one
// was queued: when the downloads outrun the disk, files go in bulk; when
// they trickle in, none waits long.
constexpr std::size_t batchFiles = 32;
constexpr std::chrono::milliseconds batchWait{5};

} // namespace

struct FilePlacement::State : std::enable_shared_from_this<State> {
    Finish finish;
    OnPlaced onPlaced;
    std::vector<File> queued;
    // Set while a batch runs; completed when the queue has run dry.
    std::shared_ptr<Completion> idle;
    std::exception_ptr failure;
    QTimer wait;

    // Starts writing what is queued, unless a batch runs already (it takes
    // the queue when it ends).
    static void start(const std::shared_ptr<State>& state)
    {
        state->wait.stop();
        if (state->idle || state->queued.empty()) {
            return;
        }
        state->idle = std::make_shared<Completion>();
        // Not awaited here: it runs until the queue is empty and owns what it
        // needs, whoever else is gone.
        QCoro::Task<void> running = run(state);
        (void)running;
    }
};

FilePlacement::FilePlacement(Finish finish, OnPlaced onPlaced)
    : state_(std::make_shared<State>())
{
    state_->finish = std::move(finish);
    state_->onPlaced = std::move(onPlaced);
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
    state_->queued.push_back(std::move(file));
    if (state_->queued.size() >= batchFiles) {
        State::start(state_);
    } else if (!state_->idle && !state_->wait.isActive()) {
        state_->wait.start();
    }
}

QCoro::Task<void> FilePlacement::drain()
{
    const std::shared_ptr<State> state = state_;
    State::start(state);
    while (state->idle) {
        const std::shared_ptr<Completion> idle = state->idle;
        co_await idle->done();
    }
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
    while (!state->queued.empty() && !state->failure) {
        auto job = [batch = std::exchange(state->queued, {}), finish = state->finish]() mutable {
            Written written;
            for (File& file : batch) {
                try {
                    placeNow(file, finish);
                } catch (...) {
                    written.failure = std::current_exception();
                    break;
                }
                // The bytes are on the disk now; only the file's facts travel back.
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
        for (std::size_t i = 0; i < written.placed.size(); ++i) {
            if (state->onPlaced) {
                state->onPlaced(written.placed[i].file, written.modified[i]);
            }
        }
        if (written.failure && !state->failure) {
            state->failure = written.failure;
        }
    }
    // What was queued behind a failure is dropped: the update has failed.
    state->queued.clear();
    std::exchange(state->idle, nullptr)->complete();
}

} // namespace quenrith
