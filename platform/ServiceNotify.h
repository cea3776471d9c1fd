#pragma once
// Tells systemd how a service of Type=notify is doing (sd_notify): ready, its status text,
// stopping, and more time for a stop that finishes its work. Without NOTIFY_SOCKET (started
// by hand, or by a test that does not listen) every call does nothing. Safe from any thread.
#include <QString>

#include <chrono>

namespace pv {

class ServiceNotify {
public:
    static void Ready(const QString& status);
    static void Status(const QString& status);
    static void Stopping();
    static void ExtendTimeout(std::chrono::microseconds more);
};

} // namespace pv
