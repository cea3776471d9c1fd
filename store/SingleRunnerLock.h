#pragma once
// The lock that lets only one storage cycle run on a machine at a time: the station, its
// "--batch" runs and the storage service all take it before they touch the decoded files.
// It is an flock on a file in the configuration directory, so the kernel frees it when its
// holder ends, however it ends.
#include <QString>

namespace pv {

class SingleRunnerLock {
public:
    enum class State { Held, Busy, Error };
    // The name of the lock file inside the configuration directory.
    static inline const QString kFileName = QStringLiteral("storagecycle.lock");

    // Tries to take the lock on `path` without waiting.
    explicit SingleRunnerLock(const QString& path);
    ~SingleRunnerLock();
    SingleRunnerLock(const SingleRunnerLock&) = delete;
    SingleRunnerLock& operator=(const SingleRunnerLock&) = delete;

    State state() const { return state_; }
    bool held() const { return state_ == State::Held; }
    // Why the lock file could not be opened or locked (State::Error).
    const QString& error() const { return error_; }

private:
    int fd_ = -1;
    State state_ = State::Error;
    QString error_;
};

} // namespace pv
