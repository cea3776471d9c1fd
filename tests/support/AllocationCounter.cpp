// Global operator new replaced by a counting one for the test programs that link this file.
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Replaces the global new and delete so that every allocation bumps one shared atomic count, which
// AllocationScope compares against its starting value. While a LargestAllocationScope is alive,
// each request's size also raises the recorded maximum; the new operators take memory from malloc
// and all four deletes hand it to free.
std::atomic<std::size_t> allocations{0};
std::atomic<bool> watchingSize{false};
std::atomic<std::size_t> largest{0};
} // namespace

namespace pvtest {
std::size_t AllocationCount() noexcept {
    return allocations.load();
}

LargestAllocationScope::LargestAllocationScope() noexcept {
    // Reset before watching starts, so sizes from an earlier scope never count.
    largest = 0;
    watchingSize = true;
}
LargestAllocationScope::~LargestAllocationScope() {
    watchingSize = false;
}
std::size_t LargestAllocationScope::Bytes() const noexcept {
    return largest.load();
}
} // namespace pvtest

void* operator new(std::size_t size) {
    ++allocations;
    if (watchingSize.load(std::memory_order_relaxed)) {
        std::size_t seen = largest.load(std::memory_order_relaxed);
        // A failed exchange reloads `seen`; the loop ends once this size is stored or a larger one
        // is already there.
        while (size > seen && !largest.compare_exchange_weak(seen, size)) {
        }
    }
    // malloc(0) may return null, which would throw here, so zero becomes one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
