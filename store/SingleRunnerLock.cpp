#include "SingleRunnerLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pv {

SingleRunnerLock::SingleRunnerLock(const QString& path) {
    // Read access is all flock needs: the station's users and the service's user take the
    // lock on one file, whichever of them created it.
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error_ = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    // Opened for reading, a folder in its place would open too: the lock is a plain file.
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = path + QStringLiteral(": ") +
                 QString::fromLocal8Bit(std::strerror(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
        ::close(fd_);
        fd_ = -1;
        return;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        state_ = State::Held;
        return;
    }
    const int failure = errno;
    if (failure == EWOULDBLOCK) {
        state_ = State::Busy;
    } else {
        error_ = path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(failure));
    }
    ::close(fd_);
    fd_ = -1;
}

SingleRunnerLock::~SingleRunnerLock() {
    if (fd_ >= 0) ::close(fd_);
}

} // namespace pv
