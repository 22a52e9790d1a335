/*
 * Runs a view's refresh once per reading, although two signals announce it, by remembering the
 * reading count at the last build.
 */
#include "ModuleViews/MonitorRefresh.h"

#include "App/Monitor/Monitor.h"

#include <QPointer>

#include <cstdint>
#include <memory>

namespace tavrick {

void refreshOnReadingOrHistory(Monitor& monitor, QObject* receiver, std::function<void()> refresh) {
    struct Follower {
        QPointer<Monitor> monitor;
        std::function<void()> refresh;
        // The reading the view was last built for.
        std::uint64_t builtFor = 0;
        void build() {
            if (monitor) builtFor = monitor->readingsApplied();
            refresh();
        }
    };
    // Starts at the present count, so a readingChanged that brings no new reading builds nothing.
    auto follower = std::make_shared<Follower>(Follower{&monitor, std::move(refresh), monitor.readingsApplied()});
    QObject::connect(&monitor, &Monitor::historyChanged, receiver, [follower] { follower->build(); });
    QObject::connect(&monitor, &Monitor::readingChanged, receiver, [follower] {
        // With builtFor at 4, a reading makes the count 5: historyChanged builds and notes 5, then
        // readingChanged skips.
        if (follower->monitor && follower->monitor->readingsApplied() != follower->builtFor) follower->build();
    });
}

} // namespace tavrick
