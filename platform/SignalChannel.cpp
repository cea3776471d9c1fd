/*
 * Turns blocked signals into a readable descriptor and waits on it, optionally beside an eventfd
 * that WakeFlag raises from another thread. A wait ends with a signal number, or with nothing on a
 * timeout, an error, or when only the other descriptor is readable.
 */
#include "SignalChannel.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace pv {

SignalChannel::SignalChannel(std::initializer_list<int> controlSignals) {
    sigset_t set;
    sigemptyset(&set);
    for (int s : controlSignals)
        sigaddset(&set, s);
    // If blocking fails, no descriptor is made and Valid() stays false.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
    fd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
}

SignalChannel::~SignalChannel() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<int> SignalChannel::Wait(int timeoutMs, int extraFd) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {extraFd, POLLIN, 0}};
    const nfds_t count = extraFd >= 0 ? 2 : 1;
    for (;;) {
        const int ready = ::poll(fds, count, timeoutMs);
        // An interrupted poll is retried with the full timeout again.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        // Only the extra descriptor is ready. It is not read, so it stays readable and every later
        // Wait with it returns at once.
        if (!(fds[0].revents & POLLIN)) return std::nullopt;
        signalfd_siginfo info{};
        const ssize_t n = ::read(fd_, &info, sizeof info);
        if (n < 0 && errno == EINTR) continue;
        if (n != static_cast<ssize_t>(sizeof info)) return std::nullopt;
        return static_cast<int>(info.ssi_signo);
    }
}

WakeFlag::WakeFlag() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeFlag::~WakeFlag() {
    if (fd_ >= 0) ::close(fd_);
}

// Adds one to the eventfd counter, which keeps it readable until it is read; with EFD_NONBLOCK a
// full counter makes the write fail instead of blocking.
void WakeFlag::Raise() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

} // namespace pv
