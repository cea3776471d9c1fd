#pragma once
// Counts the heap allocations of this test program, to show that a piece of code allocates
// nothing in its steady state.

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

} // namespace pvtest
