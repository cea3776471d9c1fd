/*
 * Turns a page into the forms the readers take, times one reader call either in this process or in
 * a forked child that reports back over a pipe, and scores the readings against the ground truth.
 * Prepare runs before any timing, so the grey conversion never counts toward a reader's time. The
 * PreparedPage keeps a pointer to the PageBuffer, so the buffer must outlive it. Expected texts
 * and read texts both go through NormaliseText before ScorePage compares them.
 */
#include "PageReader.h"

#include "PageIO.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace pv::readers {

// The grey copy is made once here and shared by every reader, so no reader pays for its own
// conversion.
PreparedPage Prepare(const PageBuffer& page) {
    PreparedPage prepared;
    prepared.page = &page;
    prepared.grey = ToGreyTopDown(page.view());
    return prepared;
}

// A "^" is dropped wherever it stands. A Codabar text then loses its first and last characters,
// but only when both are start/stop letters: "^A123456B" becomes "123456", "A12" stays as it is,
// and "AB" becomes empty.
std::string NormaliseText(Symbology symbology, std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != '^') out += c;
    if (symbology == Symbology::Codabar && out.size() >= 2) {
        constexpr std::string_view letters = "ABCDabcdTN*Etn*e";
        if (letters.find(out.front()) != std::string_view::npos &&
            letters.find(out.back()) != std::string_view::npos)
            out = out.substr(1, out.size() - 2);
    }
    return out;
}

// Readings are normalised and made unique, so a symbol read on many rows counts once; the expected
// list is not made unique. Reading compares symbology as well as text, so the right text under the
// wrong symbology counts twice: once as a missed symbol and once as a false one.
PageScore ScorePage(const std::vector<corpus::TruthSymbol>& expected, const std::vector<Reading>& readings) {
    PageScore score;
    std::vector<Reading> want;
    for (const auto& s : expected)
        want.push_back({s.symbology, NormaliseText(s.symbology, s.text)});
    std::vector<Reading> got;
    for (const auto& r : readings) {
        Reading n{r.symbology, NormaliseText(r.symbology, r.text)};
        if (std::find(got.begin(), got.end(), n) == got.end()) got.push_back(std::move(n));
    }
    for (const auto& w : want)
        if (std::find(got.begin(), got.end(), w) == got.end()) score.missedSymbols.push_back(w);
    for (const auto& g : got)
        if (std::find(want.begin(), want.end(), g) == want.end()) score.falseSymbols.push_back(g);
    return score;
}

namespace {

// Gives the processor time of the calling thread only, in milliseconds: 2 s and 500000 ns give
// 2000.5.
double ThreadCpuMilliseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

} // namespace

ReadOutcome ReadTimed(PageReader& reader, const PreparedPage& page) {
    ReadOutcome outcome;
    // Both clocks are read just around reader.read, so the time of Prepare and of building the
    // outcome is left out.
    const double cpuStart = ThreadCpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    outcome.readings = reader.read(page);
    outcome.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    outcome.cpuMilliseconds = ThreadCpuMilliseconds() - cpuStart;
    return outcome;
}

namespace {

// The child's answer on the pipe: the wall-clock and the processor time, the number of readings, then per
// reading its symbology, the text length and the text bytes.
void WriteAll(int fd, const void* data, std::size_t size) {
    // A short write goes on with the rest. On an error it stops silently, and the parent then
    // finds the stream short and marks the page crashed.
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n <= 0) return;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

// Returns false on end of file or on an error before all `size` bytes have come; end of file here
// means the child exited or closed its end early.
bool ReadAll(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

// The child works on its own copy of the reader and the page as they stand at fork time. Whatever
// the reader changes while reading stays in the child and is lost when it exits.
ReadOutcome ReadIsolated(PageReader& reader, const PreparedPage& page) {
    ReadOutcome outcome;
    int fds[2];
    // A pipe that cannot be made is reported as a crash with no readings.
    if (::pipe(fds) != 0) {
        outcome.crashed = true;
        return outcome;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // The child times the call itself, so fork and transfer stay out of the times. It ends
        // with _exit, so the stdio buffers and static destructors copied from the parent do not
        // run a second time.
        const ReadOutcome read = ReadTimed(reader, page);
        WriteAll(fds[1], &read.milliseconds, sizeof read.milliseconds);
        WriteAll(fds[1], &read.cpuMilliseconds, sizeof read.cpuMilliseconds);
        const std::uint32_t count = static_cast<std::uint32_t>(read.readings.size());
        WriteAll(fds[1], &count, sizeof count);
        for (const Reading& r : read.readings) {
            const std::uint32_t head[2] = {static_cast<std::uint32_t>(r.symbology),
                                           static_cast<std::uint32_t>(r.text.size())};
            WriteAll(fds[1], head, sizeof head);
            WriteAll(fds[1], r.text.data(), r.text.size());
        }
        ::close(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent has closed its own write end just before, so its reads see end of file once the
    // child is gone instead of blocking. A failed fork leaves child negative, skips all reading
    // and ends as a crash.
    bool complete = child > 0 && ReadAll(fds[0], &outcome.milliseconds, sizeof outcome.milliseconds) &&
                    ReadAll(fds[0], &outcome.cpuMilliseconds, sizeof outcome.cpuMilliseconds);
    std::uint32_t count = 0;
    // The count must stay below 100000, a symbology must be 0 to 3 (the four Symbology values) and
    // a text must be under 1 MiB, so a garbled stream fails here instead of causing a huge
    // allocation.
    complete = complete && ReadAll(fds[0], &count, sizeof count) && count < 100000;
    for (std::uint32_t i = 0; complete && i < count; ++i) {
        std::uint32_t head[2] = {};
        complete = ReadAll(fds[0], head, sizeof head) && head[0] <= 3 && head[1] < (1u << 20);
        if (!complete) break;
        Reading r;
        r.symbology = static_cast<Symbology>(head[0]);
        r.text.resize(head[1]);
        complete = ReadAll(fds[0], r.text.data(), r.text.size());
        outcome.readings.push_back(std::move(r));
    }
    ::close(fds[0]);
    // The pipe is drained before waitpid, so a child whose answer is larger than the pipe's buffer
    // can finish writing and exit rather than wait forever.
    int status = 0;
    if (child > 0) ::waitpid(child, &status, 0);
    // A short stream, or a child that did not exit with 0 (for example one ended by an abort),
    // throws away any partial readings and times; only crashed is left set.
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        outcome = ReadOutcome{};
        outcome.crashed = true;
    }
    return outcome;
}

} // namespace pv::readers
