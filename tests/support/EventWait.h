#pragma once
// Turns the event loop of the calling (window) thread until a condition holds, for tests of
// work that reports back by queued signals.

#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace pvtest {

// True when `done` holds within `ms` milliseconds; the loop keeps handling events meanwhile.
inline bool WaitFor(const std::function<bool()>& done, int ms = 30000) {
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    tick.start(20);
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!done()) loop.exec();
    return done();
}

} // namespace pvtest
