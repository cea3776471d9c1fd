#pragma once
// Runs independent pieces of CPU-heavy work (such as deflating archive entries) on every
// processor.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace pv {

// Calls work(i) for every i in [0, count) on up to one thread per processor, the calling
// thread among them, and returns once every call has returned. Calls for different i run at
// the same time: `work` may only share what is safe to share between threads. `work` must
// not throw.
template <typename Work> void ParallelFor(std::size_t count, const Work& work) {
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    const std::size_t threads =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::max<std::size_t>(count, 1));
    std::vector<std::jthread> workers;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            workers.emplace_back(run);
        } catch (const std::system_error&) {
            break; // no more threads to be had: those running (and this one) do the rest
        }
    }
    run();
} // the workers are joined as they go out of scope

} // namespace pv
