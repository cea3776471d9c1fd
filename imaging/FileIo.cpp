/*
 * Handles the file side of the entry points: UTF-16 paths become UTF-8 strings for the POSIX
 * calls, sources are read whole, and output replaces its destination in one step. ReadWholeFile
 * accepts only regular files no larger than kMaxSourceBytes. WriteFileReplacing writes and syncs a
 * uniquely named temporary file beside the destination, then renames it over the destination.
 * Readers therefore see either the old file or the complete new one. Fd closes its descriptor on
 * every exit, including the exceptions Fail throws.
 */
#include "FileIo.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pv::imaging {
namespace {

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Standard UTF-8 encoding in one to four bytes: U+00E9 becomes C3 A9.
void Append(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace

std::string Utf8Path(const char16_t* path) {
    // Null or empty paths fail, as do paths longer than 32767 UTF-16 units.
    if (!path || !path[0]) Fail(PvErrInvalidArgument);
    std::string out;
    for (size_t i = 0; path[i]; ++i) {
        if (i >= 32767) Fail(PvErrInvalidArgument);
        uint32_t cp = path[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate at the end reads the terminator, which is not a low surrogate, so
            // it fails without reading past the string. Example: D83D DE00 gives 0x10000 + 0xF400
            // + 0x200 = 0x1F600.
            const uint32_t low = path[i + 1];
            if (low < 0xDC00 || low > 0xDFFF) Fail(PvErrInvalidArgument);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            ++i;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            Fail(PvErrInvalidArgument);
        }
        Append(out, cp);
    }
    return out;
}

Bytes ReadWholeFile(const std::string& path) {
    Fd f{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (f.fd < 0) Fail(PvErrReadFile);
    struct stat st {};
    // Directories, devices and pipes are refused, and the size is checked before the buffer is
    // allocated.
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) Fail(PvErrReadFile);
    if (st.st_size > kMaxSourceBytes) Fail(PvErrTooLarge);
    Bytes data(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::read(f.fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the file shrank while being read
        done += static_cast<size_t>(n);
    }
    // A file that shrinks gives a shorter result; a file that grows is read only up to its size at
    // fstat.
    data.resize(done);
    return data;
}

void WriteFileReplacing(const std::string& path, ByteView content) {
    static std::atomic<uint64_t> counter{0};
    const std::string temporary =
        path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    {
        // O_EXCL fails rather than reuse an existing file. The pid and the counter keep temporary
        // names distinct across processes and threads.
        Fd f{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
        if (f.fd < 0) Fail(PvErrWriteFile);
        size_t done = 0;
        bool ok = true;
        while (ok && done < content.size()) {
            const ssize_t n = ::write(f.fd, content.data() + done, content.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // A write of 0 bytes counts as a failure, so the loop cannot spin.
            ok = n > 0;
            if (ok) done += static_cast<size_t>(n);
        }
        // Syncing before the rename puts the content on disk before the destination name points to
        // it.
        ok = ok && ::fsync(f.fd) == 0;
        if (!ok) {
            ::unlink(temporary.c_str());
            Fail(PvErrWriteFile);
        }
    }
    // The temporary file is removed on every failure, so none is left beside the destination.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        Fail(PvErrWriteFile);
    }
}

} // namespace pv::imaging
