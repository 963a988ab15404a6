#include "patch/file_placement.h"

#include "patch/completion.h"
#include "patch/install_files.h"
#include "patch/partial_file.h"
#include "support/background.h"

#include <utility>

namespace quenrith {

namespace {

std::filesystem::path partialFileOf(const std::filesystem::path& target)
{
    std::filesystem::path partial = target;
    partial += ".part";
    return partial;
}

} // namespace

struct FilePlacement::State {
    Finish finish;
    OnPlaced onPlaced;
    std::vector<File> queued;
    // Set while a batch runs; completed when the queue has run dry.
    std::shared_ptr<Completion> idle;
    std::exception_ptr failure;
};

FilePlacement::FilePlacement(Finish finish, OnPlaced onPlaced)
    : state_(std::make_shared<State>(State{std::move(finish), std::move(onPlaced), {}, nullptr, nullptr}))
{
}

FilePlacement::~FilePlacement() = default;

void FilePlacement::add(File file)
{
    if (state_->failure) {
        std::rethrow_exception(state_->failure);
    }
    state_->queued.push_back(std::move(file));
    if (!state_->idle) {
        state_->idle = std::make_shared<Completion>();
        // Not awaited here: it runs until the queue is empty and owns what it
        // needs, whoever else is gone.
        QCoro::Task<void> running = run(state_);
        (void)running;
    }
}

QCoro::Task<void> FilePlacement::drain()
{
    const std::shared_ptr<State> state = state_;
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
    const std::filesystem::path partialPath = partialFileOf(file.target);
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
                written.placed.push_back(std::move(file));
            }
            return written;
        };
        Written written = co_await runInBackground(std::move(job));
        for (const File& file : written.placed) {
            if (state->onPlaced) {
                state->onPlaced(file.file);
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
