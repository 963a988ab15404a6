#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

// Turns SIGTERM and SIGINT into a call on the event loop's thread: the
// signal handler only writes a byte into a pipe this watches. One watch per
// process.
namespace quenrith::server {

class SignalWatch : public QObject {
public:
    // Calls onSignal (with the signal's number) on each SIGTERM or SIGINT
    // from now on. Throws std::runtime_error when the pipe cannot be made.
    explicit SignalWatch(std::function<void(int)> onSignal, QObject* parent = nullptr);
    // Puts the default handlers back.
    ~SignalWatch() override;
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

private:
    std::function<void(int)> onSignal_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace quenrith::server
