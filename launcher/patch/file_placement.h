#pragma once

#include "patch/manifest.h"

#include <QByteArray>
#include <QCoroTask>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quenrith {

class Completion;

// Puts small files, received whole and already checked against their hash, in
// place on a worker: each written to its partial file and renamed over the
// target. Files queued while a batch is being written go together in the
// next one, so a release of thousands of small files costs a few hand-offs
// between threads rather than two per file, and the downloads go on while
// the disk works.
//
// What waits, queued or being written, is held in memory: past a bound
// (64 MiB by default) the downloads wait (waitForRoom) until the disk has
// caught up, so a fast server and a slow disk (a scanner that opens each new
// file) cannot fill the memory.
//
// Used on the event loop's thread. The queue outlives whoever drops it: a
// batch that was started is always finished, and its files land in place.
class FilePlacement {
public:
    struct File {
        PatchFile file;
        std::filesystem::path target;
        QByteArray bytes;
        // Nothing of an earlier run can be beside the target (its folder is
        // new): the record of an old partial file need not be looked for.
        bool freshFolder = false;
    };
    // Runs on the worker before the rename (the executable mark); on two
    // workers at once while a long queue is drained.
    using Finish = std::function<void(const PatchFile& file, const std::filesystem::path& partial)>;
    // Runs on the event loop's thread for each file in place, with the
    // modification time it was seen with once in place (nothing when it
    // could not be read), so that the index need not look again.
    using OnPlaced = std::function<void(const PatchFile& file, std::optional<std::int64_t> modifiedMs)>;

    static constexpr std::int64_t defaultWaitingLimit = 64 << 20;

    FilePlacement(Finish finish, OnPlaced onPlaced, std::int64_t waitingLimit = defaultWaitingLimit);
    ~FilePlacement();
    FilePlacement(const FilePlacement&) = delete;
    FilePlacement& operator=(const FilePlacement&) = delete;

    // Queues a file and returns at once. Throws the failure of an earlier
    // batch (FileSystemError), so that a full disk stops the downloads too.
    void add(File file);

    // Returns once the bytes waiting to be placed are within the bound;
    // throws the failure of a batch, if one failed (then at once).
    QCoro::Task<void> waitForRoom();

    // Waits until every queued file is in place, then rethrows the first
    // failure, if any: no file still being written when it returns. A batch
    // that fails in any way (a file that cannot be placed, or the job
    // itself) ends it with that failure.
    QCoro::Task<void> drain();

    // Puts one file in place now: blocking, for a worker. FileSystemError
    // when it fails, with no partial file left behind.
    static void placeNow(const File& file, const Finish& finish);

private:
    struct State;
    static QCoro::Task<void> run(std::shared_ptr<State> state);

    std::shared_ptr<State> state_;
};

} // namespace quenrith
