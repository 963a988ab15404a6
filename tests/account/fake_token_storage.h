/*
 * Keeps tokens in a map for tests and, on request, fails operations or leaves them hanging. Each
 * read, write and remove logs its call and then passes through answer(), so a failure is thrown
 * before the map is touched. While silent is set, operations park on one shared signal until
 * release() emits it.
 */
#pragma once

#include "account/shared_outcome.h"
#include "account/token_storage.h"
#include "support/signal_wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMap>
#include <QStringList>

#include <memory>

namespace quenrith::testing {

// An in-memory protected storage that can be told to fail, or to answer
// nothing until released (and then fail).
class FakeTokenStorage : public TokenStorage {
public:
    QMap<QString, QString> entries;
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    bool silent = false;
    QStringList calls; // "read key", "write key", "remove key"

    ~FakeTokenStorage() override { release(); }

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        calls.append("read " + key);
        co_await answer(failReads);
        co_return entries.contains(key) ? std::optional(entries.value(key)) : std::nullopt;
    }

    QCoro::Task<void> write(QString key, QString value) override
    {
        calls.append("write " + key);
        co_await answer(failWrites);
        entries.insert(key, value);
    }

    QCoro::Task<void> remove(QString key) override
    {
        calls.append("remove " + key);
        co_await answer(failRemoves);
        entries.remove(key);
    }

    // Lets silent operations end (as failures) and waits until they have.
    void release()
    {
        // Cleared before the signal goes out, so an operation started by resumed code does not
        // park again.
        silent = false;
        Q_EMIT gate_->arrived();
        QElapsedTimer waited;
        waited.start();
        // Resumed operations may need the event loop to finish; the five-second cap keeps a stuck
        // one from hanging the test.
        while (pending_ > 0 && waited.elapsed() < 5000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
    }

private:
    QCoro::Task<void> answer(bool fail)
    {
        if (silent) {
            ++pending_;
            SignalWait wait;
            wait.on(gate_.get(), &OutcomeNotifier::arrived);
            co_await wait.fired();
            --pending_;
            // A parked operation ends as a failure whatever its flag said, so a late write never
            // changes entries.
            fail = true;
        }
        if (fail) {
            throw TokenStorageError("The fake storage fails");
        }
    }

    std::unique_ptr<OutcomeNotifier> gate_ = std::make_unique<OutcomeNotifier>();
    int pending_ = 0;
};

} // namespace quenrith::testing
