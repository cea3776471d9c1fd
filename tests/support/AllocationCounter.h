#pragma once
// Counts the heap allocations of a test program that links AllocationCounter.cpp (it replaces
// the global operator new), to show that a piece of code allocates nothing in its steady
// state, or nothing large.

#include <cstddef>

namespace pvtest {

std::size_t AllocationCount() noexcept;

// Allocations made while the scope is alive.
class AllocationScope {
public:
    AllocationScope() noexcept : start_(AllocationCount()) {}
    std::size_t Allocations() const noexcept { return AllocationCount() - start_; }

private:
    std::size_t start_;
};

// The largest single allocation made while the scope is alive (one scope at a time).
class LargestAllocationScope {
public:
    LargestAllocationScope() noexcept;
    ~LargestAllocationScope();
    LargestAllocationScope(const LargestAllocationScope&) = delete;
    LargestAllocationScope& operator=(const LargestAllocationScope&) = delete;
    std::size_t Bytes() const noexcept;
};

} // namespace pvtest
