#pragma once
// Bounds how many conversions run at once (the Workers setting), across every listener.
// Callers are let in first come, first served: with many keep-alive connections and few
// slots, an unfair semaphore lets some requests wait far longer than others.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace pv {

class ConversionGate {
public:
    explicit ConversionGate(int slots);
    ConversionGate(const ConversionGate&) = delete;
    ConversionGate& operator=(const ConversionGate&) = delete;

    // Holds a slot from Enter until it goes out of scope.
    class Slot {
    public:
        explicit Slot(ConversionGate& gate) : gate_(gate) {}
        ~Slot() { gate_.Leave(); }
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;

    private:
        ConversionGate& gate_;
    };

    // Waits for a slot, in the order of arrival.
    [[nodiscard]] Slot Enter();
    // Callers waiting for a slot.
    int Waiting() const;

private:
    void Leave();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t nextTicket_ = 0;
    uint64_t admitted_; // tickets below this may run
};

} // namespace pv
