/*
 * Serves callers in arrival order with tickets. Enter takes the next ticket and sleeps until
 * admitted_ passes it, and each Slot destructor raises admitted_ by one. Waiting is the number of
 * tickets issued but not yet admitted.
 */
#include "ConversionGate.h"

#include <algorithm>

namespace pv {

ConversionGate::ConversionGate(int slots) : admitted_(static_cast<uint64_t>(std::max(slots, 1))) {}

ConversionGate::Slot ConversionGate::Enter() {
    std::unique_lock lock(mutex_);
    const uint64_t ticket = nextTicket_++;
    changed_.wait(lock, [&] { return ticket < admitted_; });
    return Slot(*this);
}

void ConversionGate::Leave() {
    {
        std::lock_guard lock(mutex_);
        ++admitted_;
    }
    changed_.notify_all();
}

int ConversionGate::Waiting() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(nextTicket_ > admitted_ ? nextTicket_ - admitted_ : 0);
}

} // namespace pv
