#pragma once
// Signals read as data (signalfd) on the thread that waits for them. The constructor blocks
// the signals in the calling thread; threads started afterwards inherit the mask, so the
// signals reach only this channel. Make it before any other thread starts.
#include <initializer_list>
#include <optional>

namespace pv {

class SignalChannel {
public:
    explicit SignalChannel(std::initializer_list<int> controlSignals);
    ~SignalChannel();
    SignalChannel(const SignalChannel&) = delete;
    SignalChannel& operator=(const SignalChannel&) = delete;

    bool Valid() const { return fd_ >= 0; }
    // Waits for one of the signals, or until `extraFd` is readable (then nothing), or for
    // `timeoutMs` (-1: no limit). The signal number, or nothing.
    std::optional<int> Wait(int timeoutMs = -1, int extraFd = -1);

private:
    int fd_ = -1;
};

// A flag one thread raises and another waits for beside a SignalChannel (an eventfd).
class WakeFlag {
public:
    WakeFlag();
    ~WakeFlag();
    WakeFlag(const WakeFlag&) = delete;
    WakeFlag& operator=(const WakeFlag&) = delete;
    void Raise();
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

} // namespace pv
