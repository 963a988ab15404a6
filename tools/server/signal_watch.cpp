/*
 * Carries a signal out of its handler as one byte through a socket pair; the notifier on the other
 * end wakes the event loop, which calls onSignal_ once per byte read. The descriptors are global
 * because a handler gets no context pointer.
 */
#include "signal_watch.h"

#include <csignal>
#include <stdexcept>

#include <sys/socket.h>
#include <unistd.h>

namespace quenrith::server {

namespace {

int pipeEnds[2] = {-1, -1};

extern "C" void onSignalCaught(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    // Only async-signal-safe calls here; a full pipe loses nothing that matters.
    [[maybe_unused]] const auto written = ::write(pipeEnds[0], &byte, 1);
}

} // namespace

SignalWatch::SignalWatch(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent)
    , onSignal_(std::move(onSignal))
{
    // Non-blocking at both ends: a full buffer cannot hang the handler, and the read loop below
    // stops once it is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pipeEnds) != 0) {
        throw std::runtime_error("cannot make the signal pipe");
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[1], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        while (::read(pipeEnds[1], &byte, 1) == 1) {
            onSignal_(byte);
        }
    });
    struct sigaction action { };
    action.sa_handler = onSignalCaught;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

SignalWatch::~SignalWatch()
{
    // Handlers go first, then the notifier, so neither is left using a closed descriptor.
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    notifier_.reset();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

} // namespace quenrith::server
