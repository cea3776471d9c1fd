/*
 * Reads a new password either as one line from a non-terminal standard input or, on a terminal,
 * twice with echo switched off and prompts on standard error, refusing a mismatch or an empty
 * result. ReadLine is the only reader for both paths. It caps the length, drops a trailing
 * carriage return and wipes its buffer. The two terminal entries are compared in constant time,
 * and TEchoOff puts the terminal back when its scope ends.
 */
#include "PasswordInput.h"

#include <openssl/crypto.h>

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pv {

namespace {

// Longest line taken; a longer one is refused rather than cut.
constexpr size_t kMaxLine = 1024;

// Switches the terminal's echo off while it lives.
class TEchoOff {
public:
    explicit TEchoOff(int fd) : fd_(fd) {
        if (tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        // ECHONL still echoes the newline, so the next prompt starts on its own line while the
        // typed characters stay hidden.
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH drops input typed ahead. active_ is set only when the change took, so the
        // destructor never restores settings it did not read.
        active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
    }
    ~TEchoOff() {
        if (active_) tcsetattr(fd_, TCSAFLUSH, &saved_);
    }
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

// One line from `fd` without its line end, read byte by byte so that nothing stays behind in a
// stdio buffer. False at end of input before any byte or on an error.
bool ReadLine(int fd, TSecretText* line, QString* error) {
    std::vector<char> buffer;
    buffer.reserve(kMaxLine + 1);
    bool any = false;
    for (;;) {
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = QStringLiteral("Cannot read the password: ") + QString::fromLocal8Bit(strerror(errno));
            break;
        }
        if (n == 0) {
            if (!any) *error = QStringLiteral("No password was given on standard input");
            break;
        }
        any = true;
        // The newline counts as input: an empty line succeeds with empty text, and ReadNewPassword
        // refuses it.
        if (c == '\n') break;
        // Up to 1024 bytes are kept, and a 1025th byte that is not a newline fails the read.
        if (buffer.size() >= kMaxLine) {
            *error = QStringLiteral("The password is longer than %1 characters").arg(kMaxLine);
            break;
        }
        buffer.push_back(c);
    }
    // Handles input with CRLF line ends.
    if (!buffer.empty() && buffer.back() == '\r') buffer.pop_back();
    if (error->isEmpty()) *line = TSecretText(buffer.data(), buffer.size());
    if (!buffer.empty()) OPENSSL_cleanse(buffer.data(), buffer.capacity());
    return error->isEmpty();
}

bool SameText(const TSecretText& a, const TSecretText& b) {
    // Sizes are compared first, since CRYPTO_memcmp needs equal lengths.
    return a.Size() == b.Size() && CRYPTO_memcmp(a.Data(), b.Data(), a.Size()) == 0;
}

} // namespace

TPasswordInput ReadNewPassword(const QString& prompt) {
    TPasswordInput input;
    if (!isatty(STDIN_FILENO)) {
        ReadLine(STDIN_FILENO, &input.password, &input.error);
    } else {
        TSecretText again;
        {
            const TEchoOff quiet(STDIN_FILENO);
            std::fprintf(stderr, "%s: ", prompt.toLocal8Bit().constData());
            std::fflush(stderr);
            // Returning inside this block ends TEchoOff's scope, which restores echo.
            if (!ReadLine(STDIN_FILENO, &input.password, &input.error)) return input;
            std::fprintf(stderr, "Retype the password: ");
            std::fflush(stderr);
            if (!ReadLine(STDIN_FILENO, &again, &input.error)) return input;
        }
        if (!SameText(input.password, again)) {
            input.password.Clear();
            input.error = QStringLiteral("Passwords do not match");
            return input;
        }
    }
    // Covers both paths: an empty line is refused whether it came from a terminal or a pipe.
    if (input.error.isEmpty() && input.password.IsEmpty())
        input.error = QStringLiteral("The password cannot be empty: nothing was changed");
    return input;
}

} // namespace pv
