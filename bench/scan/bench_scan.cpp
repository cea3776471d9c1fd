// Pages per second and peak memory of one feeder batch from SANE's test backend (10 pages,
// 300 dpi, 200 x 200 mm, "Color pattern") at 1, 8 and 24 bits:
//   PageVane/uncompressed  the station's scan path writing the batch file uncompressed
//                          (like for like with scanimage)
//   PageVane/standard      the batch file as the station writes it (Group 4 / LZW)
//   .../Serial             the same with the encoding on the scanning thread instead of
//                          the encoder thread
//   scanimage              `scanimage --batch --format=tiff` with the same options
// Each batch is a process of its own (started, scanning, ending), so the peak resident
// memory (ru_maxrss of the child) is its own. The two programs do not start up alike
// (ours loads Qt), and the station scans from a program that is already running, so
// "batch vs scanimage" compares the rates after each side's start-up (the median of runs
// that start SANE and open the device without scanning: scanimage --dont-scan) is taken
// off; "vs scanimage" is the whole-process ratio. Beside
// the wall-time rate, pages/cpu-s is the rate per second of the child's processor time
// (user + system, every thread), which a loaded machine disturbs much less.
//
//   cmake --preset bench && cmake --build --preset bench --target bench_scan
//   build/bench/bin/bench_scan
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kDpi = 300;
constexpr int kPages = 10;
const char* const kPicture = "Color pattern";

struct Run {
    bool ok = false;
    double seconds = 0;
    double cpuSeconds = 0; // user + system time of the child (the machine may be shared)
    long peakKiB = 0;
};

Run Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run run;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        struct rusage usage {};
        if (wait4(pid, &status, 0, &usage) == pid) {
            run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            run.peakKiB = usage.ru_maxrss;
            const auto secs = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
            run.cpuSeconds = secs(usage.ru_utime) + secs(usage.ru_stime);
        }
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// A SANE configuration with the test backend only, and a scratch folder for the output.
struct Scratch {
    fs::path dir;
    Scratch() {
        dir = fs::temp_directory_path() / ("pv_bench_scan_" + std::to_string(::getpid()));
        fs::create_directories(dir / "sane");
        std::ofstream(dir / "sane" / "dll.conf") << "test\n";
        ::setenv("SANE_CONFIG_DIR", (dir / "sane").c_str(), 1);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void Clean() const {
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".tif") fs::remove(e.path());
    }
};

Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

struct Totals {
    double pagesPerSecond = 0;
    double pagesPerCpuSecond = 0;
    long peakKiB = 0;
};

Totals Sum(const std::vector<Run>& runs) {
    Totals t;
    double seconds = 0, cpuSeconds = 0;
    for (const Run& r : runs) {
        seconds += r.seconds;
        cpuSeconds += r.cpuSeconds;
        t.peakKiB = std::max(t.peakKiB, r.peakKiB);
    }
    const double pages = kPages * double(runs.size());
    t.pagesPerSecond = seconds > 0 ? pages / seconds : 0;
    t.pagesPerCpuSecond = cpuSeconds > 0 ? pages / cpuSeconds : 0;
    return t;
}

void Report(benchmark::State& state, const std::vector<Run>& runs) {
    const Totals t = Sum(runs);
    state.counters["pages/s"] = t.pagesPerSecond;
    // Pages per second of processor time: on a loaded machine wall time also counts the
    // time other programs had the processor.
    state.counters["pages/cpu-s"] = t.pagesPerCpuSecond;
    state.counters["peak KiB"] = double(t.peakKiB);
}

std::vector<std::string> ScanimageArgs(int bits, bool scan) {
    const Scratch& s = TheScratch();
    const std::string mode = bits == 24 ? "Color" : "Gray";
    const std::string depth = bits == 1 ? "1" : "8";
    std::vector<std::string> args{"/usr/bin/scanimage",
                                  "-d",
                                  "test:0",
                                  "--batch=" + (s.dir / "p%d.tif").string(),
                                  "--format=tiff",
                                  "--source",
                                  "Automatic Document Feeder",
                                  "--mode",
                                  mode,
                                  "--depth",
                                  depth,
                                  "--resolution",
                                  std::to_string(kDpi),
                                  "-l",
                                  "0",
                                  "-t",
                                  "0",
                                  "-x",
                                  "200",
                                  "-y",
                                  "200",
                                  "--test-picture",
                                  kPicture};
    if (!scan) args.emplace_back("--dont-scan");
    return args;
}

Run ScanimageOnce(int bits) {
    const Scratch& s = TheScratch();
    s.Clean();
    Run r = Spawn(ScanimageArgs(bits, true));
    // scanimage ends its batch with the feeder's "out of documents" and exit 0.
    std::string last = "p"; // built in steps: GCC 12 warns wrongly about "p" + std::string
    last += std::to_string(kPages);
    last += ".tif";
    r.ok = r.ok && fs::exists(s.dir / last);
    return r;
}

std::vector<std::string> PageVaneArgs(int bits, const char* compression, const char* mode) {
    const Scratch& s = TheScratch();
    std::vector<std::string> args{std::string(PV_BENCH_BIN) + "/bench_scan_once",
                                  "test:0",
                                  std::to_string(bits),
                                  std::to_string(kDpi),
                                  "200",
                                  "200",
                                  kPicture,
                                  compression,
                                  (s.dir / "tkim.tif").string()};
    if (mode) args.emplace_back(mode);
    return args;
}

Run PageVaneOnce(int bits, const char* compression, bool serial) {
    TheScratch().Clean();
    return Spawn(PageVaneArgs(bits, compression, serial ? "serial" : nullptr));
}

// Median wall time of a program that starts SANE, opens the device and ends.
double StartupSeconds(const std::vector<std::string>& args) {
    std::vector<double> times;
    for (int i = 0; i < 9; ++i)
        times.push_back(Spawn(args).seconds);
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Pages per second of the runs with `startup` seconds taken off each.
double BatchRate(const std::vector<Run>& runs, double startup) {
    double seconds = 0;
    for (const Run& r : runs)
        seconds += std::max(r.seconds - startup, 1e-6);
    return kPages * double(runs.size()) / seconds;
}

// The station's batch, each run beside a scanimage run of the same batch (in turn first
// and second), so that both sides see the same load on a shared machine; "vs scanimage"
// is the ratio of the rates of those runs (1 = as fast, the goal is 0.9 or more).
void PageVane(benchmark::State& state, const char* compression, bool serial) {
    const int bits = int(state.range(0));
    std::vector<Run> runs, peers;
    bool first = true;
    for (auto _ : state) {
        Run r, peer;
        if (first) {
            peer = ScanimageOnce(bits);
            r = PageVaneOnce(bits, compression, serial);
        } else {
            r = PageVaneOnce(bits, compression, serial);
            peer = ScanimageOnce(bits);
        }
        first = !first;
        if (!r.ok) state.SkipWithError("the batch did not complete");
        if (!peer.ok) state.SkipWithError("scanimage did not scan the batch");
        runs.push_back(r);
        peers.push_back(peer);
        state.SetIterationTime(r.seconds);
    }
    Report(state, runs);
    const Totals mine = Sum(runs), theirs = Sum(peers);
    state.counters["vs scanimage"] =
        theirs.pagesPerSecond > 0 ? mine.pagesPerSecond / theirs.pagesPerSecond : 0;
    state.counters["cpu vs scanimage"] =
        theirs.pagesPerCpuSecond > 0 ? mine.pagesPerCpuSecond / theirs.pagesPerCpuSecond : 0;
    const double myStartup = StartupSeconds(PageVaneArgs(bits, compression, "open-only"));
    const double theirStartup = StartupSeconds(ScanimageArgs(bits, false));
    state.counters["start ms"] = myStartup * 1000;
    state.counters["scanimage start ms"] = theirStartup * 1000;
    state.counters["batch vs scanimage"] = BatchRate(runs, myStartup) / BatchRate(peers, theirStartup);
}

void Scanimage(benchmark::State& state) {
    const int bits = int(state.range(0));
    std::vector<Run> runs;
    for (auto _ : state) {
        const Run r = ScanimageOnce(bits);
        if (!r.ok) state.SkipWithError("scanimage did not scan the batch");
        runs.push_back(r);
        state.SetIterationTime(r.seconds);
    }
    Report(state, runs);
}

void BM_PageVaneUncompressed(benchmark::State& state) {
    PageVane(state, "uncompressed", false);
}
void BM_PageVaneUncompressedSerial(benchmark::State& state) {
    PageVane(state, "uncompressed", true);
}
void BM_PageVaneStandard(benchmark::State& state) {
    PageVane(state, "standard", false);
}
void BM_PageVaneStandardSerial(benchmark::State& state) {
    PageVane(state, "standard", true);
}
void BM_Scanimage(benchmark::State& state) {
    Scanimage(state);
}

BENCHMARK(BM_Scanimage)
    ->ArgName("bits")
    ->Arg(1)
    ->Arg(8)
    ->Arg(24)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageVaneUncompressed)
    ->ArgName("bits")
    ->Arg(1)
    ->Arg(8)
    ->Arg(24)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageVaneUncompressedSerial)
    ->ArgName("bits")
    ->Arg(1)
    ->Arg(8)
    ->Arg(24)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageVaneStandard)
    ->ArgName("bits")
    ->Arg(1)
    ->Arg(8)
    ->Arg(24)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageVaneStandardSerial)
    ->ArgName("bits")
    ->Arg(1)
    ->Arg(8)
    ->Arg(24)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
