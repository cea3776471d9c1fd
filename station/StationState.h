#pragma once
// The flags the station's activities share: the intake, scanning and decoding, the
// storage cycle, the administration window and closing. Those that a worker thread
// reads (the storage cycle and the intake run off the window thread) are atomic; the
// others are read and written on the window thread only.
#include <atomic>

namespace pv {

struct StationState {
    // The fax/scan-to intake is running.
    std::atomic<bool> Faxbusy{false};
    // The intake must not start, or must stop: set while scanning and decoding and when
    // the window closes.
    std::atomic<bool> STOPFAXING{false};
    // Set while a batch is scanned and decoded, while the administration window is open
    // and when the window closes; the storage cycle clears them when it ends.
    std::atomic<bool> StationBusy{false};
    std::atomic<bool> StationBusy2{false};
    // The station runs the backup and media work of the storage cycle itself.
    std::atomic<bool> MediaProcessing{false};
    // The storage manager service is installed (the station leaves the cycle to it).
    std::atomic<bool> ServiceInstalled{false};
    // The administration window is shown: a running storage cycle stops at its next step.
    std::atomic<bool> AdministrationPage{false};
    // Set when a scan starts: a running storage cycle stops after the image it is on (the
    // cycle clears it when the next one starts).
    std::atomic<bool> StorageStopRequest{false};
    // "Process Now" was pressed: the intake takes its folder at once.
    std::atomic<bool> ProcessNow{false};
    // A valid setup was loaded at start. Without one nothing is scanned, taken in or
    // stored: the folders could be missing or wrong.
    std::atomic<bool> SetupUsable{false};
    // "/debug" was given: extra log lines.
    bool DebugMode = false;
    // "/admin" was given: the first tick opens the administration window.
    bool AdminAtStart = false;

    // Closing: neither the intake nor the storage cycle starts new work after this.
    void MarkClosing() {
        STOPFAXING = true;
        StationBusy = true;
        StationBusy2 = true;
    }
    // Whether scanning, the intake and the storage cycle may run at all.
    bool WorkAllowed() const { return SetupUsable.load(); }
};

} // namespace pv
